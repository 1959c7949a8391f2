// Placeholder until the recording fake lands.
int main() { return 0; }
