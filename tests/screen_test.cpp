// Drawing of the board and the status line, read back from the kit's offscreen canvas.

#include "board.h"
#include "geometry.h"
#include "graphics.h"
#include "hooks/hooks.h"
#include "screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Points = std::set<std::pair<int, int>>;

// The 24 rows of text of the status line.
constexpr int kLineEnd = mesaj_sus + 24;

// Both row bounds are inclusive, and the defaults cover the whole canvas. A pixel of any non-zero
// colour counts, so callers learn where something was drawn but not its colour.
Points lit(int y0 = 0, int y1 = inaltime_fereastra - 1) {
    Points p;
    const auto px = kit_hooks::pixels();
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < latime_fereastra; ++x)
            if (px[y * latime_fereastra + x]) p.insert({x, y});
    return p;
}

std::vector<std::uint32_t> status_line() {
    // The canvas is row-major, so row y starts at y * latime_fereastra and whole rows form one
    // contiguous slice. kLineEnd is exclusive.
    auto px = kit_hooks::pixels();
    return {px.begin() + mesaj_sus * latime_fereastra, px.begin() + kLineEnd * latime_fereastra};
}

// The status line as the kit writes `text` at x in the turn message's style.
std::vector<std::uint32_t> status_line_of(const char* text, int x) {
    // The reference text gets a window of its own, closed before returning. Callers compare it
    // with status_line() in one EXPECT_EQ, whose arguments may be evaluated in either order, so
    // the fixture's window must be the one read again afterwards.
    initwindow(latime_fereastra, inaltime_fereastra);
    settextstyle(8, 0, 3);
    outtextxy(x, mesaj_sus, text);
    auto line = status_line();
    closegraph(CURRENT_WINDOW);
    return line;
}

class Screen : public ::testing::Test {
  protected:
    void SetUp() override {
        // The board, turn and mode are globals that outlive each fixture object, so a test would
        // otherwise start from the previous one's position.
        for (auto& rindul : matrice)
            for (int& c : rindul)
                c = 0;
        turn = 1;
        mod = 0;
        initwindow(latime_fereastra, inaltime_fereastra, "Windows BGI", 0, 0, false, true);
    }
    void TearDown() override { closegraph(ALL_WINDOWS); }
};

TEST_F(Screen, AnEmptyBoardIsAThreeByThreeGridOf450Pixels) {
    afiseaza_tabla();
    Points expected;
    // Four lines each way, with t running to 3 * latura inclusive so the far corners belong to the
    // grid. The set merges the crossings, and comparing whole sets also catches stray pixels.
    for (int k = 0; k < 4; ++k)
        for (int t = 0; t <= 3 * latura; ++t) {
            expected.insert({grila_stinga + latura * k, grila_sus + t});
            expected.insert({grila_stinga + t, grila_sus + latura * k});
        }
    EXPECT_EQ(lit(), expected);
}

// The centre of cell [i][j].
std::pair<int, int> centre(int i, int j) {
    // The column j moves x and the row i moves y: centre(1, 0) is half a cell right of the grid's
    // left edge and one and a half cells below its top.
    return {grila_stinga + latura * j + latura / 2, grila_sus + latura * i + latura / 2};
}

// The four points of a circle about (x, y) that lie level and plumb with its centre.
std::vector<std::pair<int, int>> circle_points(std::pair<int, int> c) {
    const auto [x, y] = c;
    return {{x + raza_0, y}, {x - raza_0, y}, {x, y - raza_0}, {x, y + raza_0}};
}

TEST_F(Screen, MarksLandOnTheirCellsAndAnUnchangedRedrawChangesNoPixel) {
    matrice[2][2] = 1;
    matrice[1][0] = 2;
    afiseaza_tabla();
    const Points p = lit();
    // The X of the bottom right cell: its end points, margine_x inside the cell, and its crossing.
    const int a = grila_stinga + 2 * latura + margine_x, b = grila_stinga + 3 * latura - margine_x;
    const int c = grila_sus + 2 * latura + margine_x, d = grila_sus + 3 * latura - margine_x;
    for (auto pt : {std::pair{a, c}, {b, d}, {a, d}, {b, c}, centre(2, 2)})
        EXPECT_TRUE(p.count(pt)) << pt.first << "," << pt.second;
    // One pixel diagonally outside the top left end must be dark, or the stroke overshoots its
    // margin.
    EXPECT_FALSE(p.count({a - 1, c - 1}));
    // The circle of row 1, column 0: an outline.
    for (auto pt : circle_points(centre(1, 0)))
        EXPECT_TRUE(p.count(pt)) << pt.first << "," << pt.second;
    EXPECT_FALSE(p.count(centre(1, 0)));
    EXPECT_FALSE(p.count(centre(0, 1))) << "an empty cell stays empty";

    scrie_turn();
    const auto before = kit_hooks::pixels();
    afiseaza_tabla();
    scrie_turn();
    EXPECT_EQ(kit_hooks::pixels(), before);

    // The bottom right circle too.
    matrice[2][2] = 2;
    // The cell held an X until now; a new window keeps that earlier mark out of the picture.
    closegraph();
    initwindow(latime_fereastra, inaltime_fereastra);
    afiseaza_tabla();
    for (auto pt : circle_points(centre(2, 2)))
        EXPECT_EQ(kit_hooks::pixel(pt.first, pt.second), 0xFFFFFFu);
}

TEST_F(Screen, TheTurnMessageNamesThePlayerOnTurn) {
    scrie_turn();
    EXPECT_EQ(status_line(), status_line_of("Este randul jucatorului 1", mesaj_stinga));
    turn = 2;
    scrie_turn();
    EXPECT_EQ(status_line(), status_line_of("Este randul jucatorului 2", mesaj_stinga));
}

TEST_F(Screen, EachOutcomeIsWrittenAloneOnABlankedLine) {
    const struct {
        int castigator, mod;
        const char* text;
        int x;
    } cazuri[] = {
        {1, 0, "Jucatorul 1 a castigat", mesaj_stinga},
        {1, 1, "Jucatorul 1 a castigat", mesaj_stinga},
        {2, 0, "Jucatorul 2 a castigat", mesaj_stinga},
        {2, 1, "Computerul a castigat", mesaj_stinga},
        {3, 0, "Remiza", remiza_stinga},
        {3, 1, "Remiza", remiza_stinga},
    };
    // A new window per case keeps one outcome's text from reaching the next. The turn message is
    // written and erased first, so any remnant of it would break the match with the reference
    // line.
    for (const auto& c : cazuri) {
        closegraph();
        initwindow(latime_fereastra, inaltime_fereastra);
        mod = c.mod;
        turn = 2;
        scrie_turn();
        sterge_textul();
        scrie_castigator(c.castigator);
        EXPECT_EQ(status_line(), status_line_of(c.text, c.x)) << c.text << ", mode " << c.mod;
        EXPECT_EQ(lit(0, mesaj_sus - 1).size() + lit(kLineEnd).size(), 0u)
            << "nothing outside the line";
    }
}

TEST_F(Screen, AnOutcomeOfZeroWritesNothing) {
    // With text already on the line, a call that merely blanked it would be noticed too; on an
    // empty canvas it would pass unseen.
    scrie_turn();
    const auto before = kit_hooks::pixels();
    scrie_castigator(0);
    EXPECT_EQ(kit_hooks::pixels(), before);
}

} // namespace
