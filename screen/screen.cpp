#include "screen.h"

#include "board.h"
#include "graphics.h"

#include <cstdio>

void afiseaza_tabla() {
    // Nothing is cleared first: redrawing an unchanged board repaints the same pixels, which
    // leaves the screen as it is, so the game loop may call this on every pass.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            rectangle(275 + 150 * j, 50 + 150 * i, 425 + 150 * j, 200 + 150 * i);
            if (matrice[i][j] == 1) deseneaza_x(i, j);
            if (matrice[i][j] == 2) deseneaza_0(i, j);
        }
}

void deseneaza_x(int y, int x) {
    line(285 + 150 * x, 60 + 150 * y, 415 + 150 * x, 190 + 150 * y);
    line(285 + 150 * x, 190 + 150 * y, 415 + 150 * x, 60 + 150 * y);
}

void deseneaza_0(int y, int x) {
    circle(350 + 150 * x, 125 + 150 * y, 70);
}

void scrie_turn() {
    char mesaj[100] = {};
    settextstyle(8, 0, 3);
    std::snprintf(mesaj, sizeof mesaj, "Este randul jucatorului %d", turn == 1 ? 1 : 2);
    outtextxy(320, 550, mesaj);
}

void sterge_textul() {
    // 43 cells of 14 pixels cover every message written at x = 320; uses the last text style,
    // which in a game is always the turn message's.
    char cuv[100] = {};
    for (int i = 0; i < 43; ++i)
        cuv[i] = ' ';
    outtextxy(320, 550, cuv);
}

void scrie_castigator(int castigator) {
    char mesaj[100] = {};
    int x = 320;
    if (castigator == 1) {
        std::snprintf(mesaj, sizeof mesaj, "Jucatorul 1 a castigat");
    } else if (castigator == 2) {
        std::snprintf(mesaj, sizeof mesaj,
                      mod == 1 ? "Computerul a castigat" : "Jucatorul 2 a castigat");
    } else if (castigator == 3) {
        std::snprintf(mesaj, sizeof mesaj, "Remiza");
        x = 460;
    } else {
        return;
    }
    settextstyle(8, 0, 3);
    outtextxy(x, 550, mesaj);
}
