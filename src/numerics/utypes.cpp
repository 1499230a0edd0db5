// utypes: to be written.
