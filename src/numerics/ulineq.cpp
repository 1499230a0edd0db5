// ulineq: to be written.
