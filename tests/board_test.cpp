#include "board.h"
#include "geometry.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Lays out a board from nine characters row by row: 'X' player 1, 'O' player 2, '.' empty.
void aseaza(const std::string& celule) {
    for (int i = 0; i < 9; ++i) {
        char c = celule[i];
        matrice[i / 3][i % 3] = c == 'X' ? 1 : c == 'O' ? 2 : 0;
    }
}

std::string tabla() {
    std::string s;
    for (auto& rindul : matrice)
        for (int c : rindul)
            s += c == 1 ? 'X' : c == 2 ? 'O' : '.';
    return s;
}

// The board's state as the program starts, taken before any test runs: the globals are
// constant-initialised, so they hold their first values before this is.
struct Stare {
    std::string tabla;
    int turn, mod;
};
const Stare la_pornire{tabla(), turn, mod};

// The game never resets its state; the tests do, so they pass in any order.
class Board : public ::testing::Test {
  protected:
    void SetUp() override {
        aseaza(la_pornire.tabla);
        turn = la_pornire.turn;
        mod = la_pornire.mod;
    }
};

struct Judged {
    const char* celule;
    int rezultat;
};

TEST_F(Board, JudgesEveryLineForBothPlayersInItsFixedOrder) {
    // clang-format off
    const Judged cazuri[] = {
        {".........", 0},
        {"XO.XO....", 0}, // four marks
        {"XX.OO.X..", 0}, // five marks, no line
        // each of the eight lines, for X and for O
        {"XXXOO.O..", 1}, {"OOOXX.X.X", 2},
        {"OO.XXX...", 1}, {"XX.OOO.X.", 2},
        {"OO....XXX", 1}, {"X.X...OOO", 2},
        {"XO.XO.X..", 1}, {"OX.OX.O.X", 2},
        {"OX..X.OX.", 1}, {"XO..O.XOX", 2},
        {"O.X.OX..X", 1}, {"X.OX.O..O", 2},
        {"XO..XO..X", 1}, {"OX..OX.XO", 2},
        {"O.X.X.XO.", 1}, {"X.OXO.O..", 2},
        // impossible in play: both marks complete a line; the earlier line wins
        {"OOO...XXX", 2}, {"XXX...OOO", 1}, {"O.XO.XO.X", 2}, {"X.OX.OX.O", 1},
        // full boards: the last mark completing a line is a win, not a draw
        {"XOXOXOOXX", 1}, {"XXOXOOOXX", 2},
        {"XOXXOOOXX", 3}, {"XXOOOXXOX", 3},
    };
    // clang-format on
    for (const auto& c : cazuri) {
        aseaza(c.celule);
        EXPECT_EQ(verifica_castigator(), c.rezultat) << c.celule;
        EXPECT_EQ(tabla(), c.celule) << "judging must not change the board";
    }
}

// The tests below take the layout from its header; this one pins the header itself, so a
// changed number shows here rather than moving the whole game along with its tests.
TEST(Layout, IsWhereThePlayersFindIt) {
    const struct {
        const char* nume;
        int valoare, asteptat;
        // clang-format off
    } cazuri[] = {
        {"latime_fereastra", latime_fereastra, 1000}, {"inaltime_fereastra", inaltime_fereastra, 1000},
        {"grila_stinga", grila_stinga, 275},          {"grila_sus", grila_sus, 50},
        {"latura", latura, 150},                      {"grila_dreapta", grila_dreapta, 725},
        {"grila_jos", grila_jos, 500},                {"margine_x", margine_x, 10},
        {"raza_0", raza_0, 70},                       {"mesaj_stinga", mesaj_stinga, 320},
        {"mesaj_sus", mesaj_sus, 550},                {"remiza_stinga", remiza_stinga, 460},
        {"imagine_dreapta", imagine_dreapta, 1000},   {"imagine_jos", imagine_jos, 800},
        {"alegeri_stinga", alegeri_stinga, 240},      {"doi_jucatori_dreapta", doi_jucatori_dreapta, 720},
        {"doi_jucatori_sus", doi_jucatori_sus, 420},  {"doi_jucatori_jos", doi_jucatori_jos, 515},
        {"calculator_dreapta", calculator_dreapta, 719}, {"calculator_sus", calculator_sus, 560},
        {"calculator_jos", calculator_jos, 660},
    };
    // clang-format on
    for (const auto& c : cazuri)
        EXPECT_EQ(c.valoare, c.asteptat) << c.nume;
}

TEST(Square, PointsMapToSquaresWithBordersGoingRightAndDown) {
    // The grid's first and last pixels, and the pixels either side of the borders between cells.
    constexpr int x0 = grila_stinga, y0 = grila_sus, l = latura;
    const struct {
        int x, y, patrat;
        // clang-format off
    } cazuri[] = {
        {x0, y0, 1},                 {x0 + 3 * l - 1, y0 + 3 * l - 1, 9}, {x0 + l, y0, 2},
        {x0 + l - 1, y0 + l - 1, 1}, {x0 + l + l / 2, y0 + l + l / 2, 5}, {x0 + l - 1, y0 + l, 4},
        {x0 + 2 * l, y0, 3},         {x0 + 2 * l - 1, y0 + 2 * l - 1, 5}, {x0, y0 + 2 * l, 7},
        {x0 + 3 * l - 1, y0, 3},
    };
    // clang-format on
    for (const auto& c : cazuri)
        EXPECT_EQ(returneaza_nr_patrat(c.x, c.y), c.patrat) << c.x << "," << c.y;
}

TEST_F(Board, MovesAlternateAndATakenSquareChangesNothing) {
    testing::internal::CaptureStdout();
    miscare(5);
    EXPECT_EQ(tabla(), "....X....");
    EXPECT_EQ(turn, 2);

    miscare(5);
    EXPECT_EQ(tabla(), "....X....");
    EXPECT_EQ(turn, 2) << "a move on a taken square keeps the same player on turn";

    miscare(1);
    miscare(9);
    EXPECT_EQ(tabla(), "O...X...X");
    EXPECT_EQ(turn, 2);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "taken squares are silent";
}

TEST_F(Board, SquareNumbersOutsideOneToNineSayEroareAndChangeNothing) {
    aseaza("X...O....");
    for (int optiune : {0, 10, -1}) {
        testing::internal::CaptureStdout();
        miscare(optiune);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "eroare") << optiune;
        EXPECT_EQ(tabla(), "X...O....");
        EXPECT_EQ(turn, 1);
    }
}

TEST(Start, AGameStartsEmptyWithPlayerOneOnTurnAndNoMode) {
    EXPECT_EQ(la_pornire.tabla, ".........");
    EXPECT_EQ(la_pornire.turn, 1);
    EXPECT_EQ(la_pornire.mod, -1);
}

} // namespace
