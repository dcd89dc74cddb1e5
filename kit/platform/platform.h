#pragma once

// The platform below the kit's windows: what the windows layer asks of the system it runs on,
// whichever it is. Not part of the public API.
//
// A window system is one implementation of `Platform`, in a file of its own (x11.cpp,
// wayland.cpp; Windows' one window system is in its system file); SDL's drivers that show nothing
// (the tests' offscreen one) take the defaults. The one for SDL's driver is chosen once, as SDL's
// video starts (video.cpp), from the list of the operating system the kit is built for, which
// also says how a display is found and what the process needs (linux.cpp, windows.cpp). Shared by
// all: the desktop's scale (scale.cpp); Linux's built-in icon (icon.cpp), which on Windows the
// executable's resources carry. Files and memory for the
// layers above the windows are in system.h.

#include <SDL.h>

#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

class Platform {
  public:
    virtual ~Platform() = default;

    // ---- A window, from made to destroyed
    // Takes in a window SDL has just made, hidden; returns the platform's own id for it, by which
    // gone() asks after it (0 where there is none).
    virtual unsigned long take_in(SDL_Window*) { return 0; }
    // The scale to show a window of `width` x `height` at, within the usable area of its screen
    // (`usable`; 0 x 0 when not known): the kit's own setting alone, unless the desktop has one.
    virtual int scale(int width, int height, const SDL_Rect& usable) const;
    // Shows a window made hidden, which asked for its frame's top left corner at (left, top).
    virtual void show(SDL_Window* w, unsigned long, int, int) { SDL_ShowWindow(w); }
    virtual void destroy(SDL_Window* w) { SDL_DestroyWindow(w); }
    // Whether the window `id` was destroyed by another program; it can take no more requests.
    virtual bool gone(unsigned long) const { return false; }
    virtual bool any_gone() const { return false; }

    // ---- Events and waiting
    // Whether the platform looks at the window system's raw events (SDL_SYSWMEVENT), and takes
    // them in.
    virtual bool wants_raw_events() const { return false; }
    virtual void note_raw_event(const SDL_SysWMmsg&) {}
    // Whether a window shows a change of its state (focus, maximised) only once drawn again.
    virtual bool redraw_on_state_change() const { return false; }
    // Waits for input for `ms` milliseconds (-1: no limit, as the wait for a key asks) in the
    // platform's own way, without taking any: false only when the time ran out with none.
    // Nothing where SDL's wait will do.
    virtual std::optional<bool> wait(int) { return std::nullopt; }
    // Whether text typed is still in the window system's queue, behind the key SDL took in
    // that typed it; false where SDL takes in both at one look.
    virtual bool text_queued() const { return false; }

    // ---- Drawing
    // Whether SDL's plain window surface shows the window, with no renderer.
    virtual bool plain_surface() const { return true; }
    // Shows the box `r` of the window's surface `s` in the platform's own way; false where SDL's
    // update will do.
    virtual bool update(SDL_Window*, const SDL_Surface&, const SDL_Rect&) { return false; }
};

// The platform chosen as SDL's video started; valid once open_video() has returned.
Platform& platform();

// ---- SDL's video --------------------------------------------------------------------------------
// Starts SDL's video with the kit's settings on the display the system names, chooses the
// platform for SDL's driver, or ends the program with a line saying which display could not be
// opened.
Platform& open_video();
// Gives the window the program's own icon, built into it.
void set_icon(SDL_Window* w);

// ---- The process --------------------------------------------------------------------------------
// The clock whose seconds time() tells, read for the idle wait to end as they turn.
clockid_t seconds_clock();
// Before the first window: standard streams kept open, a reader gone away no end of the program.
void prepare_process();
// A window surface is fresh memory, which the first present would fault in a page at a time:
// given at once where the system can.
void prefault(const SDL_Surface* s);

// ---- Failures: one line on standard error, and exit status 1 ------------------------------------
// A window that cannot be opened or shown: "initwindow: what: why".
[[noreturn]] void window_failed(const char* what, const std::string& why);
// The display gone, X server or Wayland compositor, with nothing else run on the way.
[[noreturn]] void display_lost();

// ---- Inside the platform: what its files call of each other, and the rules the tests check ------
// One of the platforms a system has: SDL's driver name, and how to make it.
struct PlatformEntry {
    const char* driver;
    std::unique_ptr<Platform> (*make)();
};
// The system's file (linux.cpp, windows.cpp, browser.cpp): its window systems; SDL's video started on the
// display the environment names, or the program ended; the program's name to the window system.
std::vector<PlatformEntry> system_platforms();
void start_video_on_display();
void set_identity();
std::unique_ptr<Platform> make_x11();     // x11.cpp
std::unique_ptr<Platform> make_wayland(); // wayland.cpp
// video.cpp: the video driver asked for by name, under SDL 2's variable or SDL 3's, which
// sdl2-compat also copies SDL 2's into as the program starts (and so into every program started
// from it); null when neither is set.
const char* asked_driver();

// One driver of SDL's to start video on, and whether the X11 start-up settings are set around it.
struct VideoAttempt {
    std::string driver;
    bool x11_settings;
    bool operator==(const VideoAttempt&) const = default;
};
std::vector<VideoAttempt> video_attempts(std::string_view drivers); // linux.cpp: each alone
int desktop_scale(const char* ours, const char* gdk, const char* xft_dpi);     // scale.cpp
int scale_on_screen(int scale, int width, int height, const SDL_Rect& usable); // scale.cpp
bool sdl_keeps_hidden_frame(const SDL_version& v);                             // wayland.cpp

} // namespace kit
