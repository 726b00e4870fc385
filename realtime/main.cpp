// NorvaleRealtimeWindow's entry point. The overlay is not built yet: the program starts and exits.
int main() { return 0; }
