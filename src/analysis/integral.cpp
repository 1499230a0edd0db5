// integral: to be written.
