// mainunit: to be written.
