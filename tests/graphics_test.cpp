// The kit's windows, drawing, text, mouse and keys, on SDL's offscreen driver.

#include "graphics.h"
#include "hooks/hooks.h"
#include "posix_env.h"

#include <SDL_events.h>
#include <SDL_keycode.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr std::uint32_t W = 0xFFFFFF;

using Points = std::set<std::pair<int, int>>;

Points lit() {
    Points p;
    const auto px = kit_hooks::pixels();
    for (int y = 0; y < kit_hooks::height(); ++y)
        for (int x = 0; x < kit_hooks::width(); ++x)
            if (px[y * kit_hooks::width() + x]) p.insert({x, y});
    return p;
}

class Kit : public ::testing::Test {
  protected:
    void SetUp() override { initwindow(1000, 1000, "Windows BGI", 0, 0, false, true); }
    void TearDown() override {
        closegraph(ALL_WINDOWS);
        kit_hooks::idle_waits(true);
    }
};

TEST_F(Kit, ANewWindowIsBlackAndAsLargeAsAsked) {
    EXPECT_EQ(kit_hooks::width(), 1000);
    EXPECT_EQ(kit_hooks::height(), 1000);
    EXPECT_TRUE(lit().empty());
}

TEST_F(Kit, LinesIncludeBothEndsAndAreTheSameEitherWay) {
    line(10, 10, 20, 15);
    const Points forward = lit();
    EXPECT_EQ(forward.size(), 11u);
    EXPECT_TRUE(forward.count({10, 10}) && forward.count({20, 15}));
    closegraph();
    initwindow(1000, 1000);
    line(20, 15, 10, 10);
    EXPECT_EQ(lit(), forward);
}

TEST_F(Kit, RectangleIsAClosedOutlineThroughItsCorners) {
    rectangle(275, 50, 425, 200);
    Points expected;
    for (int x = 275; x <= 425; ++x)
        expected.insert({x, 50}), expected.insert({x, 200});
    for (int y = 50; y <= 200; ++y)
        expected.insert({275, y}), expected.insert({425, y});
    EXPECT_EQ(lit(), expected);
}

TEST_F(Kit, CircleIsAThinSymmetricOutlineAtItsRadius) {
    circle(650, 425, 70);
    const Points p = lit();
    for (auto [x, y] : {std::pair{720, 425}, {580, 425}, {650, 355}, {650, 495}})
        EXPECT_TRUE(p.count({x, y})) << x << "," << y;
    for (auto [x, y] : p) {
        const double d = std::hypot(x - 650, y - 425);
        EXPECT_NEAR(d, 70, 0.75) << x << "," << y;
        EXPECT_TRUE(p.count({1300 - x, y}) && p.count({x, 850 - y}) &&
                    p.count({650 + (y - 425), 425 + (x - 650)}))
            << "not symmetric at " << x << "," << y;
    }
    // A closed outline: every lit pixel touches two others.
    for (auto [x, y] : p) {
        int neighbours = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
                neighbours += (dx || dy) && p.count({x + dx, y + dy});
        EXPECT_GE(neighbours, 2) << x << "," << y;
    }
}

TEST_F(Kit, ShapesOffTheWindowAreClippedNotWrapped) {
    line(-50, 5, 2000, 5);
    circle(0, 0, 10);
    rectangle(990, 990, 1010, 1010);
    for (auto [x, y] : lit())
        EXPECT_TRUE(x >= 0 && x < 1000 && y >= 0 && y < 1000);
    EXPECT_EQ(kit_hooks::pixel(999, 5), W);
    EXPECT_EQ(kit_hooks::pixel(990, 999), W);
    EXPECT_EQ(kit_hooks::pixel(999, 990), W);
}

TEST_F(Kit, DrawingShowsAtTheNextPollAndRedrawingTheSameShowsNothingNew) {
    rectangle(275, 50, 425, 200);
    circle(350, 125, 70);
    ismouseclick(WM_LBUTTONDOWN);
    EXPECT_EQ(kit_hooks::screen_pixel(275, 50), W);
    EXPECT_EQ(kit_hooks::screen_pixel(420, 125), W);
    const auto before = kit_hooks::pixels();
    const auto presents = kit_hooks::presents();
    // Every pass of this loop is quiet and would end in an idle wait; what is looked at here is
    // what reaches the screen, not the waiting.
    kit_hooks::idle_waits(false);
    for (int i = 0; i < 100; ++i) {
        rectangle(275, 50, 425, 200);
        circle(350, 125, 70);
        ismouseclick(WM_LBUTTONDOWN);
    }
    EXPECT_EQ(kit_hooks::pixels(), before);
    EXPECT_EQ(kit_hooks::presents(), presents) << "an unchanged picture was sent to the screen";
}

