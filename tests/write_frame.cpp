// What the game's window should show in one state, as the end-to-end tests draw it, written to
// standard output as a binary PPM: the browser's tests hold the page's canvas against it.
//   write_frame menu | menu-black | BOARD [STATUS [X]]
// BOARD is one of "XO." per square, row by row; STATUS is drawn at X on the status line.

#include "expected_frames.h"

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    const bool game = what.size() == 9 && what.find_first_not_of("XO.") == std::string::npos;
    if (argc < 2 || argc > (game ? 4 : 2) || !(game || what == "menu" || what == "menu-black")) {
        std::fputs("usage: write_frame menu | menu-black | BOARD [STATUS [X]]\n", stderr);
        return 2;
    }
    const frames::Pixels p =
        !game ? frames::menu_frame(what == "menu")
              : frames::game_frame(what, argc > 2 ? argv[2] : nullptr,
                                   argc > 3 ? std::atoi(argv[3]) : mesaj_stinga);
    std::printf("P6\n%d %d\n255\n", latime_fereastra, inaltime_fereastra);
    for (std::uint32_t v : p) {
        const unsigned char rgb[3] = {static_cast<unsigned char>(v >> 16),
                                      static_cast<unsigned char>(v >> 8),
                                      static_cast<unsigned char>(v)};
        std::fwrite(rgb, 1, 3, stdout);
    }
    return std::fflush(stdout) == 0 ? 0 : 1;
}
