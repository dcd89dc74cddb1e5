// The kit on a real X server of the test's own (Xvfb): what only a real window system shows.

#include "e2e_harness.h"
#include "graphics.h"
#include "hooks/hooks.h"
#include "platform/platform.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <SDL_syswm.h>

namespace {

using namespace std::chrono_literals;
using Point = std::pair<int, int>;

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

// Whether the kit's current window is `width` x `height`: its last pixel is the window's, the
// next across and the next down are past it.
bool window_is(int width, int height) {
    return kit_hooks::screen_pixel(width - 1, height - 1) == 0 &&
           kit_hooks::screen_pixel(width, 0) == 0xFFFFFFFF &&
           kit_hooks::screen_pixel(0, height) == 0xFFFFFFFF;
}

// The desktop's panels are no place for a window: at scale 2 a 1000 x 1000 window would go 2000
// down the 3840 x 2160 screen, into the panel 170 high at its bottom, and is shown at scale 1.
TEST(KitOnX11, TheDesktopsScaleStopsWhereTheWindowFillsTheUsableArea) {
    e2e::XServer x;
    ASSERT_TRUE(x.start(3840, 2160)) << x.error();
    x.set_work_area(0, 0, 3840, 1990);
    EXPECT_EXIT(
        {
            ::setenv("DISPLAY", x.display_name().c_str(), 1);
            ::setenv("SDL_VIDEODRIVER", "x11", 1);
            ::setenv("XSI0_SCALE", "2", 1);
            initwindow(1000, 1000, "under a panel");
            if (window_is(1000, 1000)) ::_exit(0);
            std::fputs(window_is(2000, 2000) ? "shown at scale 2, over the panel\n"
                                             : "shown at neither scale\n",
                       stderr);
            ::_exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// The variables the kit sets for the X11 driver's start (no D-Bus session, no input method, the
// plain locale) as they were before the program opened its window.
struct StartupCase {
    const char* name;
    const char* before[3]; // DBUS_SESSION_BUS_ADDRESS, XMODIFIERS, LC_ALL; null: not set
};

// A variable's value as the failure says it.
std::string quoted(const char* value) {
    return value ? '"' + std::string(value) + '"' : "not set";
}

void PrintTo(const StartupCase& c, std::ostream* os) {
    *os << c.name;
}

class KitOnX11Startup : public ::testing::TestWithParam<StartupCase> {};

// The settings for the X11 driver's start are for its start alone: the game's environment, and
// what any program it starts inherits, is the player's again once the window is open.
TEST_P(KitOnX11Startup, TheEnvironmentIsPutBackOnceTheWindowIsOpen) {
    static constexpr const char* kNames[3] = {"DBUS_SESSION_BUS_ADDRESS", "XMODIFIERS", "LC_ALL"};
    e2e::XServer x;
    ASSERT_TRUE(x.start()) << x.error();
    EXPECT_EXIT(
        {
            ::setenv("DISPLAY", x.display_name().c_str(), 1);
            ::setenv("SDL_VIDEODRIVER", "x11", 1);
            for (int i = 0; i < 3; ++i)
                if (const char* v = GetParam().before[i])
                    ::setenv(kNames[i], v, 1);
                else
                    ::unsetenv(kNames[i]);
            initwindow(200, 200, "environment");
            bool same = true;
            for (int i = 0; i < 3; ++i) {
                const std::string before = quoted(GetParam().before[i]);
                const std::string now = quoted(std::getenv(kNames[i]));
                if (now == before) continue;
                std::fprintf(stderr, "%s: %s after the window opened, %s before\n", kNames[i],
                             now.c_str(), before.c_str());
                same = false;
            }
            ::_exit(same ? 0 : 3);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(
    , KitOnX11Startup,
    ::testing::Values(StartupCase{"SetBefore",
                                  {"unix:path=/nonexistent/bus", "@im=ibus", "C.UTF-8"}},
                      StartupCase{"NotSetBefore", {nullptr, nullptr, nullptr}}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the drawing area of the kit's X window `w` is on the screen.
std::optional<Point> on_screen(SDL_Window* w) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info) || info.subsystem != SDL_SYSWM_X11) return std::nullopt;
    Display* d = info.info.x11.display;
    int x = 0, y = 0;
    Window child = 0;
    if (!XTranslateCoordinates(d, info.info.x11.window, DefaultRootWindow(d), 0, 0, &x, &y, &child))
        return std::nullopt;
    return Point{x, y};
}

// Shows the window at the screen's corner as SDL 3 leaves it, its drawing area there and its
// frame above and left of the screen, and ends saying whether the kit put the frame there: 0 if
// it did, 3 if not, 4 if SDL could not be brought to leave it so.
[[noreturn]] void show_with_the_frame_above_the_screen(const std::string& display) {
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("SDL_VIDEODRIVER", "x11", 1);
    kit::Platform& platform = kit::open_video();
    SDL_Window* w = SDL_CreateWindow("framed", 0, 0, 200, 200, SDL_WINDOW_HIDDEN);
    const unsigned long id = w ? platform.take_in(w) : 0;
    if (!id) {
        std::fprintf(stderr, "no X window: %s\n", SDL_GetError());
        ::_exit(4);
    }
    SDL_ShowWindow(w);
    int top = 0;
    const bool sides = e2e::eventually(
        [&] {
            SDL_PumpEvents();
            return SDL_GetWindowBordersSize(w, &top, nullptr, nullptr, nullptr) == 0 && top > 0;
        },
        10s);
    SDL_SetWindowPosition(w, 0, 0);
    const bool above = e2e::eventually([&] { return on_screen(w) == Point{0, 0}; }, 10s);
    if (!sides || !above) {
        std::fprintf(stderr, "SDL read no frame, or did not move the window\n");
        ::_exit(4);
    }
    platform.show(w, id, 0, 0);
    constexpr Point kInFrame{e2e::PaperFrames::kLeft, e2e::PaperFrames::kTop};
    std::optional<Point> at;
    if (e2e::eventually([&] { return (at = on_screen(w)) == kInFrame; }, 5s)) ::_exit(0);
    std::fprintf(stderr, "the drawing area is at %d,%d, the frame above the screen\n",
                 at ? at->first : -1, at ? at->second : -1);
    ::_exit(3);
}

// SDL 3, having shown a window and read its frame's sides, moves it so that its drawing area,
// not its frame, is where it asked to be: at the screen's corner the title bar is above it, and
// the kit puts the frame back. SDL 2 places the frame right and has read no sides as it shows,
// so the game's frame tests (E2ePaperFrames, E2eOpenbox) can fail over SDL 3 alone. SDL 2 puts
// the drawing area there too when the window is moved once it knows the sides: that puts the
// window where SDL 3 does, and this test fails on either without the frame put back.
TEST(KitOnX11, AWindowShownWithItsFrameAboveTheScreenHasTheFramePutWhereItAsked) {
    e2e::XServer x;
    ASSERT_TRUE(x.start()) << x.error();
    e2e::PaperFrames wm;
    ASSERT_TRUE(wm.start(x.display_name(), {.moves = true})) << wm.error();
    EXPECT_EXIT(show_with_the_frame_above_the_screen(x.display_name()),
                ::testing::ExitedWithCode(0), "");
}

} // namespace