TEST_F(Kit, TextSitsInFixedCellsOfFourteenByTwentyFour) {
    settextstyle(8, 0, 3);
    outtextxy(320, 550, "Este randul jucatorului 1");
    const Points p = lit();
    ASSERT_FALSE(p.empty());
    for (auto [x, y] : p)
        EXPECT_TRUE(x >= 320 && x < 320 + 25 * 14 && y >= 550 && y < 574) << x << "," << y;
    // Every non-space character has ink in its own cell, and the text is white on black.
    const std::string text = "Este randul jucatorului 1";
    for (int k = 0; k < 25; ++k) {
        int ink = 0;
        for (int y = 550; y < 574; ++y)
            for (int x = 320 + 14 * k; x < 334 + 14 * k; ++x) {
                const auto c = kit_hooks::pixel(x, y);
                EXPECT_TRUE((c & 0xFF) == (c >> 8 & 0xFF) && (c & 0xFF) == (c >> 16)) << "not grey";
                ink += c != 0;
            }
        EXPECT_EQ(ink > 0, text[k] != ' ') << "cell " << k;
    }
    // The same letter looks the same in every cell.
    closegraph();
    initwindow(1000, 1000);
    settextstyle(8, 0, 3);
    outtextxy(0, 0, "MM");
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 14; ++x)
            EXPECT_EQ(kit_hooks::pixel(x, y), kit_hooks::pixel(x + 14, y));
}

TEST_F(Kit, SpacesEraseWhatWasUnderTheirCells) {
    for (int y = 550; y < 574; ++y)
        line(320, y, 669, y);
    settextstyle(8, 0, 3);
    outtextxy(320, 550, "                         ");
    EXPECT_TRUE(lit().empty());
}

TEST_F(Kit, TextCellsGrowWithTheCharacterSize) {
    for (int size : {1, 2, 4}) {
        closegraph();
        initwindow(1000, 1000);
        settextstyle(8, 0, size);
        outtextxy(100, 100, "WW");
        const int w = static_cast<int>(std::lround(14.0 * size / 3)), h = 8 * size;
        int left = 1000, right = -1, top = 1000, bottom = -1;
        for (auto [x, y] : lit()) {
            EXPECT_LT(x, 100 + 2 * w) << "size " << size;
            EXPECT_LT(y, 100 + h) << "size " << size;
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
        // A capital W spans its cell but for a pixel or two each side, and is at least half a
        // cell tall, reaching past five eighths of it: a face too small for the cell fails.
        EXPECT_LE(left, 100 + w / 5) << "size " << size;
        EXPECT_GE(right, 100 + 2 * w - 1 - w / 5) << "size " << size;
        EXPECT_GE(bottom - top + 1, h / 2) << "size " << size;
        EXPECT_GE(bottom, 100 + h * 5 / 8 - 1) << "size " << size;
    }
}

TEST_F(Kit, TextAnywhereAnIntReachesShowsOnlyItsPartOverTheWindow) {
    settextstyle(8, 0, 3);
    outtextxy(100, 100, "WAW");
    const auto whole = kit_hooks::pixels();
    const struct {
        int x, y;
    } cases[] = {
        {0, INT_MAX - 5},   {INT_MAX - 5, 0},   {INT_MAX, INT_MAX}, {0, INT_MIN}, {INT_MIN, 0},
        {INT_MIN, INT_MIN}, {INT_MIN, INT_MAX}, {-20, -10},         {980, 990},
    };
    for (auto [x, y] : cases) {
        closegraph();
        initwindow(1000, 1000);
        settextstyle(8, 0, 3);
        outtextxy(x, y, "WAW");
        const auto px = kit_hooks::pixels();
        int wrong = 0;
        for (long long py = 0; py < 1000; ++py)
            for (long long qx = 0; qx < 1000; ++qx) {
                // Where this pixel is in the text drawn at (100, 100).
                const long long rx = qx - x + 100, ry = py - y + 100;
                const bool in = rx >= 0 && ry >= 0 && rx < 1000 && ry < 1000;
                wrong += px[py * 1000 + qx] != (in ? whole[ry * 1000 + rx] : 0);
            }
        EXPECT_EQ(wrong, 0) << "text at " << x << "," << y;
    }
}

TEST_F(Kit, OnlyTheNewestUnconsumedPressIsPendingAndMotionMovesThePointer) {
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN));
    kit_hooks::press(100, 120);
    kit_hooks::press(300, 320);
    kit_hooks::press(50, 60, 3); // right button: another kind
    EXPECT_TRUE(ismouseclick(WM_LBUTTONDOWN));
    EXPECT_TRUE(ismouseclick(WM_LBUTTONDOWN)) << "polling must not consume";
    EXPECT_EQ(std::pair(mousex(), mousey()), std::pair(50, 60));
    clearmouseclick(WM_LBUTTONDOWN);
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN)) << "the older press must not come back";
    EXPECT_TRUE(ismouseclick(WM_RBUTTONDOWN));
    kit_hooks::motion(400, 420);
    ismouseclick(WM_LBUTTONDOWN); // the pointer is as of the last look for input
    EXPECT_EQ(std::pair(mousex(), mousey()), std::pair(400, 420));
}

