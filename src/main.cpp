// hx16: the Horologix 16 computer chronograph.
#include <cstdio>

int main() {
    // FIXME: start-up and the main menu loop arrive with the shell.
    std::puts("Horologix 16");
    return 0;
}
