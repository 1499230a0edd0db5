// tempchart: to be written.
