// ugausjor: to be written.
