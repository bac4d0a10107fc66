// The launcher vxwv. It runs only when started by the loader.
#include <cstdio>

int main() {
    std::fputs("Use loader!!\n", stderr);
    return 1;
}
