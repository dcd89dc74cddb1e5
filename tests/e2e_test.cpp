// End to end: the game binary in an X server of its own, played with the pointer and the keyboard
// as a person plays it, and judged by what it prints, the pixels it shows and how it ends.
//
// What the screen should show is drawn with the kit in this process, on SDL's offscreen driver,
// from the layout the game promises (grid, marks, status text), and compared pixel for pixel;
// a few absolute pixels of the layout are also checked directly, so that the comparison does
// not rest on the kit alone.

#include "e2e_harness.h"
#include "expected_frames.h"
#include "geometry.h"
#include "graphics.h"
#include "hooks/hooks.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// sdl2-compat, SDL 2's calls over SDL 3, gives its versions from 2.x.50 on.
bool over_sdl3() {
    SDL_version v;
    SDL_GetVersion(&v);
    return v.patch >= 50;
}

using e2e::kSize;
using e2e::Ms;
using e2e::Pixels;
using namespace std::chrono_literals;
using Point = std::pair<int, int>;

// Bounds on waits for the program's own signals; reached only when a test fails. Generous, as
// this is an ASan build and other tests run alongside.
constexpr Ms kWait = 10s;
// The computer retries a taken square until the clock's second turns, which may take a while.
constexpr Ms kComputerWait = 60s;

constexpr const char* kTurn1 = "Este randul jucatorului 1";
constexpr const char* kTurn2 = "Este randul jucatorului 2";
constexpr const char* kWin1 = "Jucatorul 1 a castigat";
constexpr const char* kWin2 = "Jucatorul 2 a castigat";
constexpr const char* kComputerWins = "Computerul a castigat";
constexpr const char* kDraw = "Remiza";
constexpr std::uint32_t kWhite = 0xFFFFFF;
// Where both windows are, and how large.
constexpr e2e::XServer::Geometry kWindow{0, 0, latime_fereastra, inaltime_fereastra};

// The running test and what it was looking at, to name a picture of the screen by.
std::string failure_name(const std::string& what) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    return std::string(test->test_suite_name()) + "." + test->name() + "." + what;
}

std::string echo(int x, int y) {
    return "The mouse was clicked at: x=" + std::to_string(x) + " y=" + std::to_string(y);
}

// ---- The expected pictures -----------------------------------------------------------------

using frames::drawn;
using frames::game_frame;
using frames::menu_frame;

// ---- Reading the board off the screen, from absolute pixels of the layout ------------------

std::uint32_t at(const Pixels& s, int x, int y) {
    return s[static_cast<std::size_t>(y) * kSize + x];
}

// 'X', 'O', '.' or '?' for something else (such as a mark half drawn).
char cell(const Pixels& s, int square) {
    const int cx = grila_stinga + latura * ((square - 1) % 3) + latura / 2,
              cy = grila_sus + latura * ((square - 1) / 3) + latura / 2;
    // The X's two diagonals meet in the cell's centre and end `e` pixels off it, level and
    // plumb; the circle's outline passes raza_0 off it.
    constexpr int e = latura / 2 - margine_x, r = raza_0;
    const std::array<Point, 5> x_pixels{
        {{cx, cy}, {cx - e, cy - e}, {cx + e, cy + e}, {cx - e, cy + e}, {cx + e, cy - e}}};
    const std::array<Point, 4> o_pixels{{{cx - r, cy}, {cx + r, cy}, {cx, cy - r}, {cx, cy + r}}};
    auto all = [&](const auto& points, std::uint32_t colour) {
        for (auto [x, y] : points)
            if (at(s, x, y) != colour) return false;
        return true;
    };
    if (all(x_pixels, kWhite) && all(o_pixels, 0)) return 'X';
    if (all(o_pixels, kWhite) && all(x_pixels, 0)) return 'O';
    if (all(x_pixels, 0) && all(o_pixels, 0)) return '.';
    return '?';
}

std::string board_on(const Pixels& s) {
    std::string b;
    for (int square = 1; square <= 9; ++square)
        b += cell(s, square);
    return b;
}

// The four outlines across and the four down, from the grid's top left corner to its bottom
// right one.
bool grid_on(const Pixels& s) {
    for (int k = 0; k < 4; ++k)
        for (int t = 0; t <= 3 * latura; ++t)
            if (at(s, grila_stinga + latura * k, grila_sus + t) != kWhite ||
                at(s, grila_stinga + t, grila_sus + latura * k) != kWhite)
                return false;
    return true;
}

// ---- Rules, for reading outcomes and for the computer's opponent ---------------------------

constexpr int kLines[8][3] = {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {0, 3, 6},
                              {1, 4, 7}, {2, 5, 8}, {0, 4, 8}, {2, 4, 6}};

bool wins(const std::string& b, char who) {
    for (const auto& l : kLines)
        if (b[l[0]] == who && b[l[1]] == who && b[l[2]] == who) return true;
    return false;
}

// Completes a line of X's, else blocks a line of O's, else takes the centre, a corner, a side.
int good_square(const std::string& b) {
    for (char who : {'X', 'O'})
        for (const auto& l : kLines) {
            int mine = 0, free = -1;
            for (int k : l) {
                if (b[k] == who) ++mine;
                if (b[k] == '.') free = k;
            }
            if (mine == 2 && free >= 0) return free + 1;
        }
    for (int s : {5, 1, 3, 7, 9, 2, 4, 6, 8})
        if (b[s - 1] == '.') return s;
    return 0;
}

// Avoids completing a line of X's and blocking a line of O's while it can, to let the computer
// win now and then.
int poor_square(const std::string& b) {
    auto completes = [&](int k, char who) {
        for (const auto& l : kLines)
            if ((l[0] == k || l[1] == k || l[2] == k) && (l[0] == k || b[l[0]] == who) &&
                (l[1] == k || b[l[1]] == who) && (l[2] == k || b[l[2]] == who))
                return true;
        return false;
    };
    int fallback = 0, last = 0;
    for (int s : {2, 4, 6, 8, 1, 3, 7, 9, 5}) {
        if (b[s - 1] != '.') continue;
        last = s;
        if (completes(s - 1, 'X')) continue;
        if (!fallback) fallback = s;
        if (!completes(s - 1, 'O')) return s;
    }
    return fallback ? fallback : last;
}

// Where a test presses for each square: a different spot of each cell, corners included.
Point point_of(int square) {
    static constexpr std::array<Point, 9> offsets{{{0, 0},
                                                   {149, 20},
                                                   {75, 75},
                                                   {10, 149},
                                                   {149, 149},
                                                   {60, 1},
                                                   {1, 100},
                                                   {149, 0},
                                                   {120, 90}}};
    const auto [dx, dy] = offsets[square - 1];
    return {grila_stinga + latura * ((square - 1) % 3) + dx,
            grila_sus + latura * ((square - 1) / 3) + dy};
}

// ---- Crashes through Wine -----------------------------------------------------------------

// Whose a crash is, from what Wine wrote on the game's standard error. The program's image is
// where xsi0.exe asks to be loaded; Wine's own modules load far above it.
TEST(WineCrashes, AreTheProgramsWhereItsCodeIsInTheTraceOrItFaultedInItsImage) {
    constexpr e2e::Image kImage{0x140000000, 0x140400000};
    constexpr const char* kServiceFault = "wine: Unhandled page fault on read access to "
                                          "0000000000000008 at address 000000031CAA2391 "
                                          "(thread 007c), starting debugger...\n";
    const std::string program_fault = "wine: Unhandled page fault on write access to "
                                      "0000000000000000 at address 000000014021377B "
                                      "(thread 0024), starting debugger...\n";
    const std::string traced_in_program =
        program_fault + "=>0 0x0000014021377b in xsi0 (+0x21377b) (0x0000000011fd50)\n"
                        "  1 0x0000017002c5ab in kernel32 (+0x1c5ab) (0x0000000011fe10)\n";
    const std::string traced_in_wine =
        std::string(kServiceFault) +
        "=>0 0x0000031caa2391 IoCreateDevice+0x41() in ntoskrnl (0x0000000011fd50)\n"
        "  1 0x0000031caa7a1c in ntoskrnl (+0x17a1c) (0x0000000011fe10)\n";
    struct Case {
        const char* name;
        std::string text;
        std::optional<e2e::Image> image;
        std::optional<bool> in_program; // none: no crash
    } cases[] = {
        {"nothing crashed", "some line\n", kImage, std::nullopt},
        {"the program's code in the trace", traced_in_program, kImage, true},
        {"Wine's modules alone in the trace", traced_in_wine, kImage, false},
        {"no trace, the fault in Wine's modules", kServiceFault, kImage, false},
        {"no trace, the fault in the program's image", program_fault, kImage, true},
        {"no trace, the program's image not known", kServiceFault, std::nullopt, true},
        {"one traced in Wine, another untraced in the program", traced_in_wine + program_fault,
         kImage, true},
    };
    for (const auto& c : cases) {
        const auto crash = e2e::wine_crash(c.text, "xsi0", c.image);
        ASSERT_EQ(crash.has_value(), c.in_program.has_value()) << c.name;
        if (crash) {
            EXPECT_EQ(crash->in_program, *c.in_program) << c.name;
        }
    }
}

