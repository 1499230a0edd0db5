// linfit: to be written.
