// instrument: to be written.
