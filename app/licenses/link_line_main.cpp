// Linked with Ondara's libraries, every one kept: its NEEDED entries are Ondara's link line.
int main() { return 0; }
