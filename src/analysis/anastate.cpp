// anastate: to be written.
