// What starting a process costs at the least: a statically linked program that does nothing.
// W4's start-up is measured against it.

int main() {
    return 0;
}
