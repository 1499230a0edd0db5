// markers: to be written.