// ---- The fixture ---------------------------------------------------------------------------

int tests_where_wine_crashed = 0; // of this run, with the crash in Wine's own modules

class E2e : public ::testing::Test {
  protected:
    void SetUp() override { start_desktop(); }

    // The X server with a screen of that size; through Wine, with openbox on it.
    void start_desktop(int width = 1280, int height = 1024) {
        ASSERT_TRUE(x_.start(width, height)) << x_.error();
        if (e2e::under_wine()) {
            ASSERT_TRUE(wm_.start(x_.display_name())) << wm_.error();
        }
    }

    void TearDown() override {
        if (e2e::under_wine() && game_) fail_on_a_crash_through_wine();
        if (HasFailure() && game_)
            std::fprintf(stderr, "game stderr:\n%s\n", game_->stderr_text().c_str());
    }

    // Through Wine a crash fails the test, whatever else held; one in Wine's own modules, not the
    // program's code, has the test run again, once (see RunAgainWhereWineCrashed).
    void fail_on_a_crash_through_wine() {
        const auto crash = game_->wine_crash();
        if (!crash) return;
        if (crash->in_program) {
            ADD_FAILURE() << "the program crashed in its own code (" << crash->module
                          << "): Wine's backtrace is in its standard error, below";
        } else {
            ADD_FAILURE() << "Wine crashed in its own module " << crash->module
                          << ", not in the program's code: its backtrace is in the program's "
                             "standard error, below";
            ++tests_where_wine_crashed;
        }
    }

    // Starts the game and waits for its menu window.
    void launch(bool picture = true) { launch(e2e::Game::Launch{.picture = picture}); }
    void launch(const e2e::Game::Launch& how) {
        game_ = std::make_unique<e2e::Game>();
        ASSERT_TRUE(game_->start(x_.display_name(), how)) << game_->error();
        const auto w = x_.wait_window(0, kWait);
        ASSERT_TRUE(w) << "no menu window";
        menu_ = *w;
        ASSERT_NO_FATAL_FAILURE(expect_in_place(menu_));
    }

    // A game window is at the screen's top left, its drawing area `side` pixels square (1000 at
    // scale 1). With no window manager, the window itself. Through Wine, under openbox: Windows
    // puts its own frame's corner there, and openbox's frame, thinner, lies within it, its title
    // bar on the screen; the drawing area, in the same place for both windows, is where the test
    // reads the screen and presses from then on.
    void expect_in_place(e2e::WindowId w, int side = kWindow.width) {
        if (!e2e::under_wine()) {
            EXPECT_EQ(x_.geometry(w), (e2e::XServer::Geometry{0, 0, side, side}));
            return;
        }
        std::optional<e2e::XServer::Placement> p;
        const bool placed = e2e::eventually(
            [&] {
                return (p = x_.placement(w)) && p->frame.x >= 0 && p->frame.y >= 0 &&
                       p->window.y > p->frame.y;
            },
            kWait);
        ASSERT_TRUE(p) << "the window went away";
        ASSERT_TRUE(placed) << "the frame is at " << p->frame.x << "," << p->frame.y
                            << ", the drawing area at " << p->window.x << "," << p->window.y;
        EXPECT_EQ((Point{p->window.width, p->window.height}), (Point{side, side}));
        const Point area{p->window.x, p->window.y};
        if (w != menu_) {
            EXPECT_EQ(area, area_) << "not where the menu was";
        }
        area_ = area;
        x_.set_origin(area.first, area.second);
    }

    // A press, which the game must echo with exactly one line.
    void press(int x, int y) {
        x_.click(x, y);
        const auto got = game_->line(kWait);
        ASSERT_TRUE(got) << "no echo for the press at " << x << "," << y;
        EXPECT_EQ(*got, echo(x, y));
    }

    void play(int square) {
        const auto [x, y] = point_of(square);
        press(x, y);
    }

    // A menu press that opens the game; waits for the new window and its empty board.
    void choose(int x, int y, bool echoed = true) {
        if (echoed)
            ASSERT_NO_FATAL_FAILURE(press(x, y));
        else
            x_.click(x, y);
        const auto w = x_.wait_window(menu_, kWait);
        ASSERT_TRUE(w) << "no game window after the menu press at " << x << "," << y;
        game_window_ = *w;
        ASSERT_NO_FATAL_FAILURE(expect_in_place(game_window_));
        // The menu is closed before the game window opens.
        EXPECT_EQ(x_.game_windows(), std::vector<e2e::WindowId>{game_window_});
        ASSERT_NO_FATAL_FAILURE(expect_screen(game_frame(".........", kTurn1), "the empty board"));
    }

    // Under a Wayland compositor: presses at (x, y) until one is echoed, for a window that may
    // not be there yet, and returns the echo. Each press is a pixel off the one before, as
    // weston looks for the surface under its pointer when the pointer moves; and now and then
    // the pointer leaves weston's output and comes back, which brings weston round should it
    // have missed the pointer coming in while it set up its output.
    std::optional<std::string> press_until_echoed(int x, int y) {
        std::optional<std::string> got;
        int tries = 0;
        e2e::eventually(
            [&] {
                if (++tries % 4 == 0) x_.move(1200, y); // off the 1000-wide output
                x_.click(x + tries % 2, y);
                return (got = game_->line(500ms)).has_value();
            },
            kWait);
        return got;
    }

    // Waits until the screen shows exactly `expected`; returns what it showed last.
    Pixels expect_screen(const Pixels& expected, const std::string& what, Ms limit = kWait) {
        Pixels seen;
        if (e2e::eventually([&] { return (seen = x_.screen()) == expected; }, limit)) return seen;
        std::size_t differ = 0, first = 0;
        for (std::size_t i = seen.size(); i-- > 0;)
            if (seen[i] != expected[i]) ++differ, first = i;
        ADD_FAILURE() << what << ": " << differ << " pixels differ, the first at (" << first % kSize
                      << "," << first / kSize << "): 0x" << std::hex << seen[first]
                      << " instead of 0x" << expected[first] << std::dec << "; "
                      << e2e::keep_failure_picture(seen, failure_name(what));
        return seen;
    }

    // Under a Wayland compositor, which draws its own pointer into the picture: waits until the
    // screen shows `expected` but for the box of `reach` around the pointer at `at`.
    void expect_around_pointer(Pixels expected, const std::string& what, Point at, int reach = 64) {
        auto masked = [&](Pixels p) {
            const auto [px, py] = at;
            for (int y = std::max(py - reach, 0); y <= std::min(py + reach, kSize - 1); ++y)
                for (int x = std::max(px - reach, 0); x <= std::min(px + reach, kSize - 1); ++x)
                    p[static_cast<std::size_t>(y) * kSize + x] = 0;
            return p;
        };
        expected = masked(std::move(expected));
        Pixels seen;
        if (!e2e::eventually([&] { return masked(seen = x_.screen()) == expected; }, kWait))
            ADD_FAILURE() << what << " is not on the screen; "
                          << e2e::keep_failure_picture(seen, failure_name(what))
                          << "; the game's stderr: " << game_->stderr_text();
    }

    // The same, with the pointer parked in a corner the game leaves black.
    void park_and_expect(Pixels expected, const std::string& what) {
        x_.move(999, 999);
        expect_around_pointer(std::move(expected), what, {999, 999}, 99);
    }

    // Plays `squares` (digits) in turn from the empty board, player 1 first, checking the screen
    // after each move; the last one ends the game with `outcome` at x, unless null. Without
    // `echoed` the presses are not looked for on the game's standard output.
    void play_two_players(const std::string& squares, const char* outcome = nullptr,
                          int x = mesaj_stinga, bool echoed = true) {
        std::string board = ".........";
        for (std::size_t k = 0; k < squares.size(); ++k) {
            const int s = squares[k] - '0';
            if (echoed)
                ASSERT_NO_FATAL_FAILURE(play(s));
            else
                x_.click(point_of(s).first, point_of(s).second);
            board[s - 1] = k % 2 == 0 ? 'X' : 'O';
            const bool last = k + 1 == squares.size() && outcome;
            const char* status = last ? outcome : k % 2 == 0 ? kTurn2 : kTurn1;
            const Pixels seen = expect_screen(game_frame(board, status, last ? x : mesaj_stinga),
                                              "after square " + std::to_string(s));
            EXPECT_EQ(board_on(seen), board);
            EXPECT_TRUE(grid_on(seen));
            if (HasFailure()) return;
        }
    }

    // After the outcome: still running until a key is typed, then ends with status 0.
    void expect_waiting_for_a_key() {
        ASSERT_NO_FATAL_FAILURE(expect_still_waiting("before any key"));
        x_.type_key();
        expect_exit();
    }

