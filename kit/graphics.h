#pragma once

// The graphics kit: BGI-style windows, drawing, text, pictures, mouse and keys over SDL2.
//
// Every window has its own pixel canvas, 0xAARRGGBB, black when opened, drawn on in white with
// solid one-pixel lines. Drawing calls show on screen without any refresh call: at the latest
// when the program next asks for input, and at most one display frame later while it keeps
// drawing. Drawing what is already there changes nothing and costs no screen update.
//
// Programs are free to poll in a tight loop. The kit notes each call that finds nothing to do
// (no input to report, no pixel changed) by its operation and arguments; when such a call comes
// round again with nothing done in between, a whole pass of the loop was idle, and that call
// waits for input before it answers, until the wall clock's second turns at the latest. Any
// input ends the wait at once, and input or a changed pixel starts the count afresh. So a loop
// that only polls and redraws the same picture sleeps, waking once a second; a loop that goes
// by time() in whole seconds sees each new second at once, one that goes by a finer clock moves
// on once a second, and a loop that calls the same thing twice in one pass waits twice per pass.

// ---- Windows -------------------------------------------------------------------------------
// Opens a window with a drawing area of exactly width x height at (left, top) on the screen and
// makes it the current one; returns its number. The kit has no double buffering: `dbflag` is
// accepted and ignored. With `closeflag`, the window's close control ends the program with exit
// status 0, and so does another program destroying the window. If no window can be opened, or
// it cannot be shown, or it is over 16384 pixels on a side, the program says why in one line on
// standard error and exits with 1; so it does if the display is lost later. A window resized
// from outside shows the part of the drawing area that fits. On a desktop scaled for a HiDPI
// screen the window is shown larger, and the program still sees every coordinate as at scale 1.
// README.md tells how windows fit each desktop, and what the first one does to the process.
int initwindow(int width, int height, const char* title = "Windows BGI", int left = 0, int top = 0,
               bool dbflag = false, bool closeflag = true);
constexpr int CURRENT_WINDOW = -1;
constexpr int ALL_WINDOWS = -2;
// Closes one window by number, the current one, or all of them; input left in them is dropped.
void closegraph(int wid = ALL_WINDOWS);

// ---- Drawing, in the current window ------------------------------------------------------
void line(int x1, int y1, int x2, int y2);                // both end points included
void rectangle(int left, int top, int right, int bottom); // closed outline through the corners
void circle(int x, int y, int radius);                    // midpoint circle outline

// ---- Text ----------------------------------------------------------------------------------
// Every font number is the same fixed-pitch face (Liberation Mono 2, metric twin of Courier New);
// `charsize` 1..10 gives cells of round(14 * charsize / 3) x (8 * charsize) pixels, so size 3
// is 14 x 24. Text always runs horizontally: `direction` is kept but not used.
void settextstyle(int font, int direction, int charsize);
// Writes `text` with the top left of its first cell at (x, y). Each cell is painted black
// behind its white glyph, so writing spaces erases text.
void outtextxy(int x, int y, const char* text);

// ---- Pictures ------------------------------------------------------------------------------
// Draws a JPEG, PNG or BMP file, looked up from the working directory, scaled to fill the
// rectangle with both corners included; a JPEG cut short or damaged shows as far as it can be
// made out, as in an image viewer. A missing, unreadable, special, oversized (over 64 MiB or 50
// megapixels, or needing more memory to decode than the kit allows) or undecodable file draws
// nothing and reports nothing; with XSI0_DEBUG=1 in the environment, one line on standard error
// names the file and the reason. README.md tells what a large picture may cost.
void readimagefile(const char* filename, int left, int top, int right, int bottom);

// ---- Mouse, in the current window ----------------------------------------------------------
constexpr int WM_MOUSEMOVE = 512;
constexpr int WM_LBUTTONDOWN = 513;
constexpr int WM_LBUTTONUP = 514;
constexpr int WM_RBUTTONDOWN = 516;
constexpr int WM_RBUTTONUP = 517;
constexpr int WM_MBUTTONDOWN = 519;
constexpr int WM_MBUTTONUP = 520;
// True while an event of this kind is pending. One is kept per kind: a new one replaces it.
// A window takes no part of a double-click begun in another window: when a window closes on the
// first press and a new one opens under the pointer, the second press (and its release) is not
// taken, though it moves the pointer; a press after it is.
bool ismouseclick(int kind);
void clearmouseclick(int kind); // consumes the pending event of this kind
// Pointer position of the most recent mouse event of any kind in the window, as of the last call
// that looked for input (ismouseclick, getch, or a wait): the two answer for the same moment.
int mousex();
int mousey();

// ---- Keyboard, in the current window -------------------------------------------------------
// Shows what was drawn, then returns the oldest key typed and not yet taken, waiting for one if
// there is none: the character the key typed (Shift+a gives 'A'), or 0 for keys that type
// nothing in ASCII. Shift, Ctrl, Alt, Super, AltGr and the lock keys pressed alone are no keys.
int getch();