TEST_F(Kit, MousexAndMouseyAnswerForOneMomentEvenWhenAPressComesBetween) {
    kit_hooks::press(300, 100);
    ASSERT_TRUE(ismouseclick(WM_LBUTTONDOWN));
    clearmouseclick(WM_LBUTTONDOWN);
    const int x = mousex();
    kit_hooks::press(700, 450); // arrives between the two calls
    const int y = mousey();
    EXPECT_EQ(std::pair(x, y), std::pair(300, 100));
    EXPECT_TRUE(ismouseclick(WM_LBUTTONDOWN)) << "the later press must still come";
    EXPECT_EQ(std::pair(mousex(), mousey()), std::pair(700, 450));
}

TEST_F(Kit, KeysAreTakenOldestFirstAndKeptUntilAsked) {
    kit_hooks::key('a');
    kit_hooks::key('b');
    ismouseclick(WM_LBUTTONDOWN); // keys typed during play stay queued
    EXPECT_EQ(getch(), 'a');
    EXPECT_EQ(getch(), 'b');
    kit_hooks::key(27); // Escape
    EXPECT_EQ(getch(), 27);
}

TEST_F(Kit, ModifiersAloneAreNoKeysAndKeysGiveWhatTheyTyped) {
    for (int modifier : {SDLK_LSHIFT, SDLK_RSHIFT, SDLK_LCTRL, SDLK_RCTRL, SDLK_LALT, SDLK_RALT,
                         SDLK_LGUI, SDLK_RGUI, SDLK_MODE, SDLK_CAPSLOCK})
        kit_hooks::key(modifier);
    kit_hooks::key('a'); // with Shift held, the window system types 'A'
    kit_hooks::text("A");
    kit_hooks::key('1');
    kit_hooks::text("!");
    kit_hooks::key(SDLK_F1); // no text, no ASCII code
    kit_hooks::key('q');
    kit_hooks::text("\xC3\xA9"); // typed a letter outside ASCII
    kit_hooks::key('z');          // no text followed: the key's own code
    EXPECT_EQ(getch(), 'A');
    EXPECT_EQ(getch(), '!');
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 0);
    EXPECT_EQ(getch(), 'z');
}

// An input method takes the keys it composes with: SDL sends no key-down for them, only the text
// being composed and, maybe much later, the text made. A composition is one key, typed as it
// begins: the text sent again as it changes or as its cursor moves, and the text it makes, are
// no more keys. Text an input method sends alone is a key.
TEST_F(Kit, KeysAnInputMethodTookAreKeysAllTheSame) {
    kit_hooks::editing("n");
    kit_hooks::editing("ni");
    kit_hooks::editing("ni"); // its cursor moved
    kit_hooks::editing("");   // the composition ends
    kit_hooks::text("\xE4\xBD\xA0");
    kit_hooks::text("x");
    // A Hangul syllable, its text made before the composition ends.
    kit_hooks::editing("\xE3\x85\x8E");
    kit_hooks::editing("\xED\x95\x98");
    kit_hooks::text("\xED\x95\x98");
    kit_hooks::editing("");
    // A composition that makes nothing, then one begun by a key that came as one.
    kit_hooks::editing("k");
    kit_hooks::editing("");
    kit_hooks::key('g');
    kit_hooks::editing("g");
    kit_hooks::text("\xE3\x85\x8E");
    kit_hooks::key('k'); // and the key after them is its own
    kit_hooks::text("K");
    EXPECT_EQ(getch(), 0);   // "ni", and what it made
    EXPECT_EQ(getch(), 'x'); // text alone
    EXPECT_EQ(getch(), 0);   // the syllable
    EXPECT_EQ(getch(), 0);   // the composition that made nothing
    EXPECT_EQ(getch(), 'g'); // the key that began the last one
    EXPECT_EQ(getch(), 'K');
    kit_hooks::editing("a"); // a composition begun after a key was read is a key again
    EXPECT_EQ(getch(), 0);
}

