#pragma once

// Where the game shows everything and takes every press, in pixels of a window's drawing area
// from its top left corner. The game, its tests, its benchmarks and its scripts read the layout
// from here alone (the scripts take the plain `= number;` lines, so keep those one to a line).

// Both windows, the menu's and the game's.
constexpr int latime_fereastra = 1000;
constexpr int inaltime_fereastra = 1000;

// The grid: cell [i][j] has its top left corner at (grila_stinga + latura * j,
// grila_sus + latura * i) and its bottom right one `latura` further on; neighbouring cells share
// their border lines.
constexpr int grila_stinga = 275;
constexpr int grila_sus = 50;
constexpr int latura = 150;
// The grid's right and bottom outlines: the first columns and rows past the board, where a press
// plays nothing.
constexpr int grila_dreapta = grila_stinga + 3 * latura;
constexpr int grila_jos = grila_sus + 3 * latura;

// The marks: an X's two lines stop this far inside their cell's borders; a circle has this
// radius about its cell's centre.
constexpr int margine_x = 10;
constexpr int raza_0 = 70;

// The status line: the top of its text row and where a message starts; the draw message starts
// further right.
constexpr int mesaj_stinga = 320;
constexpr int mesaj_sus = 550;
constexpr int remiza_stinga = 460;

// The menu picture is drawn scaled into (0, 0) to (imagine_dreapta, imagine_jos), both corners
// included; the rest of the window stays black.
constexpr int imagine_dreapta = 1000;
constexpr int imagine_jos = 800;

// The menu's two choices, both bounds included: two players above, against the computer below.
// They share their left edge; the lower one ends a pixel short of the upper one on the right.
constexpr int alegeri_stinga = 240;
constexpr int doi_jucatori_dreapta = 720;
constexpr int doi_jucatori_sus = 420;
constexpr int doi_jucatori_jos = 515;
constexpr int calculator_dreapta = 719;
constexpr int calculator_sus = 560;
constexpr int calculator_jos = 660;
