#pragma once

// The platform below the kit's windows: what the windows layer asks of the desktop, whichever
// window system it is. display.cpp starts SDL's video and scale.cpp works out the desktop's scale;
// x11.cpp and wayland.cpp do what each window system needs beyond SDL; icon.cpp gives the program
// its icon and name. Not part of the public API.

#include <SDL.h>

#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace kit {

// ---- SDL's video --------------------------------------------------------------------------------
// Starts SDL's video with the kit's settings on the displays the environment names, or ends the
// program with a line saying which display could not be opened. Returns the name of SDL's driver.
std::string open_video();

// ---- A window's platform side, from made to destroyed -------------------------------------------
// A window's X connection and X id; null and 0 when it is not on X11.
struct XWindow {
    _XDisplay* display = nullptr;
    unsigned long id = 0;
};
// Takes in a window SDL has just made: on X11 it is watched from then on for being destroyed by
// another program.
XWindow watch_window(SDL_Window* w);
// The scale for a window of `width` x `height` on the display SDL opened, from the environment
// and, on X11, from the server's resources, within the usable area of the screen the window opens
// on (`usable`; 0 x 0 when not known); 1 on Wayland, whose compositors scale windows themselves.
int scale_for(_XDisplay* x_display, const char* driver, int width, int height,
              const SDL_Rect& usable);
// Gives the window the program's own icon, built into it.
void set_icon(SDL_Window* w);
// Has the window manager put the frame of the shown X window `window` (SDL's `w`) with its top
// left corner at (left, top), as SDL 2 has it placed, and waits briefly until it is there.
void place_frame(SDL_Window* w, _XDisplay* display, unsigned long window, int left, int top);
// Destroys a window, first releasing what SDL would leave behind of its title bar, right before
// SDL_DestroyWindow, which does not touch it; an X window destroyed by another program is left to
// SDL.
void destroy_window(SDL_Window* w);

// ---- Input and events from the window system ----------------------------------------------------
// Waits until the X connection has events for the program, those Xlib has read off it already
// included, or for `ms` milliseconds (-1: no limit). False only when the time ran out with none.
bool wait_for_x_events(_XDisplay* display, int ms);
// A raw window-system event, as SDL passes it on: on X11, a DestroyNotify of one of the windows.
void note_raw_event(const SDL_SysWMmsg& msg);
// Whether the X window `id` was destroyed by someone else; it can take no more requests.
bool window_gone(unsigned long id);
bool any_window_gone();

// ---- Failures: one line on standard error, and exit status 1 ------------------------------------
// A window that cannot be opened or shown: "initwindow: what: why".
[[noreturn]] void window_failed(const char* what, const std::string& why);
// The display gone, X server or Wayland compositor, with nothing else run on the way.
[[noreturn]] void display_lost();

// One driver of SDL's to start video on, and whether the X11 start-up settings are set around it.
struct VideoAttempt {
    std::string driver;
    bool x11_settings;
    bool operator==(const VideoAttempt&) const = default;
};

// ---- Inside the platform: what its files call of each other, and the rules the tests check ------
void watch_x_errors();                   // x11.cpp: a lost connection, errors about our windows
void set_identity();                     // icon.cpp: the program's name to the window system
// wayland.cpp: the title bar some SDL versions keep. Their window still points at it once it
// is released: only SDL_DestroyWindow may follow, with no event taken in between.
void release_kept_frame(SDL_Window* w);
const char* xft_dpi(_XDisplay* display); // x11.cpp: the Xft.dpi resource
int desktop_scale(const char* ours, const char* gdk, const char* xft_dpi);     // scale.cpp
int scale_on_screen(int scale, int width, int height, const SDL_Rect& usable); // scale.cpp
bool sdl_keeps_hidden_frame(const SDL_version& v);                             // wayland.cpp
std::vector<VideoAttempt> video_attempts(std::string_view drivers); // display.cpp: each alone

} // namespace kit