    // Covered for a moment by another window, the game window is drawn again: the game has taken
    // that event, and every one before it, and is still there.
    void expect_still_waiting(const std::string& when) {
        const Pixels shown = x_.screen();
        x_.cover(0, 0, kSize, kSize);
        expect_screen(shown, "drawn again " + when);
        ASSERT_EQ(x_.game_windows(), std::vector<e2e::WindowId>{game_window_})
            << "the window closed " << when;
        ASSERT_FALSE(game_->wait_exit(0ms)) << "ended " << when;
    }

    // The program ends by itself with status 0, having printed nothing after the echoes read.
    void expect_exit() {
        const auto status = game_->wait_exit(kWait);
        ASSERT_TRUE(status) << "the game is still running";
        EXPECT_EQ(*status, 0);
        EXPECT_EQ(game_->rest(), std::vector<std::string>{});
    }

    e2e::XServer x_;
    e2e::WindowManager wm_; // through Wine, and where a test starts it
    std::unique_ptr<e2e::Game> game_;
    e2e::WindowId menu_ = 0, game_window_ = 0;
    Point area_; // where the drawing area is on the screen, through Wine
};

// ---- Two players ---------------------------------------------------------------------------

using E2eTwoPlayers = E2e;

TEST_F(E2eTwoPlayers, ARowOfThreeWinsInFiveMovesAndAKeyThenEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    ASSERT_NO_FATAL_FAILURE(play_two_players("14253", kWin1));
    // The marks at their absolute pixels, read without the kit.
    const Pixels s = x_.screen();
    EXPECT_EQ(board_on(s), "XXXOO....");
    EXPECT_EQ(at(s, grila_stinga + latura / 2, grila_sus + latura + latura / 2), 0u)
        << "the circle is an outline";
    expect_waiting_for_a_key();
}

struct FullGame {
    const char* name;
    const char* squares;
    const char* outcome;
    int x;
};

class E2eTwoPlayerGames : public E2e, public ::testing::WithParamInterface<FullGame> {};

TEST_P(E2eTwoPlayerGames, EndsWithItsOutcomeAlone) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    // The whole window is compared: nothing of the turn message may remain around the outcome.
    ASSERT_NO_FATAL_FAILURE(play_two_players(GetParam().squares, GetParam().outcome, GetParam().x));
    expect_waiting_for_a_key();
}

INSTANTIATE_TEST_SUITE_P(
    , E2eTwoPlayerGames,
    ::testing::Values(
        // X O X / X O O / O X X
        FullGame{"Draw", "123546879", kDraw, remiza_stinga},
        // The ninth move fills the board and completes the right column: a win, not a draw.
        FullGame{"WinOnTheNinthMove", "123465879", kWin1, mesaj_stinga},
        FullGame{"Player2Wins", "142596", kWin2, mesaj_stinga}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(E2eTwoPlayers, PressesOffTheGridOrOnATakenSquareChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    // The grid runs from its left and top outlines up to, not including, its right and bottom
    // ones. Taken as squares, these would land on squares 1 or 4 or be out of range; the next
    // move shows they were not.
    constexpr int x0 = grila_stinga, y0 = grila_sus, x1 = grila_dreapta, y1 = grila_jos;
    for (auto [x, y] : {Point{x1, 100}, {600, y1}, {x1, y1}, {x0 - 1, 100}, {300, y0 - 1}})
        ASSERT_NO_FATAL_FAILURE(press(x, y));
    ASSERT_NO_FATAL_FAILURE(press(x1 - 1, y1 - 1)); // the last pixel of square 9
    expect_screen(game_frame("........X", kTurn2), "square 9 for player 1, nothing else");
    ASSERT_NO_FATAL_FAILURE(press(x0, y0)); // the first pixel of square 1
    expect_screen(game_frame("O.......X", kTurn1), "square 1 for player 2");
    // A shared corner belongs to the cell below right.
    ASSERT_NO_FATAL_FAILURE(press(x0 + latura, y0 + latura));
    expect_screen(game_frame("O...X...X", kTurn2), "square 5 for player 1");

    // A press on a taken square, each followed by a move that shows whose turn it still is.
    ASSERT_NO_FATAL_FAILURE(press(300, 60)); // square 1, taken by player 2 themselves
    expect_screen(game_frame("O...X...X", kTurn2), "after a press on a taken square");
    ASSERT_NO_FATAL_FAILURE(press(x0 + 2 * latura, y0 + 2 * latura - 1)); // square 6
    expect_screen(game_frame("O...XO..X", kTurn1), "square 6 for player 2");
    ASSERT_NO_FATAL_FAILURE(press(700, 300));            // square 6, taken by the opponent
    ASSERT_NO_FATAL_FAILURE(press(x0, y0 + 2 * latura)); // square 7: the left edge, a row border
    expect_screen(game_frame("O...XOX.X", kTurn2), "square 7 for player 1");

    x_.close(game_window_);
    expect_exit();
}

TEST_F(E2eTwoPlayers, AKeyTypedDuringPlayEndsTheProgramRightAfterTheOutcome) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    ASSERT_NO_FATAL_FAILURE(play_two_players("1425"));
    x_.type_key(); // the pointer is over the game window, so the key goes there
    ASSERT_NO_FATAL_FAILURE(play(3));
    expect_exit();
}

// ---- Against the computer ------------------------------------------------------------------

// Whether `after` is `before` with one O more.
bool answers(const std::string& before, const std::string& after) {
    int added = 0;
    for (std::size_t k = 0; k < 9; ++k) {
        if (after[k] == before[k]) continue;
        if (before[k] != '.' || after[k] != 'O') return false;
        ++added;
    }
    return added == 1;
}

// Waits for the computer's answer to `board`: one more O, nothing else changed. Returns the
// board last seen on the screen.
std::string computer_answer(e2e::XServer& x, const std::string& board) {
    std::string seen;
    e2e::eventually([&] { return answers(board, seen = board_on(x.screen())); }, kComputerWait);
    return seen;
}

struct Opponent {
    const char* name;
    int (*square)(const std::string& board);
};

class E2eComputer : public E2e, public ::testing::WithParamInterface<Opponent> {};

// The computer plays at random, so the outcome is read off the board the screen shows.
TEST_P(E2eComputer, AGamePlayedToItsEndShowsTheOutcomeOfTheBoardOnTheScreen) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(choose(500, 600));
    std::string board = ".........";
    const char* outcome = nullptr;
    int x = mesaj_stinga;
    while (!outcome) {
        const int s = GetParam().square(board);
        ASSERT_NO_FATAL_FAILURE(play(s));
        board[s - 1] = 'X';
        if (wins(board, 'X')) {
            outcome = kWin1;
        } else if (board.find('.') == std::string::npos) {
            outcome = kDraw;
            x = remiza_stinga;
        } else {
            const std::string seen = computer_answer(x_, board);
            ASSERT_TRUE(answers(board, seen))
                << "no answer from the computer to " << board << "; the screen shows " << seen;
            board = seen;
            if (wins(board, 'O')) outcome = kComputerWins;
        }
        expect_screen(game_frame(board, outcome ? outcome : kTurn1, x), "board " + board);
        if (HasFailure()) return;
    }
    expect_waiting_for_a_key();
}

