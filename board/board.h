#pragma once

// The one game of a run: the board, whose turn it is and the mode chosen in the menu.
// Nothing here is ever reset; a run plays exactly one game.

// [row][column] from the top left: 0 empty, 1 player 1 (X), 2 player 2 (circle).
extern int matrice[3][3];
// The player whose mark the next move places: 1 or 2.
extern int turn;
// -1 until the menu has answered, 0 two players, 1 player 1 against the computer.
extern int mod;

// Square number (1..9, row by row from the top left) of a game-window point inside the grid.
int returneaza_nr_patrat(int x, int y);

// Plays square `optiune` for the player in `turn`. A taken square changes nothing;
// a number outside 1..9 prints "eroare" and changes nothing.
void miscare(int optiune);

// 0 the game goes on, 1 or 2 that player completed a line, 3 draw.
int verifica_castigator();
