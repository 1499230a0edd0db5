// umarq: to be written.
