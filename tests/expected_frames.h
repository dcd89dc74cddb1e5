#pragma once

// What the game's windows should show, drawn with the kit in this process, on SDL's offscreen
// driver, from the layout the game promises (grid, marks, status text): for the end-to-end tests,
// and written out by write_frame for the browser's tests, whose canvas the same code draws.

#include "geometry.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace frames {

// A window's pixels as 0xRRGGBB, row by row.
using Pixels = std::vector<std::uint32_t>;

// What `draw` leaves on a fresh window of the game's size.
Pixels drawn(const std::function<void()>& draw);

// The game window: the grid, the marks of `board` (one of "XO." per square, row by row) and,
// unless null, a status text at x on the status line.
Pixels game_frame(const std::string& board, const char* status, int x = mesaj_stinga);

// The menu window, with the menu picture or, without it, black.
Pixels menu_frame(bool picture);

} // namespace frames
