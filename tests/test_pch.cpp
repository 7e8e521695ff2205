// The test binaries reuse the precompiled headers built for this program.
int main() { return 0; }
