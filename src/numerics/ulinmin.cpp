// ulinmin: to be written.
