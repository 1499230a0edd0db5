// umulfit: to be written.
