// initfiles: not yet built beyond start and end.
int main() { return 0; }
