#include "pointer.h"

#include "graphics.h"

#include <cstdio>

void obtine_coordonate(int& x, int& y) {
    if (ismouseclick(WM_LBUTTONDOWN)) {
        clearmouseclick(WM_LBUTTONDOWN);
        // Where the pointer is now, which may differ from where the press was made.
        x = mousex();
        y = mousey();
    }
    std::printf("The mouse was clicked at: x=%d y=%d\n", x, y);
    std::fflush(stdout);
}

int regiune_meniu(int x, int y) {
    // Both bounds included; the lower choice ends one pixel short of the upper one on the right.
    if (x >= 240 && x <= 720 && y >= 420 && y <= 515) return 0;
    if (x >= 240 && x <= 719 && y >= 560 && y <= 660) return 1;
    return -1;
}

int afisare_meniu() {
    readimagefile("background.jpg", 0, 0, 1000, 800);
    int x = 0, y = 0;
    for (;;) {
        while (!ismouseclick(WM_LBUTTONDOWN)) {
        }
        obtine_coordonate(x, y);
        const int alegere = regiune_meniu(x, y);
        if (alegere != -1) return alegere;
    }
}
