// expfit: to be written.