TEST_F(Kit, GetchShowsWhatWasDrawnEvenWithAKeyAlreadyTyped) {
    kit_hooks::key('a');
    ismouseclick(WM_LBUTTONDOWN);
    line(0, 500, 999, 500);
    line(0, 600, 999, 600); // within a frame of the first: not on screen yet
    ASSERT_EQ(getch(), 'a');
    EXPECT_EQ(kit_hooks::screen_pixel(500, 600), W);
}

TEST_F(Kit, AWindowResizedFromOutsideShowsWhatFitsAndAllOfItBackAtFullSize) {
    rectangle(10, 10, 990, 990);
    line(0, 0, 999, 999);
    ismouseclick(WM_LBUTTONDOWN);
    kit_hooks::resize(300, 300);
    line(0, 999, 999, 0); // drawn while the window is small
    ismouseclick(WM_LBUTTONDOWN);
    EXPECT_EQ(kit_hooks::screen_pixel(10, 10), W);
    EXPECT_EQ(kit_hooks::screen_pixel(299, 299), W);
    kit_hooks::resize(1000, 1000);
    ismouseclick(WM_LBUTTONDOWN);
    const auto canvas = kit_hooks::pixels();
    for (int y = 0; y < 1000; y += 7)
        for (int x = 0; x < 1000; x += 3)
            ASSERT_EQ(kit_hooks::screen_pixel(x, y), canvas[y * 1000 + x]) << x << "," << y;
}

// Counts passes of a polling loop over half a second. Load on the machine can only lower the
// count, so an upper bound cannot fail for being slow.
template <class Pass> int passes_in_half_a_second(Pass&& pass) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    int n = 0;
    for (; std::chrono::steady_clock::now() < end; ++n)
        pass();
    return n;
}

// One pass of the game's loop with nothing to do: a poll, the board and the status line.
void quiet_pass() {
    if (ismouseclick(WM_LBUTTONDOWN)) clearmouseclick(WM_LBUTTONDOWN);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            rectangle(275 + 150 * j, 50 + 150 * i, 425 + 150 * j, 200 + 150 * i);
    settextstyle(8, 0, 3);
    outtextxy(320, 550, "Este randul jucatorului 1");
}

TEST_F(Kit, APollingLoopWaitsOncePassesFindNothingToDo) {
    // An idle wait lasts until input or the turn of the clock's second: a pass or two in half a
    // second, not the thousands of a spin.
    EXPECT_LE(passes_in_half_a_second(quiet_pass), 40);
    // A press, and a clear that clears nothing, are work for a pass or two, not a spin.
    kit_hooks::press(10, 10);
    EXPECT_LE(passes_in_half_a_second(quiet_pass), 40);
    EXPECT_LE(passes_in_half_a_second([] {
                  ismouseclick(WM_LBUTTONDOWN);
                  clearmouseclick(WM_LBUTTONDOWN);
              }),
              40);
    // A loop that draws something new on every pass has work and never waits.
    line(0, 999, 999, 999);
    const auto waits = kit_hooks::waits();
    for (int i = 0; i < 200; ++i) {
        ismouseclick(WM_LBUTTONDOWN);
        line(0, i, 999, i);
    }
    EXPECT_EQ(kit_hooks::waits(), waits);
}

// Idle, the loop wakes only when the clock's second turns, as a loop that goes by time() needs:
// once a second, and each time right after the turn, so every pass sees a second of its own.
TEST_F(Kit, AQuietLoopWakesOnceASecondJustAfterTheSecondTurns) {
    quiet_pass();
    quiet_pass(); // waits until the next second
    const std::time_t start = std::time(nullptr);
    const auto waits = kit_hooks::waits();
    std::vector<std::time_t> seen;
    while (std::time(nullptr) < start + 2) {
        quiet_pass();
        seen.push_back(std::time(nullptr));
    }
    EXPECT_LE(kit_hooks::waits() - waits, 3u);
    EXPECT_TRUE(std::adjacent_find(seen.begin(), seen.end()) == seen.end())
        << "a wait ended before the second turned: two passes saw the same second";
}

