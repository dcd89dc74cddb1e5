#pragma once

// Drawing of the game into the current window: the grid, the marks and the status line.

void afiseaza_tabla();                 // the nine cell outlines and every mark of `matrice`
void deseneaza_x(int y, int x);        // an X in the cell of row y, column x
void deseneaza_0(int y, int x);        // a circle in the cell of row y, column x
void scrie_turn();                     // "Este randul jucatorului N" for the player in `turn`
void sterge_textul();                  // blanks the status line
void scrie_castigator(int castigator); // the outcome message for an outcome code
