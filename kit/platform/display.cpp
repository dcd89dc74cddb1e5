// Which display the kit opens, how SDL's video is set up on it, and the one line that says which
// display could not be opened, or that it went away.

#include "platform.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

void window_failed(const char* what, const std::string& why) {
    std::fprintf(stderr, "initwindow: %s: %s\n", what, why.c_str());
    std::exit(1);
}

void display_lost() {
    static const char message[] = "X si 0: lost the connection to the display\n";
    [[maybe_unused]] auto n = ::write(2, message, sizeof message - 1);
    ::_exit(1);
}

namespace {

[[noreturn]] void no_window(const std::string& why) {
    window_failed("cannot open a window", why);
}

const char* variable(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

// The video driver asked for by name: under SDL 2's variable, or SDL 3's, which sdl2-compat also
// copies SDL 2's into as the program starts (and so into every program started from it).
const char* asked_driver() {
    const char* v = variable("SDL_VIDEODRIVER");
    return v ? v : variable("SDL_VIDEO_DRIVER");
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// An environment variable set for as long as SDL's X11 driver starts, then put back as it was:
// what reads them (libdbus, Xlib) does so only then, and nothing the program starts later should
// see them. SDL 3 reads its own copy of the environment, taken at its first call, so they reach
// only the readers that ask libc.
class StartupVariable {
  public:
    StartupVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    StartupVariable(const StartupVariable&) = delete;
    StartupVariable& operator=(const StartupVariable&) = delete;
    ~StartupVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// Starts SDL's video on `driver` alone, leaving out on X11 what it would start for text input and
// the game takes no part of (the game reads no text: keys, and the ASCII character a key types).
// Each costs start-up time before the first window: SDL connects to the D-Bus session and system
// buses for an input method (IBus, Fcitx), and with no session bus libdbus spawns dbus-launch to
// look for one along PATH; an X input method server is asked for over the X connection; and the
// local one parses the locale's Compose table, thousands of lines for a UTF-8 locale, a few
// hundred for C. Those libraries read these variables while the X11 driver starts, and SDL keeps
// no input method then: keys come as they are typed, never held back by one that composes. They
// are set around that driver alone: any other (Wayland's libdecor plugins) starts with the
// environment as it was, and may start threads that read it. Set before any thread of SDL's or a
// library's exists, and put back before the next driver is tried.
bool init_video(const VideoAttempt& attempt) {
    // A hint that outranks the environment, so that SDL 2, which knows only the older variable,
    // and SDL 3 read the same driver.
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, attempt.driver.c_str(), SDL_HINT_OVERRIDE);
    if (!attempt.x11_settings) return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    const StartupVariable no_bus("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    const StartupVariable no_im_server("XMODIFIERS", "@im=none");
    const StartupVariable plain_locale("LC_ALL", "C");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Starts SDL's video on the first of `drivers` (SDL's comma-separated list) that starts.
bool init_first(std::string_view drivers) {
    for (const VideoAttempt& attempt : video_attempts(drivers))
        if (init_video(attempt)) return true;
    return false;
}

} // namespace

std::vector<VideoAttempt> video_attempts(std::string_view drivers) {
    std::vector<VideoAttempt> attempts;
    while (!drivers.empty()) {
        const std::string_view driver = drivers.substr(0, drivers.find(','));
        drivers.remove_prefix(std::min(drivers.size(), driver.size() + 1));
        if (!driver.empty()) attempts.push_back({std::string(driver), driver == "x11"});
    }
    return attempts;
}

namespace {

// Starts SDL's video on the displays the environment names, or ends the program with a line
// saying which display could not be opened.
void open_display() {
    if (const char* asked = asked_driver()) {
        // Asked for by name: SDL's choice, and SDL's word when it fails.
        if (!init_first(asked)) no_window(SDL_GetError());
        return;
    }
    // Left to itself SDL tries X11, then Wayland, then falls back on a driver that shows nothing,
    // and libwayland complains on standard error when XDG_RUNTIME_DIR is not set. Only the
    // displays the environment names are tried, in SDL's order: DISPLAY's X server, and the
    // Wayland compositor of WAYLAND_DISPLAY or, without it, libwayland's default socket.
    std::string drivers, tried, unreachable;
    if (const char* x = variable("DISPLAY")) {
        drivers = "x11";
        tried = "cannot open the X display \"" + std::string(x) + "\"";
    }
    const char* runtime_dir = variable("XDG_RUNTIME_DIR");
    const char* named = variable("WAYLAND_DISPLAY");
    const std::string socket = named ? named : "wayland-0";
    const bool absolute = socket[0] == '/';
    if (named && !absolute && !runtime_dir) {
        unreachable = "cannot connect to the Wayland compositor \"" + socket +
                      "\" (XDG_RUNTIME_DIR is not set)";
    } else if (named || (runtime_dir && exists(std::string(runtime_dir) + "/" + socket))) {
        drivers += drivers.empty() ? "wayland" : ",wayland";
        tried += (tried.empty() ? "cannot connect to the Wayland compositor \""
                                : " nor connect to the Wayland compositor \"") +
                 socket + "\"";
    }
    if (drivers.empty())
        no_window(!unreachable.empty() ? unreachable
                                       : "no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
    if (!init_first(drivers))
        no_window(unreachable.empty() ? tried : tried + "; " + unreachable);
}

} // namespace

std::string open_video() {
    // Ctrl+C in the terminal should stop the program, not become an event nobody reads. With
    // that, and with no quit for the last window closed (a window without the close flag stays),
    // SDL_QUIT means only that SDL lost the display.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    // SDL would grab the pointer on every press, a round trip to the server before the press
    // reaches us; X already sends the release to the window that had the press.
    SDL_SetHint(SDL_HINT_MOUSE_AUTO_CAPTURE, "0");
    // SDL 3 takes presses from XInput 2, from the master pointer and again from the device under
    // it, and counts on the two copies coming together. A window manager's click-to-focus grab
    // (openbox's) holds the master's back until the device's press and release have come, and
    // every press would arrive twice. X's core events bring each press once, as SDL 2 reads them.
    SDL_SetHint("SDL_VIDEO_X11_XINPUT2", "0");
    // A board game that waits for its player has no business keeping the screen awake.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    set_identity();
    open_display();
    // Only the kit speaks for the program when the display goes (display_lost), but SDL 3 would
    // log a lost Wayland connection on standard error first. Whoever asks for SDL's log gets it.
    if (!variable("SDL_LOGGING"))
        SDL_LogSetPriority(SDL_LOG_CATEGORY_VIDEO, SDL_LOG_PRIORITY_CRITICAL);

    const char* name = SDL_GetCurrentVideoDriver();
    const std::string driver = name ? name : "";
    // On X11 the plain window-surface path: no OpenGL stack to load, a quarter of the start-up
    // time and a fraction of the memory, and all our drawing is done on the CPU anyway. Other
    // systems (Wayland) have no plain framebuffer, and SDL then needs its renderer for one.
    const bool x11 = driver == "x11";
    const bool headless = driver == "offscreen" || driver == "dummy";
    if (x11 || headless) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (x11) watch_x_errors();
    return driver;
}

} // namespace kit
