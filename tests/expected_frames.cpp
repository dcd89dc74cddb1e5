/*
 * Both frame functions pass their drawing calls to drawn, which opens a window, runs them, copies
 * the pixels and closes it, so each frame starts from a window of its own.
 */
#include "expected_frames.h"

#include "graphics.h"
#include "hooks/hooks.h"

#include <cstdlib>

namespace frames {

Pixels drawn(const std::function<void()>& draw) {
    setenv("SDL_VIDEODRIVER", "offscreen", 1); // this process only; a game started gets its own
    initwindow(latime_fereastra, inaltime_fereastra, "expected", 0, 0, false, false);
    draw();
    // Copied while the window is still open; the close below ends every window in the process, a
    // caller's own included.
    Pixels p = kit_hooks::pixels();
    closegraph(ALL_WINDOWS);
    return p;
}

Pixels game_frame(const std::string& board, const char* status, int x) {
    return drawn([&] {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const int left = grila_stinga + latura * j, top = grila_sus + latura * i;
                rectangle(left, top, left + latura, top + latura);
                const int near = margine_x, far = latura - margine_x;
                // Row 1, column 2 reads board[5], so board needs nine characters; one other than X
                // or O leaves its square empty.
                if (board[i * 3 + j] == 'X') {
                    line(left + near, top + near, left + far, top + far);
                    line(left + near, top + far, left + far, top + near);
                }
                if (board[i * 3 + j] == 'O') circle(left + latura / 2, top + latura / 2, raza_0);
            }
        if (status) {
            settextstyle(8, 0, 3);
            outtextxy(x, mesaj_sus, status);
        }
    });
}

Pixels menu_frame(bool picture) {
    return drawn([&] {
        if (picture) readimagefile(XSI0_BACKGROUND, 0, 0, imagine_dreapta, imagine_jos);
    });
}

} // namespace frames