// Until done, sends the kit events that are no input but end a wait, while the precise clock is
// past `second` and time() is not; spaced, so that each of the kit's looks at its queue ends.
void wake_in_the_gap(const std::atomic<bool>& done, std::time_t second) {
    SDL_Event e{};
    e.type = SDL_USEREVENT;
    auto next = std::chrono::steady_clock::now();
    timespec t{};
    while (!done) {
        ::clock_gettime(CLOCK_REALTIME_COARSE, &t);
        if (t.tv_sec != second) return;
        ::clock_gettime(CLOCK_REALTIME, &t);
        if (t.tv_sec == second || std::chrono::steady_clock::now() < next) continue;
        SDL_PushEvent(&e);
        next = std::chrono::steady_clock::now() + std::chrono::microseconds(100);
    }
}

// time() follows the coarse clock, which turns up to a kernel tick after the precise one. A wait
// begun in that gap, the precise second turned and time() not yet, still ends as time() turns,
// not a second later: the computer's move, drawn from the second, comes on time. A kit that read
// the precise clock would begin it in the new second, and sleep through time()'s turn.
TEST_F(Kit, AWaitBegunJustAsThePreciseClockTurnsEndsWithTimesTurn) {
    quiet_pass();
    quiet_pass(); // the whole quiet pass each wait below closes
    // Each attempt catches the precise clock's turn and begins a wait at once. Its second tells
    // the clocks apart only if time() had not turned as the kit read its clock, a moment the test
    // cannot see; but if time() has not turned by the end of the pass, it had not then either. So
    // until the kit's clock is known, its wait is woken in the gap. Where no pass fits in the gap,
    // or time()'s clock never lags (Wine's may not), no attempt can tell which clock the kit
    // reads, and a kit on either would look the same: the test is skipped, not failed.
    bool clock_known = false; // a wait begun in the gap took time()'s second
    for (int attempt = 0; attempt < 10; ++attempt) {
        timespec now{};
        ::clock_gettime(CLOCK_REALTIME, &now);
        const std::time_t precise = now.tv_sec;
        std::atomic<bool> done = false;
        std::thread waker;
        if (!clock_known) waker = std::thread(wake_in_the_gap, std::cref(done), precise);
        do
            ::clock_gettime(CLOCK_REALTIME, &now);
        while (now.tv_sec == precise);
        const auto waits = kit_hooks::waits();
        quiet_pass(); // waits at its first call
        ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
        done = true;
        if (waker.joinable()) waker.join();
        ASSERT_EQ(kit_hooks::waits(), waits + 1);
        const bool in_gap = now.tv_sec == precise;
        const long long began = kit_hooks::waited_in();
        if (began == precise + 1 && in_gap)
            FAIL() << "a wait begun before time()'s second turned began in the precise clock's "
                   << "new second: the kit does not read time()'s clock";
        if (began != precise) continue; // time() had turned before the wait began, or may have
        clock_known = true;
        if (in_gap) continue; // woken: the next wait, not woken, is to end as time() turns
        EXPECT_EQ(std::time(nullptr), precise + 1) << "the wait outlasted time()'s next second";
        return;
    }
    GTEST_SKIP() << "no wait began with time() behind the precise clock and ended as time() turned";
}

// The menu closes on its press and the game window opens under the pointer: the rest of a
// double-click on the menu is no press of the game, though a press after it is, and a
// double-click made in one window is two presses there.
TEST_F(Kit, ADoubleClickBegunInAWindowClosedSinceIsNoPressOfTheNext) {
    kit_hooks::press(500, 450);
    kit_hooks::release(500, 450);
    ASSERT_TRUE(ismouseclick(WM_LBUTTONDOWN));
    closegraph(ALL_WINDOWS);
    initwindow(1000, 1000);
    kit_hooks::press(500, 450, 1, 2);
    kit_hooks::release(500, 450);
    kit_hooks::press(501, 451, 1, 3); // a triple click goes on
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN));
    EXPECT_FALSE(ismouseclick(WM_LBUTTONUP));
    EXPECT_EQ(mousex(), 501); // the pointer is where the press was all the same
    kit_hooks::press(700, 450); // a new click
    EXPECT_TRUE(ismouseclick(WM_LBUTTONDOWN));
    clearmouseclick(WM_LBUTTONDOWN);
    kit_hooks::release(700, 450);
    EXPECT_TRUE(ismouseclick(WM_LBUTTONUP));
    clearmouseclick(WM_LBUTTONUP);
    kit_hooks::press(700, 450, 1, 2); // its second press, in the window of the first
    EXPECT_TRUE(ismouseclick(WM_LBUTTONDOWN));
    kit_hooks::press(700, 450, 3, 2); // other buttons count their own clicks
    EXPECT_FALSE(ismouseclick(WM_RBUTTONDOWN));
}

