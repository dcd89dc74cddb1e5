#pragma once

// Left mouse presses in the current window, echoed on standard output, and the start menu.

// Consumes the pending left press, if any, and stores the pointer position in x and y; in every
// case writes "The mouse was clicked at: x=.. y=.." with the values x and y then hold.
void obtine_coordonate(int& x, int& y);

// The menu choice at a window point: 0 two players, 1 against the computer, -1 neither.
int regiune_meniu(int x, int y);

// Shows the menu picture (background.jpg from the working directory, else the copy installed
// with the game, else none over black) and waits for a press on one of its two choices:
// 0 two players, 1 against the computer.
int afisare_meniu();
