// unlfit: to be written.
