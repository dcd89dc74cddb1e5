#pragma once

// How the kit fits in with the desktop it runs on, one concern a file; not part of the public API.

#include <SDL.h>

#include <string>

struct _XDisplay;

namespace kit {

// ---- display.cpp: which display to open, and SDL's video as the kit uses it --------------------
// Starts SDL's video with the kit's settings on the displays the environment names, or ends the
// program with a line saying which display could not be opened. Returns the name of SDL's driver.
std::string open_video();
// The one line for a window that cannot be opened or shown ("initwindow: what: why"), and
// exit status 1.
[[noreturn]] void window_failed(const char* what, const std::string& why);
// One line on standard error and exit status 1, with nothing else run on the way.
[[noreturn]] void display_lost();

// ---- window.cpp: the kit's windows --------------------------------------------------------------
// Destroys a window, first releasing what SDL would leave behind of its title bar; an X window
// destroyed by another program is left to SDL.
void destroy_window(SDL_Window* w);

// ---- wayland.cpp: title bars drawn by the program (libdecor) ----------------------------------
// Whether SDL of version `v` keeps a libdecor window's frame when the window is hidden, and then
// never releases it.
bool sdl_keeps_hidden_frame(const SDL_version& v);
// Hides the window and releases its frame where SDL is one of those, the window is on Wayland and
// its toplevel is libdecor's; anything else is left as it is.
void release_kept_frame(SDL_Window* w);

// ---- x11.cpp: displays and windows that go away from under the program --------------------------
// On X11, once SDL has opened the display: a lost connection ends the program through
// display_lost(), and errors about the kit's windows are taken as those windows being gone.
void watch_x_errors();
void watch_x_window(unsigned long id);  // one of the kit's windows, by its X id
void forget_x_window(unsigned long id); // one the kit destroyed itself: its end is no news
// A raw window-system event, as SDL passes it on: on X11, one of those windows' DestroyNotify.
void note_raw_event(const SDL_SysWMmsg& msg);
// Whether the X window `id` was destroyed by someone else; it can take no more requests.
bool window_gone(unsigned long id);
bool any_window_gone();

// ---- scale.cpp: the desktop's scale ---------------------------------------------------------
// The whole-number scale asked for by XSI0_SCALE (`ours`), else GDK_SCALE (`gdk`), else the
// Xft.dpi resource (`xft_dpi`, a whole number, 96 per step); any of them may be null. Always 1
// or more.
int desktop_scale(const char* ours, const char* gdk, const char* xft_dpi);
// `scale`, or the largest below it at which a window whose longer side is `side` is no longer than
// the screen's longer side, `screen` (0: not known); always 1 or more.
int scale_on_screen(int scale, int side, int screen);
// The scale for a window whose longer side is `side` on the display SDL opened, from the
// environment and, on X11, from the server's resources, within the screen the window opens on
// (`screen`, its longer side); 1 on Wayland, whose compositors scale windows themselves.
int scale_for(_XDisplay* x_display, const char* driver, int side, int screen);

// ---- icon.cpp: the program's icon and identity -------------------------------------------------
// Gives the window the program's own icon, built into it.
void set_icon(SDL_Window* w);
// Names the program to the window system (the Wayland app_id) as its desktop entry is named.
void set_identity();

// ---- x11.cpp: where a window's frame goes, waiting on the connection, the server's resources ----
// Has the window manager put the frame of the shown window `window` (SDL's `w`) with its top left
// corner at (left, top), as SDL 2 has it placed, and waits briefly until it is there.
void place_frame(SDL_Window* w, _XDisplay* display, unsigned long window, int left, int top);
// Waits until the X connection has events for the program, those Xlib has read off it already
// included, or for `ms` milliseconds (-1: no limit). False only when the time ran out with none.
bool wait_for_x_events(_XDisplay* display, int ms);
// The Xft.dpi resource, as desktops set it in the server's resources; null when it is not set.
const char* xft_dpi(_XDisplay* display);

} // namespace kit
