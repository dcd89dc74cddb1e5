#include "board.h"

#include "geometry.h"

#include <cstdio>

int matrice[3][3];
int turn = 1;
int mod = -1;

int returneaza_nr_patrat(int x, int y) {
    // Integer division puts a point on a shared border into the cell right of or below it.
    int rindul = (y - grila_sus) / latura;
    int coloana = (x - grila_stinga) / latura;
    return rindul * 3 + coloana + 1;
}

void miscare(int optiune) {
    if (optiune < 1 || optiune > 9) {
        std::fputs("eroare", stdout);
        return;
    }
    int& celula = matrice[(optiune - 1) / 3][(optiune - 1) % 3];
    if (celula != 0) return;
    celula = turn;
    turn = turn == 1 ? 2 : 1;
}

int verifica_castigator() {
    // The eight lines in the order they are judged: rows, columns, then the two diagonals.
    static const int linii[8][3][2] = {
        {{0, 0}, {0, 1}, {0, 2}}, {{1, 0}, {1, 1}, {1, 2}}, {{2, 0}, {2, 1}, {2, 2}},
        {{0, 0}, {1, 0}, {2, 0}}, {{0, 1}, {1, 1}, {2, 1}}, {{0, 2}, {1, 2}, {2, 2}},
        {{0, 0}, {1, 1}, {2, 2}}, {{0, 2}, {1, 1}, {2, 0}},
    };
    for (const auto& l : linii) {
        int a = matrice[l[0][0]][l[0][1]];
        if (a != 0 && a == matrice[l[1][0]][l[1][1]] && a == matrice[l[2][0]][l[2][1]]) return a;
    }
    for (const auto& rindul : matrice)
        for (int celula : rindul)
            if (celula == 0) return 0;
    return 3;
}
