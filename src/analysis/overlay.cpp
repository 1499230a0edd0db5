// overlay: to be written.
