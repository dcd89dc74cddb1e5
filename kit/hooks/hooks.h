#pragma once

// Test hooks into the kit: input as if from the window system, and the current window's pixels.
// Used by tests only; the program never includes this.

#include <cstdint>
#include <vector>

namespace kit_hooks {

// Queued for the current window, and taken by the next kit call that reads input.
// A press and its place in a click: 1 for a single press, 2 for a double-click's second...
void press(int x, int y, int button = 1, int clicks = 1); // 1 left, 2 middle, 3 right
void release(int x, int y, int button = 1);
void motion(int x, int y);
void key(int sym);                  // a key going down, by its SDL key code
// What a key typed, as the window system says it: right after the key, or alone from an input
// method. Taken at once, after what is queued.
void text(const char* typed);
void editing(const char* composed); // an input method's text being composed, not yet typed
void close_window();                // as the window's close control does
void resize(int width, int height); // as a window manager does, from outside

std::uint32_t pixel(int x, int y);   // 0xRRGGBB of the current window
std::vector<std::uint32_t> pixels(); // all of them, row by row, 0xRRGGBB
int width();
int height();
std::uint64_t presents();                 // how often the current window was updated on screen
std::uint32_t screen_pixel(int x, int y); // 0xRRGGBB as last sent to the window system

// Whether quiet calls may wait for input; off to time the calls themselves.
void idle_waits(bool on);
std::uint64_t waits(); // idle waits so far
long long waited_in(); // the second of time() the latest idle wait began in

} // namespace kit_hooks