TEST_F(Kit, ClosingAllWindowsDropsTheirInputAndANewWindowWorks) {
    kit_hooks::press(10, 10);
    kit_hooks::key('x');
    line(0, 0, 10, 10);
    closegraph(ALL_WINDOWS);
    initwindow(1000, 1000);
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN));
    EXPECT_TRUE(lit().empty());
    kit_hooks::key('y');
    EXPECT_EQ(getch(), 'y');
}

// A death test's child is the test program started afresh, as a process with the kit's threads
// asks; a build that runs under an emulator forks it instead (see tests/CMakeLists.txt).
#ifndef XSI0_DEATH_TEST_STYLE
#define XSI0_DEATH_TEST_STYLE "threadsafe"
#endif

using KitDeathTest = Kit;

TEST_F(KitDeathTest, TheCloseControlEndsTheProgramWithStatusZero) {
    GTEST_FLAG_SET(death_test_style, XSI0_DEATH_TEST_STYLE);
    EXPECT_EXIT(
        {
            kit_hooks::close_window();
            for (;;)
                ismouseclick(WM_LBUTTONDOWN);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            kit_hooks::close_window();
            getch();
        },
        testing::ExitedWithCode(0), "");
}

TEST_F(KitDeathTest, WithoutTheCloseFlagTheCloseControlIsIgnored) {
    initwindow(200, 200, "x", 0, 0, false, false);
    kit_hooks::close_window();
    EXPECT_FALSE(ismouseclick(WM_LBUTTONDOWN));
    kit_hooks::key('k');
    EXPECT_EQ(getch(), 'k');
}

TEST(HugeWindowDeathTest, AWindowTooLargeToHoldIsAnErrorNotACrash) {
    GTEST_FLAG_SET(death_test_style, XSI0_DEATH_TEST_STYLE);
    EXPECT_EXIT(initwindow(100000, 100000), testing::ExitedWithCode(1), "cannot open a window");
}

// With no display named, Linux has none to open; Windows always has its desktop.
#ifndef _WIN32
TEST(NoDisplayDeathTest, AWindowThatCannotOpenIsAnErrorNotASilentSuccess) {
    GTEST_FLAG_SET(death_test_style, XSI0_DEATH_TEST_STYLE);
    EXPECT_EXIT(
        {
            unsetenv("SDL_VIDEODRIVER");
            unsetenv("SDL_VIDEO_DRIVER"); // SDL 3's name, which sdl2-compat fills in
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            initwindow(1000, 1000);
        },
        testing::ExitedWithCode(1), "cannot open a window");
}
#endif

// The driver asked for by name, under SDL 2's variable or SDL 3's: a window opens on it with no
// display at all. SDL 2's name comes first, as sdl2-compat copies it into SDL 3's.
struct DriverCase {
    const char* name;
    const char* old_name; // SDL_VIDEODRIVER, unset when null
    const char* new_name; // SDL_VIDEO_DRIVER
    int status;
};

class DriverDeathTest : public ::testing::TestWithParam<DriverCase> {};

TEST_P(DriverDeathTest, EitherNameOfTheDriverVariableChoosesTheDriver) {
    GTEST_FLAG_SET(death_test_style, XSI0_DEATH_TEST_STYLE);
    const DriverCase& c = GetParam();
    EXPECT_EXIT(
        {
            for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"})
                unsetenv(name);
            if (c.old_name) setenv("SDL_VIDEODRIVER", c.old_name, 1);
            setenv("SDL_VIDEO_DRIVER", c.new_name, 1);
            initwindow(100, 100);
            std::exit(0);
        },
        testing::ExitedWithCode(c.status), c.status ? "cannot open a window" : "");
}

INSTANTIATE_TEST_SUITE_P(
    , DriverDeathTest,
    ::testing::Values(DriverCase{"SdlThreesName", nullptr, "offscreen", 0},
                      DriverCase{"SdlTwosNameFirst", "offscreen", "nowhere", 0},
                      DriverCase{"ADriverThatIsNot", nullptr, "nowhere", 1}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
