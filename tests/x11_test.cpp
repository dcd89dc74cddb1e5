// The kit on a real X server of the test's own (Xvfb): what only a real window system shows.

#include "e2e_harness.h"
#include "graphics.h"
#include "hooks/hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

namespace {

// Registered before the kit starts, so run after the kit's own end: says by the exit status
// whether SDL's video was shut down, 0 if it was.
void exit_saying_whether_sdl_quit() {
    ::_exit(SDL_WasInit(SDL_INIT_VIDEO) ? 2 : 0);
}

// SDL_Quit is skipped while a window destroyed by another program is left (it would wait for
// the server forever); the windows the kit destroys itself, as the menu is when the game begins,
// are no such window.
TEST(KitOnX11, WindowsItClosesItselfLetSdlQuitAtTheEnd) {
    e2e::XServer x;
    ASSERT_TRUE(x.start()) << x.error();
    EXPECT_EXIT(
        {
            ::setenv("DISPLAY", x.display_name().c_str(), 1);
            ::setenv("SDL_VIDEODRIVER", "x11", 1);
            std::atexit(exit_saying_whether_sdl_quit);
            initwindow(200, 200, "menu");
            closegraph(CURRENT_WINDOW);
            // Opening a window waits on the server, which has sent the menu's DestroyNotify by
            // then; the next look at the window system takes it in.
            initwindow(200, 200, "game");
            ismouseclick(WM_LBUTTONDOWN);
            closegraph(ALL_WINDOWS);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A desktop's scale that would take the window past the screen, across or down, is cut to the
// largest at which all of it fits: Xft.dpi 480 asks for 5; across, 500 x 3 fits in 1920, but
// down only 400 x 2 fits in 1080.
TEST(KitOnX11, TheDesktopsScaleStopsWhereTheWindowFillsTheScreen) {
    e2e::XServer x;
    ASSERT_TRUE(x.start(1920, 1080)) << x.error();
    x.set_resources("Xft.dpi:\t480\n");
    EXPECT_EXIT(
        {
            ::setenv("DISPLAY", x.display_name().c_str(), 1);
            ::setenv("SDL_VIDEODRIVER", "x11", 1);
            initwindow(500, 400, "scaled");
            // 1000 x 800 at scale 2: its last column is the window's, the next is past it.
            const bool two = kit_hooks::screen_pixel(999, 799) == 0 &&
                             kit_hooks::screen_pixel(1000, 0) == 0xFFFFFFFF &&
                             kit_hooks::screen_pixel(0, 800) == 0xFFFFFFFF;
            ::_exit(two ? 0 : 3); // without the checks at exit, which are not this test's
        },
        ::testing::ExitedWithCode(0), "");
}

} // namespace
