#include "pointer.h"

#include "geometry.h"
#include "graphics.h"

#include <SDL.h>
#include <unistd.h>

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
    if (x >= alegeri_stinga && x <= doi_jucatori_dreapta && y >= doi_jucatori_sus &&
        y <= doi_jucatori_jos)
        return 0;
    if (x >= alegeri_stinga && x <= calculator_dreapta && y >= calculator_sus &&
        y <= calculator_jos)
        return 1;
    return -1;
}

// Writes to `cale` (of `marime` bytes) the menu picture to read: background.jpg in the working
// directory when it holds one, as the game has always done; otherwise the copy installed with the
// game, found from the program's own folder so that it works from any directory.
static void alege_imaginea_meniului(char* cale, int marime) {
    std::snprintf(cale, marime, "background.jpg");
    if (access(cale, F_OK) == 0) return;
    char* folder = SDL_GetBasePath();
    if (!folder) return;
    const int lungime =
        std::snprintf(cale, marime, "%s%s/background.jpg", folder, XSI0_DATE_DIN_BIN);
    SDL_free(folder);
    if (lungime < 0 || lungime >= marime) std::snprintf(cale, marime, "background.jpg");
}

int afisare_meniu() {
    char imagine[4096];
    alege_imaginea_meniului(imagine, sizeof imagine);
    readimagefile(imagine, 0, 0, imagine_dreapta, imagine_jos);
    int x = 0, y = 0;
    for (;;) {
        while (!ismouseclick(WM_LBUTTONDOWN)) {
        }
        obtine_coordonate(x, y);
        const int alegere = regiune_meniu(x, y);
        if (alegere != -1) return alegere;
    }
}
