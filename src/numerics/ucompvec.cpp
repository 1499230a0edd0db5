// ucompvec: to be written.
