// Drawing of the board and the status line, read back from the kit's offscreen canvas.

#include "board.h"
#include "graphics.h"
#include "kit_test.h"
#include "screen.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Points = std::set<std::pair<int, int>>;

Points lit(int y0 = 0, int y1 = 999) {
    Points p;
    const auto px = kit_test::pixels();
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < 1000; ++x)
            if (px[y * 1000 + x]) p.insert({x, y});
    return p;
}

// The status line as the kit writes `text` at (x, 550) in the turn message's style.
std::vector<std::uint32_t> status_line_of(const char* text, int x) {
    initwindow(1000, 1000);
    settextstyle(8, 0, 3);
    outtextxy(x, 550, text);
    auto px = kit_test::pixels();
    closegraph(CURRENT_WINDOW);
    return {px.begin() + 550 * 1000, px.begin() + 574 * 1000};
}

std::vector<std::uint32_t> status_line() {
    auto px = kit_test::pixels();
    return {px.begin() + 550 * 1000, px.begin() + 574 * 1000};
}

class Screen : public ::testing::Test {
  protected:
    void SetUp() override {
        for (auto& rindul : matrice)
            for (int& c : rindul)
                c = 0;
        turn = 1;
        mod = 0;
        initwindow(1000, 1000, "Windows BGI", 0, 0, false, true);
    }
    void TearDown() override { closegraph(ALL_WINDOWS); }
};

TEST_F(Screen, AnEmptyBoardIsAThreeByThreeGridOf450Pixels) {
    afiseaza_tabla();
    Points expected;
    for (int k = 0; k < 4; ++k)
        for (int t = 0; t <= 450; ++t) {
            expected.insert({275 + 150 * k, 50 + t});
            expected.insert({275 + t, 50 + 150 * k});
        }
    EXPECT_EQ(lit(), expected);
}

TEST_F(Screen, MarksLandOnTheirCellsAndAnUnchangedRedrawChangesNoPixel) {
    matrice[2][2] = 1;
    matrice[1][0] = 2;
    afiseaza_tabla();
    const Points p = lit();
    // The X of the bottom right cell, end points and crossing.
    for (auto pt : {std::pair{585, 360}, {715, 490}, {585, 490}, {715, 360}, {650, 425}})
        EXPECT_TRUE(p.count(pt)) << pt.first << "," << pt.second;
    EXPECT_FALSE(p.count({584, 359}));
    // The circle of row 1, column 0, centred at (350, 275).
    for (auto pt : {std::pair{420, 275}, {280, 275}, {350, 205}, {350, 345}})
        EXPECT_TRUE(p.count(pt)) << pt.first << "," << pt.second;
    EXPECT_FALSE(p.count({350, 275}));
    EXPECT_FALSE(p.count({500, 125})) << "an empty cell stays empty";

    scrie_turn();
    const auto before = kit_test::pixels();
    afiseaza_tabla();
    scrie_turn();
    EXPECT_EQ(kit_test::pixels(), before);

    // The bottom right circle too, centred at (650, 425).
    matrice[2][2] = 2;
    closegraph();
    initwindow(1000, 1000);
    afiseaza_tabla();
    for (auto pt : {std::pair{720, 425}, {580, 425}, {650, 355}, {650, 495}})
        EXPECT_EQ(kit_test::pixel(pt.first, pt.second), 0xFFFFFFu);
}

TEST_F(Screen, TheTurnMessageNamesThePlayerOnTurn) {
    scrie_turn();
    EXPECT_EQ(status_line(), status_line_of("Este randul jucatorului 1", 320));
    turn = 2;
    scrie_turn();
    EXPECT_EQ(status_line(), status_line_of("Este randul jucatorului 2", 320));
}

TEST_F(Screen, EachOutcomeIsWrittenAloneOnABlankedLine) {
    const struct {
        int castigator, mod;
        const char* text;
        int x;
    } cazuri[] = {
        {1, 0, "Jucatorul 1 a castigat", 320},
        {1, 1, "Jucatorul 1 a castigat", 320},
        {2, 0, "Jucatorul 2 a castigat", 320},
        {2, 1, "Computerul a castigat", 320},
        {3, 0, "Remiza", 460},
        {3, 1, "Remiza", 460},
    };
    for (const auto& c : cazuri) {
        closegraph();
        initwindow(1000, 1000);
        mod = c.mod;
        turn = 2;
        scrie_turn();
        sterge_textul();
        scrie_castigator(c.castigator);
        EXPECT_EQ(status_line(), status_line_of(c.text, c.x)) << c.text << ", mode " << c.mod;
        EXPECT_EQ(lit(0, 549).size() + lit(574, 999).size(), 0u) << "nothing outside the line";
    }
}

TEST_F(Screen, AnOutcomeOfZeroWritesNothing) {
    scrie_turn();
    const auto before = kit_test::pixels();
    scrie_castigator(0);
    EXPECT_EQ(kit_test::pixels(), before);
}

} // namespace
