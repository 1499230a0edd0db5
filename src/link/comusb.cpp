// comusb: to be written.
