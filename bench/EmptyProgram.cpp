// An empty program: linked with a command group's libraries, it is the start-up cost of those libraries alone.
int main() {
    return 0;
}
