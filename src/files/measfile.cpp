// measfile: to be written.
