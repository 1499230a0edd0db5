// imagefile: to be written.
