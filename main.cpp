// X si 0: one game of noughts and crosses, from the start menu to the final key.

#include "board.h"
#include "graphics.h"
#include "pointer.h"
#include "screen.h"

#include <cstdlib>
#include <ctime>

int main() {
    initwindow(1000, 1000, "Windows BGI", 0, 0, false, true);
    mod = afisare_meniu();
    closegraph(ALL_WINDOWS);
    initwindow(1000, 1000, "Windows BGI", 0, 0, false, true);
    afiseaza_tabla();

    int x = 0, y = 0;
    for (;;) {
        if (mod == 0 || turn == 1) {
            if (ismouseclick(WM_LBUTTONDOWN)) {
                obtine_coordonate(x, y);
                if (x >= 275 && x < 725 && y >= 50 && y < 500) {
                    int patrat = returneaza_nr_patrat(x, y);
                    miscare(patrat);
                }
            }
        } else {
            // No strategy: a square at random. Seeding with the time in whole seconds before
            // every draw makes a taken square come up again until the clock turns.
            std::srand(static_cast<unsigned>(std::time(nullptr)));
            int optiune = std::rand() % 9 + 1;
            miscare(optiune);
        }
        if (verifica_castigator() == 0) {
            afiseaza_tabla();
            scrie_turn();
            continue;
        }
        afiseaza_tabla();
        sterge_textul();
        int castigator = verifica_castigator();
        scrie_castigator(castigator);
        break;
    }
    getch();
    closegraph(ALL_WINDOWS);
    return 0;
}
