// paramfile: to be written.
