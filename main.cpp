// X si 0: one game of noughts and crosses, from the start menu to the final key.

#include "board.h"
#include "geometry.h"
#include "graphics.h"
#include "pointer.h"
#include "screen.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

// The answer to --help.
static void afiseaza_ajutorul() {
    std::printf("Usage: xsi0 [--help | --version]\n"
                "Noughts and crosses on a 3 x 3 board, played with the mouse.\n"
                "\n"
                "With no argument it opens the start menu: two players at one mouse, or player 1\n"
                "against the computer. Every press the game takes is echoed on standard output.\n"
                "\n"
                "  --help     show this text and exit\n"
                "  --version  show the version and exit\n"
                "\n"
                "More in the manual page: man 6 xsi0\n");
}

// Answers --help and --version without opening a window. Returns the exit status when the
// arguments end the program (0 for those two, 1 when the answer could not be written, 2 for
// anything else), -1 to play.
static int trateaza_optiunile(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--help") != 0 && std::strcmp(argv[i], "--version") != 0) {
            std::fprintf(stderr, "xsi0: unknown argument '%s' (see xsi0 --help)\n", argv[i]);
            return 2;
        }
    if (argc < 2) return -1;
    if (std::strcmp(argv[1], "--version") == 0)
        std::printf("xsi0 %s\n", XSI0_VERSION);
    else
        afiseaza_ajutorul();
    // An answer that never arrived (xsi0 --help > /dev/full) is a failure, as in GNU programs.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "xsi0: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    const int stare = trateaza_optiunile(argc, argv);
    if (stare != -1) return stare;
    initwindow(latime_fereastra, inaltime_fereastra, "Windows BGI", 0, 0, false, true);
    mod = afisare_meniu();
    closegraph(ALL_WINDOWS);
    initwindow(latime_fereastra, inaltime_fereastra, "Windows BGI", 0, 0, false, true);
    afiseaza_tabla();

    int x = 0, y = 0;
    for (;;) {
        if (mod == 0 || turn == 1) {
            if (ismouseclick(WM_LBUTTONDOWN)) {
                obtine_coordonate(x, y);
                if (x >= grila_stinga && x < grila_dreapta && y >= grila_sus && y < grila_jos) {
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
