// For the end-to-end tests: a kit window that writes the code of every key getch returns, one a
// line, so that what the window system delivers can be checked as a program sees it.

#include "graphics.h"

#include <cstdio>

int main() {
    initwindow(300, 300, "Windows BGI", 0, 0, false, true);
    for (;;) {
        std::printf("%d\n", getch());
        std::fflush(stdout);
    }
}
