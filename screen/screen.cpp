#include "screen.h"

#include "board.h"
#include "geometry.h"
#include "graphics.h"

#include <cstdio>

void afiseaza_tabla() {
    // Nothing is cleared first: redrawing an unchanged board repaints the same pixels, which
    // leaves the screen as it is, so the game loop may call this on every pass.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            rectangle(grila_stinga + latura * j, grila_sus + latura * i,
                      grila_stinga + latura * (j + 1), grila_sus + latura * (i + 1));
            if (matrice[i][j] == 1) deseneaza_x(i, j);
            if (matrice[i][j] == 2) deseneaza_0(i, j);
        }
}

void deseneaza_x(int y, int x) {
    // The cell's corners, each brought margine_x inside it.
    const int stinga = grila_stinga + latura * x + margine_x;
    const int sus = grila_sus + latura * y + margine_x;
    const int dreapta = stinga + latura - 2 * margine_x, jos = sus + latura - 2 * margine_x;
    line(stinga, sus, dreapta, jos);
    line(stinga, jos, dreapta, sus);
}

void deseneaza_0(int y, int x) {
    circle(grila_stinga + latura * x + latura / 2, grila_sus + latura * y + latura / 2, raza_0);
}

void scrie_turn() {
    char mesaj[100] = {};
    settextstyle(8, 0, 3);
    std::snprintf(mesaj, sizeof mesaj, "Este randul jucatorului %d", turn == 1 ? 1 : 2);
    outtextxy(mesaj_stinga, mesaj_sus, mesaj);
}

void sterge_textul() {
    // 43 cells of 14 pixels from mesaj_stinga cover every message, the draw message further right
    // too; uses the last text style, which in a game is always the turn message's.
    char cuv[100] = {};
    for (int i = 0; i < 43; ++i)
        cuv[i] = ' ';
    outtextxy(mesaj_stinga, mesaj_sus, cuv);
}

void scrie_castigator(int castigator) {
    char mesaj[100] = {};
    int x = mesaj_stinga;
    if (castigator == 1) {
        std::snprintf(mesaj, sizeof mesaj, "Jucatorul 1 a castigat");
    } else if (castigator == 2) {
        std::snprintf(mesaj, sizeof mesaj,
                      mod == 1 ? "Computerul a castigat" : "Jucatorul 2 a castigat");
    } else if (castigator == 3) {
        std::snprintf(mesaj, sizeof mesaj, "Remiza");
        x = remiza_stinga;
    } else {
        return;
    }
    settextstyle(8, 0, 3);
    outtextxy(x, mesaj_sus, mesaj);
}
