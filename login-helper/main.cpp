// The login helper the session starts at login (its autostart entry is written by the
// application's settings). It has nothing to do yet and ends at once.

int main() { return 0; }