INSTANTIATE_TEST_SUITE_P(, E2eComputer,
                         ::testing::Values(Opponent{"PlayingToWin", good_square},
                                           Opponent{"PlayingToLose", poor_square}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- The menu ------------------------------------------------------------------------------

struct MenuCase {
    const char* name;
    std::vector<Point> ignored; // pressed first, each echoed and nothing more
    Point choice;
    bool computer;
};

class E2eMenu : public E2e, public ::testing::WithParamInterface<MenuCase> {};

// The presses ignored in a case lie next to the region of the mode it does not choose, so a
// press wrongly taken would start a game of the other mode, which the case then tells apart.
TEST_P(E2eMenu, PressesOutsideBothRegionsAreIgnoredAndAChoiceStartsItsMode) {
    ASSERT_NO_FATAL_FAILURE(launch());
    for (auto [x, y] : GetParam().ignored)
        ASSERT_NO_FATAL_FAILURE(press(x, y));
    ASSERT_NO_FATAL_FAILURE(choose(GetParam().choice.first, GetParam().choice.second));
    EXPECT_EQ(x_.mapped(), (std::vector<e2e::WindowId>{menu_, game_window_}));
    if (GetParam().computer) {
        // Only the computer answers a move without a press.
        ASSERT_NO_FATAL_FAILURE(play(5));
        const std::string seen = computer_answer(x_, "....X....");
        ASSERT_TRUE(answers("....X....", seen)) << "the screen shows " << seen;
        expect_screen(game_frame(seen, kTurn1), "after the computer's answer");
        x_.close(game_window_);
    } else {
        // Only two players can end with player 2 winning.
        ASSERT_NO_FATAL_FAILURE(play_two_players("142596", kWin2));
        x_.type_key();
    }
    expect_exit();
}

// The choices' edges, for short.
constexpr int kLeft = alegeri_stinga, kRight1 = doi_jucatori_dreapta, kTop1 = doi_jucatori_sus,
              kBottom1 = doi_jucatori_jos;
constexpr int kRight2 = calculator_dreapta, kTop2 = calculator_sus, kBottom2 = calculator_jos;

INSTANTIATE_TEST_SUITE_P(
    , E2eMenu,
    ::testing::Values(MenuCase{"AroundTheUpperRegionThenComputer",
                               {{kLeft - 1, 450},
                                {kLeft, kTop1 - 1},
                                {kRight1 + 1, kTop1},
                                {kRight1, kBottom1 + 1},
                                {500, 540}},
                               {kLeft, kBottom2},
                               true},
                      MenuCase{"AroundTheLowerRegionThenTwoPlayers",
                               {{kRight2 + 1, kTop2},
                                {kRight2 + 1, 600},
                                {kLeft, kBottom2 + 1},
                                {kLeft - 1, 600},
                                {kLeft, kTop2 - 1},
                                {500, 540}},
                               {kRight1, 450},
                               false},
                      MenuCase{"UpperRegionLowerRightCorner", {}, {kRight1, kBottom1}, false},
                      MenuCase{"UpperRegionUpperLeftCorner", {}, {kLeft, kTop1}, false},
                      MenuCase{"LowerRegionUpperRightCorner", {}, {kRight2, kTop2}, true}),
    [](const auto& info) { return std::string(info.param.name); });

class E2eMenuPicture : public E2e, public ::testing::WithParamInterface<bool> {};

TEST_P(E2eMenuPicture, TheMenuShowsThePictureOrBlackAndAChoiceWorks) {
    ASSERT_NO_FATAL_FAILURE(launch(GetParam()));
    // Once a press is echoed the menu waits for input, so its picture is on the screen.
    ASSERT_NO_FATAL_FAILURE(press(100, 900));
    expect_screen(menu_frame(GetParam()), "the menu");
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    x_.close(game_window_);
    expect_exit();
}

INSTANTIATE_TEST_SUITE_P(, E2eMenuPicture, ::testing::Values(true, false), [](const auto& info) {
    return std::string(info.param ? "WithPicture" : "WithoutPicture");
});

// Hostile menu pictures (the fuzz target's seeds: cut off, corrupt, claiming sizes far too
// large): the menu shows what the kit draws of each, as readimagefile draws it here, and works.
class E2eHostilePicture : public E2e, public ::testing::WithParamInterface<const char*> {};

TEST_P(E2eHostilePicture, TheMenuShowsWhatTheKitDrawsOfItAndAChoiceWorks) {
    const std::string seed = std::string(XSI0_FUZZ_SEEDS "/") + GetParam();
    ASSERT_NO_FATAL_FAILURE(launch(e2e::Game::Launch{.picture_from = seed}));
    ASSERT_NO_FATAL_FAILURE(press(100, 900));
    expect_screen(drawn([&] { readimagefile(seed.c_str(), 0, 0, imagine_dreapta, imagine_jos); }),
                  "the menu");
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    x_.close(game_window_);
    expect_exit();
}

INSTANTIATE_TEST_SUITE_P(, E2eHostilePicture,
                         ::testing::Values("corrupt-scan.jpg", "cut-progressive.jpg", "no-end.jpg",
                                           "huge-60000x60000.jpg", "huge-100000x100000.png",
                                           "wide-3000000x1.png", "deep-4100x4100.bmp",
                                           "over-budget-progressive-5100x5100.jpg"),
                         [](const auto& info) {
                             std::string name;
                             for (const char* c = info.param; *c && *c != '.'; ++c)
                                 if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
                             return name;
                         });

// ---- A double-click on the menu ------------------------------------------------------------

// From a Wayland client's WAYLAND_DEBUG=client log: whether every wl_pointer on the surface the
// pointer came into last has been given a press and its release there. Each wl_pointer of the
// client (SDL's, libdecor's) gets its own copy of the events.
bool pressed_on_last_entered(const std::string& log) {
    std::map<std::string, std::string> on; // pointer -> the surface it is on
    std::map<std::string, int> got;        // pointer -> 1 once pressed there, 2 once released
    std::string last;
    std::istringstream in(log);
    for (std::string l; std::getline(in, l);) {
        const auto p = l.find("wl_pointer"); // then @ and its id, # in newer libwayland
        if (p == std::string::npos || l.find("-> ") != std::string::npos) continue; // a request
        const auto dot = l.find('.', p), open = l.find('(', p);
        if (dot == std::string::npos || open == std::string::npos) continue;
        const std::string pointer = l.substr(p, dot - p), event = l.substr(dot + 1, open - dot - 1);
        if (event == "enter") {
            const auto s = l.find("wl_surface", open); // none: a surface already destroyed
            last = on[pointer] = s == std::string::npos ? "" : l.substr(s, l.find(',', s) - s);
            got[pointer] = 0;
        } else if (event == "leave") {
            on[pointer].clear();
        } else if (event == "button" && !on[pointer].empty()) {
            const bool pressed = l.find(", 1)", open) != std::string::npos;
            if (pressed || got[pointer] > 0) got[pointer] = pressed ? 1 : 2;
        }
    }
    bool any = false;
    for (const auto& [pointer, surface] : on)
        if (!last.empty() && surface == last) {
            if (got[pointer] != 2) return false;
            any = true;
        }
    return any;
}

// The menu closes on the first press of a double-click, and the game window opens where it was:
// the second press, over the grid's bottom row, is no move and is not echoed; the press after
// it is the first move. The double-click is made with `gap` between its presses (none: the
// second press once the empty board is on the screen, sure to land on the game window). The
// desktop's double-click time is set long, so that a slow machine cannot split one in two.
struct DoubleClick {
    const char* name;
    Ms gap;
};

class E2eDoubleClick : public E2e, public ::testing::WithParamInterface<DoubleClick> {
  protected:
    static constexpr Point kChoice{480, 467}; // "Doi jucatori", over square 8
    // Under Wayland the game logs what the compositor sends it, to see the second press arrive.
    static e2e::Game::Launch slow_double_click(const e2e::Weston* wayland = nullptr) {
        std::vector<std::string> env{"SDL_MOUSE_DOUBLE_CLICK_TIME=5000"};
        if (wayland) env.emplace_back("WAYLAND_DEBUG=client");
        return {.wayland = wayland, .env = env};
    }
    // Both presses of the double-click on the choice (the second one left for later when the
    // gap is 0); only the first is echoed.
    void double_click_the_choice() {
        const auto [x, y] = kChoice;
        x_.click(x, y);
        if (GetParam().gap > 0ms) {
            std::this_thread::sleep_for(GetParam().gap);
            x_.click(x, y);
        }
        EXPECT_EQ(game_->line(kWait), echo(x, y));
    }
    // The game keeps one pending press and the pointer's last place: a press it has not taken in
    // before the next one comes is lost in it, and the rule would go unseen. It has taken in
    // what came before once it sleeps in its idle wait, which it does not do with a press to
    // answer.
    void expect_idle_after_the_press() {
        ASSERT_TRUE(e2e::eventually([&] { return game_->waiting_with_limit(); }, kWait))
            << "the game is not idle after the second press";
    }
};

TEST_P(E2eDoubleClick, TheSecondPressOfADoubleClickOnTheMenuIsNoMove) {
    // Through Wine the game's waits are Wine's own, and its idle wait cannot be told apart.
    if (GetParam().gap == 0ms && e2e::under_wine())
        GTEST_SKIP() << "through Wine, when the game has taken in a press cannot be seen";
    ASSERT_NO_FATAL_FAILURE(launch(slow_double_click()));
    double_click_the_choice();
    const auto [x, y] = kChoice;
    const auto w = x_.wait_window(menu_, kWait);
    ASSERT_TRUE(w) << "no game window";
    game_window_ = *w;
    expect_screen(game_frame(".........", kTurn1), "the empty board");
    if (GetParam().gap == 0ms) {
        x_.click(x, y);
        x_.sync(); // the press is on the game's connection
        ASSERT_NO_FATAL_FAILURE(expect_idle_after_the_press());
    }
    ASSERT_NO_FATAL_FAILURE(play(1));
    expect_screen(game_frame("X........", kTurn2), "the first move alone");
    x_.close(game_window_);
    expect_exit();
}

INSTANTIATE_TEST_SUITE_P(, E2eDoubleClick,
                         ::testing::Values(DoubleClick{"Quick", 60ms}, DoubleClick{"Middling", 250ms},
                                           DoubleClick{"Slow", 400ms},
                                           DoubleClick{"OnceTheGameIsShown", 0ms}),
                         [](const auto& info) { return std::string(info.param.name); });

using E2eWaylandDoubleClick = E2eDoubleClick;

TEST_P(E2eWaylandDoubleClick, TheSecondPressOfADoubleClickOnTheMenuIsNoMove) {
    e2e::Weston weston;
    ASSERT_TRUE(weston.start(x_.display_name())) << weston.error();
    game_ = std::make_unique<e2e::Game>();
    ASSERT_TRUE(game_->start(x_.display_name(), slow_double_click(&weston))) << game_->error();
    park_and_expect(menu_frame(true), "the menu picture");
    double_click_the_choice();
    const auto [x, y] = kChoice;
    // The pointer stays on the choice, as a player's does between the presses: SDL 3 measures
    // a double-click's reach by the pointer's moves, leaving out a jump into a new window.
    expect_around_pointer(game_frame(".........", kTurn1), "the empty board", kChoice);
    if (GetParam().gap == 0ms) {
        x_.click(x + 1, y); // a pixel on, as a hand moves; weston needs no move to find the window
        // Taken off the connection, once the game's log shows it given to the game window.
        ASSERT_TRUE(
            e2e::eventually([&] { return pressed_on_last_entered(game_->stderr_text()); }, kWait))
            << "weston gave the game window no second press";
        ASSERT_NO_FATAL_FAILURE(expect_idle_after_the_press());
    }
    ASSERT_NO_FATAL_FAILURE(play(1));
    park_and_expect(game_frame("X........", kTurn2), "the first move alone");
}

INSTANTIATE_TEST_SUITE_P(, E2eWaylandDoubleClick,
                         ::testing::Values(DoubleClick{"Middling", 250ms},
                                           DoubleClick{"OnceTheGameIsShown", 0ms}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- Closing a window ----------------------------------------------------------------------

using E2eClose = E2e;

TEST_F(E2eClose, ClosingTheMenuEndsTheProgramWithoutAGame) {
    ASSERT_NO_FATAL_FAILURE(launch());
    x_.close(menu_);
    expect_exit();
    EXPECT_EQ(x_.mapped(), std::vector<e2e::WindowId>{menu_}) << "another window was shown";
}

class E2eCloseGame : public E2e, public ::testing::WithParamInterface<FullGame> {};

TEST_P(E2eCloseGame, ClosingTheGameWindowEndsTheProgram) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    ASSERT_NO_FATAL_FAILURE(play_two_players(GetParam().squares, GetParam().outcome));
    x_.close(game_window_);
    expect_exit();
}

INSTANTIATE_TEST_SUITE_P(, E2eCloseGame,
                         ::testing::Values(FullGame{"MidGame", "15", nullptr, mesaj_stinga},
                                           FullGame{"AfterTheOutcome", "14253", kWin1,
                                                    mesaj_stinga}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- On real desktops ----------------------------------------------------------------------

using E2eDesktop = E2e;

TEST_F(E2eDesktop, WindowsResizedFromOutsideKeepTheGameAndShowItAllBackAtFullSize) {
    ASSERT_NO_FATAL_FAILURE(launch());
    x_.resize(menu_, 300, 300);
    ASSERT_NO_FATAL_FAILURE(press(100, 100)); // ignored, and the menu is still alive
    x_.resize(menu_, latime_fereastra, inaltime_fereastra);
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    ASSERT_NO_FATAL_FAILURE(play_two_players("14"));
    x_.resize(game_window_, 300, 300);
    ASSERT_NO_FATAL_FAILURE(press(100, 100));
    x_.resize(game_window_, latime_fereastra, inaltime_fereastra);
    ASSERT_NO_FATAL_FAILURE(press(100, 900)); // something to answer, so the redraw has happened
    expect_screen(game_frame("X..O.....", kTurn1), "back at full size");
    ASSERT_NO_FATAL_FAILURE(play(2));
    ASSERT_NO_FATAL_FAILURE(play(5));
    ASSERT_NO_FATAL_FAILURE(play(3));
    expect_screen(game_frame("XXXOO....", kWin1), "the outcome");
    expect_waiting_for_a_key();
}

TEST_F(E2eDesktop, StartedWithStandardOutputClosedItStillPlays) {
    ASSERT_NO_FATAL_FAILURE(launch(e2e::Game::Launch{.stdout_closed = true}));
    ASSERT_NO_FATAL_FAILURE(choose(500, 450, false));
    ASSERT_NO_FATAL_FAILURE(play_two_players("14253", kWin1, mesaj_stinga, false));
    expect_waiting_for_a_key();
}

TEST_F(E2eDesktop, AReaderThatGoesAwayEndsTheEchoNotTheGame) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    game_->stop_reading(); // as `xsi0 | head -1` does
    ASSERT_NO_FATAL_FAILURE(play_two_players("14253", kWin1, mesaj_stinga, false));
    expect_waiting_for_a_key();
}

TEST_F(E2eDesktop, ALostDisplayEndsTheGameWithOneLineAndStatusOne) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    ASSERT_NO_FATAL_FAILURE(play(5));
    x_.kill();
    const auto status = game_->wait_exit(kWait);
    ASSERT_TRUE(status) << "the game is still running";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(game_->stderr_text(), "X si 0: lost the connection to the display\n");
}

TEST_F(E2eDesktop, ModifiersAloneDoNotEndTheFinishedGame) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    ASSERT_NO_FATAL_FAILURE(play_two_players("14253", kWin1));
    for (const char* key : {"Shift_L", "Control_L", "Alt_L", "Super_L", "Shift_R", "Control_R"})
        x_.tap(key);
    ASSERT_NO_FATAL_FAILURE(expect_still_waiting("after modifiers alone"));
    x_.tap("a", true); // Shift+a is a key like any other
    expect_exit();
}

// The menu closes on the press, and a release that comes right after would find no window to
// go to: the kit must not lose the next press for it.
TEST_F(E2eDesktop, AReleaseRightAfterTheMenuPressLosesNoLaterPress) {
    ASSERT_NO_FATAL_FAILURE(launch());
    x_.hold(500, 450);
    const auto got = game_->line(kWait);
    x_.release(); // while the menu closes and before the game window is there
    ASSERT_TRUE(got) << "no echo for the menu press";
    EXPECT_EQ(*got, echo(500, 450));
    const auto w = x_.wait_window(menu_, kWait);
    ASSERT_TRUE(w) << "no game window";
    game_window_ = *w;
    ASSERT_NO_FATAL_FAILURE(play_two_players("5"));
    x_.close(game_window_);
    expect_exit();
}

// The same game under a Wayland compositor, with no X display for the game at all.
TEST_F(E2eDesktop, AWholeGameUnderAWaylandCompositor) {
    e2e::Weston weston;
    ASSERT_TRUE(weston.start(x_.display_name())) << weston.error();
    game_ = std::make_unique<e2e::Game>();
    ASSERT_TRUE(game_->start(x_.display_name(), e2e::Game::Launch{.wayland = &weston}))
        << game_->error();
    park_and_expect(menu_frame(true), "the menu picture");
    ASSERT_NO_FATAL_FAILURE(press(100, 900)); // ignored
    ASSERT_NO_FATAL_FAILURE(press(480, 467)); // "Doi jucatori"
    park_and_expect(game_frame(".........", kTurn1), "the empty board");
    std::string board = ".........";
    const std::string squares = "14253";
    for (std::size_t k = 0; k < squares.size(); ++k) {
        const int s = squares[k] - '0';
        ASSERT_NO_FATAL_FAILURE(play(s));
        board[s - 1] = k % 2 == 0 ? 'X' : 'O';
    }
    park_and_expect(game_frame(board, kWin1), "the outcome");
    // SDL 3's own wait on Wayland wakes every 200 ms (a limit seen in its ppoll), so there the
    // game is only seen sleeping in it.
    const bool any_limit = over_sdl3();
    EXPECT_TRUE(e2e::eventually([&] { return game_->waiting_without_limit(any_limit); }, kWait))
        << "not waiting for a key";
    EXPECT_FALSE(game_->wait_exit(0ms)) << "ended before any key";
    x_.type_key();
    expect_exit();
}

// Told not to use SDL's renderer, a Wayland window has no surface to draw on: the game must say
// so and end rather than take presses nobody can aim.
TEST_F(E2eDesktop, AWindowThatCannotBeShownEndsTheGameWithAMessage) {
    e2e::Weston weston;
    ASSERT_TRUE(weston.start(x_.display_name())) << weston.error();
    game_ = std::make_unique<e2e::Game>();
    ASSERT_TRUE(game_->start(
        x_.display_name(),
        e2e::Game::Launch{.wayland = &weston, .env = {"SDL_FRAMEBUFFER_ACCELERATION=0"}}))
        << game_->error();
    const auto status = game_->wait_exit(kWait);
    ASSERT_TRUE(status) << "the game runs with no window to show";
    EXPECT_EQ(*status, 1);
    EXPECT_NE(game_->stderr_text().find("initwindow: cannot show a window"), std::string::npos)
        << game_->stderr_text();
}

// What a key typed reaches getch through the real window system: with Shift, the shifted
// character; a modifier alone, nothing at all.
TEST_F(E2eDesktop, KeysGiveWhatTheyTypedThroughTheWindowSystem) {
#ifdef XSI0_WINDOWS_KEY_ECHO
    const std::string key_echo = e2e::under_wine() ? XSI0_WINDOWS_KEY_ECHO : XSI0_KEY_ECHO;
#else
    const std::string key_echo = XSI0_KEY_ECHO;
#endif
    game_ = std::make_unique<e2e::Game>();
    ASSERT_TRUE(
        game_->start(x_.display_name(), e2e::Game::Launch{.picture = false, .binary = key_echo}))
        << game_->error();
    const auto window = x_.wait_window(0, kWait);
    ASSERT_TRUE(window) << "no window";
    x_.move(150, 150); // with no window manager, keys go where the pointer is
    // Through Wine, under openbox, keys go to the focused window, and Wine gives them to one it
    // has made active: a press does, and the X focus follows.
    if (e2e::under_wine()) {
        x_.click(150, 150);
        ASSERT_TRUE(e2e::eventually([&] { return x_.focus() == *window; }, kWait))
            << "the window never had the keyboard";
    }
    x_.tap("Shift_L");
    x_.tap("a", true);
    x_.tap("1", true);
    x_.tap("Control_R");
    x_.tap("a");
    for (const char* expected : {"65", "33", "97"}) {
        const auto got = game_->line(kWait);
        ASSERT_TRUE(got) << "no key for " << expected;
        EXPECT_EQ(*got, expected);
    }
}

// ---- Windows and displays that go away ------------------------------------------------------

class E2eGone : public E2e, public ::testing::WithParamInterface<FullGame> {};

// Destroyed by another program (`xdotool windowclose`), the window is as good as closed: the
// program ends as its close control ends it, with nothing said.
TEST_P(E2eGone, AWindowDestroyedFromOutsideEndsTheGameAsItsCloseControlDoes) {
    ASSERT_NO_FATAL_FAILURE(launch());
    e2e::WindowId gone = menu_;
    if (GetParam().squares) {
        ASSERT_NO_FATAL_FAILURE(choose(500, 450));
        ASSERT_NO_FATAL_FAILURE(play_two_players(GetParam().squares, GetParam().outcome));
        gone = game_window_;
    }
    x_.destroy(gone);
    expect_exit();
    EXPECT_EQ(game_->stderr_text(), "");
    if (!GetParam().squares) {
        EXPECT_EQ(x_.mapped(), std::vector<e2e::WindowId>{menu_}) << "another window was shown";
    }
}

INSTANTIATE_TEST_SUITE_P(, E2eGone,
                         ::testing::Values(FullGame{"TheMenu", nullptr, nullptr, 320},
                                           FullGame{"TheGameWindowMidGame", "15", nullptr, 320},
                                           FullGame{"TheGameWindowWaitingForTheKey", "14253",
                                                    kWin1, 320}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(E2eDesktop, ALostWaylandCompositorEndsTheGameWithOneLineAndStatusOne) {
    e2e::Weston weston;
    ASSERT_TRUE(weston.start(x_.display_name())) << weston.error();
    game_ = std::make_unique<e2e::Game>();
    ASSERT_TRUE(game_->start(x_.display_name(), e2e::Game::Launch{.wayland = &weston}))
        << game_->error();
    // Once a press is echoed the menu is up and waiting; until then presses go nowhere.
    const auto got = press_until_echoed(100, 900);
    ASSERT_TRUE(got == echo(100, 900) || got == echo(101, 900)) << got.value_or("no echo");
    weston.kill();
    const auto status = game_->wait_exit(kWait);
    ASSERT_TRUE(status) << "the game is still running";
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(game_->stderr_text(), "X si 0: lost the connection to the display\n");
}

// ---- No display to open ----------------------------------------------------------------------

struct NoDisplayCase {
    const char* name;
    bool x_display;               // DISPLAY names a screen the X server does not have
    std::vector<std::string> env; // more settings
    const char* says;             // after "initwindow: cannot open a window: "; {x} is DISPLAY
};

class E2eNoDisplay : public E2e, public ::testing::WithParamInterface<NoDisplayCase> {};

TEST_P(E2eNoDisplay, SaysWhichDisplayCouldNotBeOpenedAndNothingElse) {
    const std::string x = x_.display_name() + ".7";
    game_ = std::make_unique<e2e::Game>();
    ASSERT_TRUE(game_->start(GetParam().x_display ? x : "",
                             e2e::Game::Launch{.env = GetParam().env}))
        << game_->error();
    const auto status = game_->wait_exit(kWait);
    ASSERT_TRUE(status) << "the game is still running";
    EXPECT_EQ(*status, 1);
    std::string says = GetParam().says;
    if (const auto at = says.find("{x}"); at != std::string::npos) says.replace(at, 3, x);
    EXPECT_EQ(game_->stderr_text(), "initwindow: cannot open a window: " + says + "\n");
    EXPECT_EQ(x_.mapped(), std::vector<e2e::WindowId>{});
}

INSTANTIATE_TEST_SUITE_P(
    , E2eNoDisplay,
    ::testing::Values(
        NoDisplayCase{"None", false, {}, "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)"},
        NoDisplayCase{"AnXDisplayNotThere", true, {}, "cannot open the X display \"{x}\""},
        NoDisplayCase{"AWaylandDisplayNotThere",
                      false,
                      {"WAYLAND_DISPLAY=xsi0-nowhere", "XDG_RUNTIME_DIR=/tmp"},
                      "cannot connect to the Wayland compositor \"xsi0-nowhere\""},
        NoDisplayCase{"AWaylandDisplayWithoutItsFolder",
                      false,
                      {"WAYLAND_DISPLAY=xsi0-nowhere"},
                      "cannot connect to the Wayland compositor \"xsi0-nowhere\" (XDG_RUNTIME_DIR "
                      "is not set)"},
        NoDisplayCase{"NeitherOfTwo",
                      true,
                      {"WAYLAND_DISPLAY=xsi0-nowhere", "XDG_RUNTIME_DIR=/tmp"},
                      "cannot open the X display \"{x}\" nor connect to the Wayland compositor "
                      "\"xsi0-nowhere\""}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- The icon --------------------------------------------------------------------------------

// The icon the package installs, as 0xAARRGGBB, read with libpng itself.
std::vector<std::uint32_t> installed_icon() {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, XSI0_ICON)) return {};
    image.format = PNG_FORMAT_BGRA; // in memory order, so 0xAARRGGBB as a little-endian word
    std::vector<std::uint32_t> icon{image.width, image.height};
    icon.resize(2 + static_cast<std::size_t>(image.width) * image.height);
    if (!png_image_finish_read(&image, nullptr, icon.data() + 2, 0, nullptr)) return {};
    return icon;
}

TEST_F(E2eDesktop, BothWindowsCarryTheInstalledIcon) {
    const auto icon = installed_icon();
    ASSERT_GT(icon.size(), 2u) << "cannot read " XSI0_ICON;
    ASSERT_NO_FATAL_FAILURE(launch());
    EXPECT_EQ(x_.icon(menu_), icon) << "the menu window";
    ASSERT_NO_FATAL_FAILURE(choose(500, 450));
    EXPECT_EQ(x_.icon(game_window_), icon) << "the game window";
    x_.close(game_window_);
    expect_exit();
}

// ---- The desktop's scale ---------------------------------------------------------------------

// Each pixel of `p` (kSize on a side) as a k x k block.
Pixels enlarged(const Pixels& p, int k) {
    const int side = kSize * k;
    Pixels big(static_cast<std::size_t>(side) * side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            big[static_cast<std::size_t>(y) * side + x] = at(p, x / k, y / k);
    return big;
}

// A screen large enough for windows at scale 2.
class E2eScaled : public E2e {
  protected:
    void SetUp() override { start_desktop(2560, 2048); }
    void play_at_scale_two(const e2e::Game::Launch& how);
};

struct ScaleCase {
    const char* name;
    std::vector<std::string> env;
    const char* resources; // the X server's, as xrdb sets them
    int side;              // of the windows
};

class E2eDesktopScale : public E2eScaled, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(E2eDesktopScale, WindowsOpenAtTheDesktopsWholeScale) {
    x_.set_resources(GetParam().resources);
    game_ = std::make_unique<e2e::Game>();
    ASSERT_TRUE(game_->start(x_.display_name(), e2e::Game::Launch{.env = GetParam().env}))
        << game_->error();
    const auto w = x_.wait_window(0, kWait);
    ASSERT_TRUE(w) << "no menu window";
    const int side = GetParam().side;
    EXPECT_EQ(x_.geometry(*w), (e2e::XServer::Geometry{0, 0, side, side}));
    x_.close(*w);
    expect_exit();
}

INSTANTIATE_TEST_SUITE_P(
    , E2eDesktopScale,
    ::testing::Values(ScaleCase{"None", {}, "", 1000},
                      ScaleCase{"XftDpi192", {}, "Xft.dpi:\t192\n", 2000},
                      // 96 per step, rounded down.
                      ScaleCase{"XftDpi191", {}, "Xft.dpi:\t191\n", 1000},
                      ScaleCase{"XftDpi144", {}, "Xft.dpi:\t144\n", 1000},
                      ScaleCase{"GdkScale", {"GDK_SCALE=2"}, "", 2000},
                      ScaleCase{"GdkScaleBeforeXftDpi", {"GDK_SCALE=1"}, "Xft.dpi:\t192\n", 1000},
                      ScaleCase{"OursBeforeGdkScale", {"XSI0_SCALE=1", "GDK_SCALE=2"}, "", 1000},
                      ScaleCase{"OursBeforeXftDpi", {"XSI0_SCALE=2"}, "Xft.dpi:\t96\n", 2000},
                      ScaleCase{"OursNotAWholeNumber", {"XSI0_SCALE=1.5"}, "Xft.dpi:\t192\n",
                                2000}),
    [](const auto& info) { return std::string(info.param.name); });

// At scale 2 every mark, line and letter is twice as large and where scale 1 puts it, and the
// echo lines are those of scale 1: a press anywhere on a block is the pixel of the block.
void E2eScaled::play_at_scale_two(const e2e::Game::Launch& how) {
    constexpr int k = 2, side = kSize * k;
    auto expect_scaled = [&](const Pixels& expected, const std::string& what) {
        const Pixels big = enlarged(expected, k);
        Pixels seen;
        EXPECT_TRUE(e2e::eventually([&] { return (seen = x_.screen(side, side)) == big; }, kWait))
            << what << " is not the scale-1 picture enlarged";
    };
    auto press_scaled = [&](int x, int y, int dx, int dy) {
        x_.click(x * k + dx, y * k + dy);
        EXPECT_EQ(game_->line(kWait), echo(x, y));
    };
    game_ = std::make_unique<e2e::Game>();
    ASSERT_TRUE(game_->start(x_.display_name(), how)) << game_->error();
    const auto menu = x_.wait_window(0, kWait);
    ASSERT_TRUE(menu) << "no menu window";
    menu_ = *menu;
    ASSERT_NO_FATAL_FAILURE(expect_in_place(menu_, side));
    press_scaled(100, 900, 1, 1);
    expect_scaled(menu_frame(true), "the menu");
    press_scaled(240, 420, 0, 0); // the upper choice's first pixel, by its block's first pixel
    const auto game = x_.wait_window(menu_, kWait);
    ASSERT_TRUE(game) << "no game window";
    game_window_ = *game;
    ASSERT_NO_FATAL_FAILURE(expect_in_place(game_window_, side));
    expect_scaled(game_frame(".........", kTurn1), "the empty board");
    std::string board = ".........";
    const std::string squares = "14253";
    for (std::size_t i = 0; i < squares.size(); ++i) {
        const int s = squares[i] - '0';
        const auto [x, y] = point_of(s);
        press_scaled(x, y, static_cast<int>(i % 2), 1); // either pixel of the block
        board[s - 1] = i % 2 == 0 ? 'X' : 'O';
        expect_scaled(game_frame(board, i + 1 < squares.size() ? (i % 2 ? kTurn1 : kTurn2) : kWin1),
                      "board " + board);
    }
    x_.type_key();
    expect_exit();
}

TEST_F(E2eScaled, AWholeGameAtScaleTwoIsTheGameAtScaleOneEnlarged) {
    play_at_scale_two(e2e::Game::Launch{.env = {"XSI0_SCALE=2"}});
}

// Windows' scale is the desktop's resolution, the prefix's under Wine: at 192 dots per inch on a
// 3840 x 2160 screen, the whole game at scale 2.
class E2eWindowsDpi : public E2eScaled {
  protected:
    void SetUp() override {
        if (!e2e::under_wine()) GTEST_SKIP() << "the Windows build's, through Wine";
        start_desktop(3840, 2160);
    }
};

TEST_F(E2eWindowsDpi, At192DotsPerInchAWholeGameIsTheGameAtScaleOneEnlarged) {
    play_at_scale_two(e2e::Game::Launch{.env = {"XSI0_WINE_LOGPIXELS=192"}});
}

// ---- Under weston's desktop shell: title bars drawn by the program ---------------------------

// Weston's desktop shell leaves the title bar to the program (SDL has libdecor draw it), and
// places each window at a height of its own choosing on a 1000 x 1100 output. A press at the
// window's left below the menu picture and the grid, which both windows echo and ignore, says
// where the window is; until the window is there, such presses land on the desktop.
class E2eTitleBars : public E2e {
  protected:
    static constexpr int kOutputHeight = 1100;
    static constexpr int kProbeY = 950;   // on the screen, on the window wherever it is
    static constexpr int kMarkX = 110;    // a press after the probes, at their height
    static constexpr int kTitleBar = 24;  // libdecor's, above the window's drawing area

    void SetUp() override { ASSERT_TRUE(x_.start(1280, 1200)) << x_.error(); }

    void TearDown() override {
        E2e::TearDown();
        if (HasFailure()) std::fprintf(stderr, "weston's log:\n%s\n", weston_.log().c_str());
    }

    // The window's top on the screen, once it is there. A slow echo may follow more presses
    // made while it was on its way; their echoes are taken here too, up to a press made after.
    int find_window() {
        const auto got = press_until_echoed(100, kProbeY);
        int top = 0;
        for (int y = 0; got && y < kSize; ++y)
            if (*got == echo(100, y) || *got == echo(101, y)) top = kProbeY - y;
        if (!top) {
            ADD_FAILURE() << "no window under the press; the game said " << got.value_or("nothing");
            return 0;
        }
        // A press a little further on marks the end of those echoes: they come in order.
        x_.click(kMarkX, kProbeY);
        for (auto again = game_->line(kWait); again != echo(kMarkX, kProbeY - top);
             again = game_->line(kWait)) {
            if (!again) {
                ADD_FAILURE() << "no echo for the press after the window was found";
                return 0;
            }
            EXPECT_TRUE(again == echo(100, kProbeY - top) || again == echo(101, kProbeY - top))
                << *again;
        }
        return top;
    }

    // The window at `top` shows `expected` as far as it is on the output. Weston draws its own
    // pointer, which is parked in the output's bottom right corner, left out of the comparison.
    void expect_window(int top, const Pixels& expected, const std::string& what) {
        x_.move(999, kOutputHeight - 1);
        const int rows = std::min(kSize, kOutputHeight - top);
        auto visible = [&](const Pixels& screen, bool of_screen) {
            Pixels p;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < kSize; ++x) {
                    const bool pointer = x >= 900 && top + y >= kOutputHeight - 100;
                    p.push_back(pointer ? 0 : of_screen ? screen[(top + y) * kSize + x]
                                                        : at(screen, x, y));
                }
            return p;
        };
        const Pixels want = visible(expected, false);
        const bool shown = e2e::eventually(
            [&] { return visible(x_.screen(kSize, kOutputHeight), true) == want; }, kWait);
        EXPECT_TRUE(shown) << what << " is not on the screen at " << top
                           << "; the game's stderr: " << game_->stderr_text();
    }

    // A press at a point of the window at `top`, echoed as that point.
    void press_at(int top, int x, int y) {
        x_.click(x, top + y);
        EXPECT_EQ(game_->line(kWait), echo(x, y));
    }

    e2e::Weston weston_;
};

// The menu window is destroyed as the game window comes up, which is when SDL 2.26 with libdecor
// crashed under weston, in more than half of the launches: ten launches miss such a crash once in
// a thousand runs at most. The game window is closed with its close control whenever its title
// bar is whole on the output.
TEST_F(E2eTitleBars, RepeatedGamesPlayToTheirEndWithTitleBars) {
    ASSERT_TRUE(weston_.start(x_.display_name(), {.desktop = true, .height = kOutputHeight}))
        << weston_.error();
    for (int run = 0; run < 10; ++run) {
        SCOPED_TRACE("launch " + std::to_string(run + 1));
        game_ = std::make_unique<e2e::Game>();
        // The first run also shows the name the window goes by, in libwayland's trace.
        e2e::Game::Launch how{.wayland = &weston_};
        if (run == 0) how.env = {"WAYLAND_DEBUG=client"};
        ASSERT_TRUE(game_->start(x_.display_name(), how)) << game_->error();
        const int menu = find_window();
        ASSERT_FALSE(HasFailure());
        expect_window(menu, menu_frame(true), "the menu picture");
        press_at(menu, 480, 467); // "Doi jucatori"
        const int game = find_window();
        ASSERT_FALSE(HasFailure());
        expect_window(game, game_frame(".........", kTurn1), "the empty board");
        for (int s : {1, 4, 2, 5, 3})
            press_at(game, point_of(s).first, point_of(s).second);
        expect_window(game, game_frame("XXXOO....", kWin1), "the outcome");
        if (game >= kTitleBar)
            x_.click(988, game - kTitleBar / 2); // the close control, at the title bar's right
        else
            x_.type_key();
        const auto status = game_->wait_exit(kWait);
        ASSERT_TRUE(status) << "the game is still running";
        EXPECT_EQ(*status, 0);
        if (run == 0) {
            EXPECT_NE(game_->stderr_text().find("set_app_id(\"ro.xsi0.xsi0\")"), std::string::npos)
                << "the window is not named after the desktop entry";
        }
        if (HasFailure()) return;
    }
}

// ---- Under a window manager -----------------------------------------------------------------

// Where a window manager puts the windows, they may move after they are shown: the tests find
// them by their echoes.
class E2eManaged : public E2e {
  protected:
    // Waits for a game window other than `other` and for its place on the screen: presses low
    // on its left, where both windows echo and ignore a press wherever on the screen the window
    // is, until the echo says the window is where it was when the press came. Returns the window
    // and its place.
    std::optional<std::pair<e2e::WindowId, e2e::XServer::Placement>>
    placed_window(e2e::WindowId other) {
        const auto w = x_.wait_window(other, kWait);
        if (!w) {
            ADD_FAILURE() << "no game window";
            return std::nullopt;
        }
        constexpr int kX = 100, kY = 950; // on the screen
        std::optional<e2e::XServer::Placement> p;
        const bool settled = e2e::eventually(
            [&] {
                x_.click(kX, kY);
                const auto got = game_->line(kWait);
                int x = 0, y = 0;
                return got &&
                       std::sscanf(got->c_str(), "The mouse was clicked at: x=%d y=%d", &x, &y) ==
                           2 &&
                       (p = x_.placement(*w)) && p->window.x == kX - x && p->window.y == kY - y;
            },
            kWait);
        if (!settled || !p) {
            ADD_FAILURE() << "no echo where the window is";
            return std::nullopt;
        }
        EXPECT_EQ((Point{p->window.width, p->window.height}),
                  (Point{latime_fereastra, inaltime_fereastra}));
        return std::pair{*w, *p};
    }

    // A press at (x, y) of the window whose drawing area is at `at`, echoed once as that point.
    void press_in(Point at, int x, int y) {
        x_.click(at.first + x, at.second + y);
        const auto got = game_->line(kWait);
        ASSERT_TRUE(got) << "no echo for the press at " << x << "," << y;
        EXPECT_EQ(*got, echo(x, y)) << "echoed again, or elsewhere";
    }
};

// openbox frames each window, puts the frame where the window asks to be, and grabs the first
// button for its click-to-focus: under that grab SDL 3 took each press twice, and it moved the
// window up by its title bar, which was left above the screen. SDL 2 leaves the frame where the
// window asked by itself: for the frame, this test fails over SDL 3 alone (see E2ePaperFrames).
class E2eOpenbox : public E2eManaged {
  protected:
    void SetUp() override {
        E2e::SetUp();
        // Through Wine every test has openbox already (E2e::SetUp).
        if (!e2e::under_wine()) {
            ASSERT_TRUE(wm_.start(x_.display_name())) << wm_.error();
        }
    }

    void TearDown() override {
        E2e::TearDown();
        if (HasFailure()) std::fprintf(stderr, "openbox's log:\n%s\n", wm_.log().c_str());
    }

    // The game window other than `other` once it has its place (placed_window), which is framed
    // at the screen's top left, the title bar on the screen. Returns the window and where its
    // drawing area is.
    std::optional<std::pair<e2e::WindowId, Point>> framed_window(e2e::WindowId other) {
        const auto placed = placed_window(other);
        if (!placed) return std::nullopt;
        const auto& p = placed->second;
        if (e2e::under_wine()) { // within Windows' own frame at the corner (expect_in_place)
            EXPECT_TRUE(p.frame.x >= 0 && p.frame.y >= 0) << "the frame is off the screen";
        } else {
            EXPECT_EQ((Point{p.frame.x, p.frame.y}), (Point{0, 0})) << "the frame is elsewhere";
        }
        EXPECT_GT(p.window.y, p.frame.y) << "no title bar above the window";
        return std::pair{placed->first, Point{p.window.x, p.window.y}};
    }
};

TEST_F(E2eOpenbox, AGamePlaysWithOneEchoAPressInAFrameOnTheScreen) {
    game_ = std::make_unique<e2e::Game>();
    ASSERT_TRUE(game_->start(x_.display_name(), e2e::Game::Launch{})) << game_->error();
    const auto menu = framed_window(0);
    ASSERT_TRUE(menu);
    ASSERT_NO_FATAL_FAILURE(press_in(menu->second, 480, 467)); // "Doi jucatori"
    const auto game = framed_window(menu->first);
    ASSERT_TRUE(game);
    for (int s : {1, 4, 2, 5, 3}) {
        const auto [x, y] = point_of(s);
        ASSERT_NO_FATAL_FAILURE(press_in(game->second, x, y));
    }
    x_.close(game->first);
    EXPECT_EQ(game_->wait_exit(kWait), 0);
    EXPECT_EQ(game_->rest(), std::vector<std::string>{}) << "a press was echoed twice";
}

// ---- Under a window manager of the test's own ----------------------------------------------

// SDL 3 reads the frame's sides as it shows a window, and moves the window so that its drawing
// area, not its frame, is where it asked to be: the kit then asks the window manager to put the
// frame there, if it lists that message. One that does not list it would not heed it, and the
// kit would wait for nothing. Under SDL 2 the frame is where the window asked from the start,
// and nothing is asked: there neither test can fail, and they fail for the frame over SDL 3
// alone. KitOnX11.AWindowShownWithItsFrameAboveTheScreenHasTheFramePutWhereItAsked leaves a
// window where SDL 3 does, and fails on SDL 2 too.
class E2ePaperFrames : public E2eManaged {
  protected:
    void TearDown() override {
        E2e::TearDown();
        if (HasFailure()) {
            const auto messages = wm_.messages();
            for (const auto& m : messages.value_or(std::vector<e2e::PaperFrames::Message>{}))
                std::fprintf(stderr, "to the root: %s for 0x%lx\n", m.type.c_str(), m.window);
        }
    }

    // The menu, "Doi jucatori" pressed, and the game window; both at their places on the screen.
    void open_both() {
        game_ = std::make_unique<e2e::Game>();
        ASSERT_TRUE(game_->start(x_.display_name(), e2e::Game::Launch{})) << game_->error();
        ASSERT_TRUE(placed_menu_ = placed_window(0));
        ASSERT_NO_FATAL_FAILURE(press_in(corner(*placed_menu_), 480, 467));
        ASSERT_TRUE(placed_game_ = placed_window(placed_menu_->first));
        // The window manager had them both to show.
        EXPECT_EQ(wm_.managed(),
                  (std::vector<e2e::WindowId>{placed_menu_->first, placed_game_->first}));
    }

    // Where a window's drawing area is on the screen.
    static Point corner(const std::pair<e2e::WindowId, e2e::XServer::Placement>& placed) {
        return {placed.second.window.x, placed.second.window.y};
    }

    void close_game() {
        x_.close(placed_game_->first);
        EXPECT_EQ(game_->wait_exit(kWait), 0);
        EXPECT_EQ(game_->rest(), std::vector<std::string>{});
    }

    e2e::PaperFrames wm_;
    std::optional<std::pair<e2e::WindowId, e2e::XServer::Placement>> placed_menu_, placed_game_;
};

TEST_F(E2ePaperFrames, AWindowManagerThatDoesNotListTheMoveIsNotAskedForIt) {
    ASSERT_TRUE(wm_.start(x_.display_name(), {.moves = false})) << wm_.error();
    ASSERT_NO_FATAL_FAILURE(open_both());
    // Each window has taken a press, after whatever it asked of the window manager.
    const auto messages = wm_.messages();
    ASSERT_TRUE(messages) << "the window manager did not catch up";
    for (const auto& m : *messages)
        EXPECT_NE(m.type, "_NET_MOVERESIZE_WINDOW") << "asked to move 0x" << std::hex << m.window;
    close_game();
}

TEST_F(E2ePaperFrames, AWindowManagerThatListsTheMovePutsEachFrameWhereTheWindowAsked) {
    ASSERT_TRUE(wm_.start(x_.display_name(), {.moves = true})) << wm_.error();
    ASSERT_NO_FATAL_FAILURE(open_both());
    // Both ask for the screen's top left corner.
    constexpr Point kInFrame{e2e::PaperFrames::kLeft, e2e::PaperFrames::kTop};
    EXPECT_EQ(corner(*placed_menu_), kInFrame) << "the menu";
    EXPECT_EQ(corner(*placed_game_), kInFrame) << "the game";
    close_game();
}

// ---- Wine's own crashes ---------------------------------------------------------------------

// Wine itself crashes now and then, in its own modules (its backtrace shows it): where that alone
// failed the tests run, they are run again, once, the log saying so, and that run's outcome is
// the outcome. A crash in the program's code fails for good.
class RunAgainWhereWineCrashed : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest& run) override {
        constexpr const char* again = "XSI0_WINE_RUN_AGAIN";
        if (!run.Failed() || run.failed_test_count() != tests_where_wine_crashed ||
            std::getenv(again))
            return;
        std::ifstream in("/proc/self/cmdline");
        std::vector<std::string> words;
        for (std::string word; std::getline(in, word, '\0');)
            words.push_back(word);
        std::vector<char*> argv;
        for (auto& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        std::printf("Wine crashed in its own code, not the program's: the test runs again, once\n");
        std::fflush(stdout);
        ::setenv(again, "1", 1);
        ::execv("/proc/self/exe", argv.data());
        std::printf("it could not be run again: %s\n", std::strerror(errno));
    }
};

const bool run_again_where_wine_crashed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new RunAgainWhereWineCrashed);
    return true;
}();

} // namespace
