// Entry point of the window program; to be written.
int main() { return 0; }
