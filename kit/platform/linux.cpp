// Linux: which display the kit opens, how SDL's video is started on it, its window systems, the
// program's name to them, and what the first window does to the process.

#include "platform.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kit {

namespace {

[[noreturn]] void no_window(const std::string& why) {
    window_failed("cannot open a window", why);
}

const char* variable(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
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
        // SDL matches a driver's name in any case: "X11" starts its x11 driver too.
        const std::string name(driver);
        if (!name.empty()) attempts.push_back({name, SDL_strcasecmp(name.c_str(), "x11") == 0});
    }
    return attempts;
}

// Left to itself SDL tries X11, then Wayland, then falls back on a driver that shows nothing,
// and libwayland complains on standard error when XDG_RUNTIME_DIR is not set. Only the displays
// the environment names are tried, in SDL's order: DISPLAY's X server, and the Wayland compositor
// of WAYLAND_DISPLAY or, without it, libwayland's default socket.
void start_video_on_display() {
    if (const char* asked = asked_driver()) {
        // Asked for by name: SDL's choice, and SDL's word when it fails.
        if (!init_first(asked)) no_window(SDL_GetError());
        return;
    }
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

std::vector<PlatformEntry> system_platforms() {
    return {{"x11", make_x11}, {"wayland", make_wayland}};
}

// Names the program to the window system (the X11 WM_CLASS, the Wayland app_id) as its desktop
// entry is named.
void set_identity() {
    // SDL names a window after the executable; docks group windows with their launcher by the
    // desktop entry's name: the Wayland app_id, and on X11 the WM_CLASS class, which the entry's
    // StartupWMClass names. SDL 3 has one name for both, which sdl2-compat fills in from either
    // variable, so both get the same. Someone who set either already has the last word.
    if (std::getenv("SDL_VIDEO_WAYLAND_WMCLASS") || std::getenv("SDL_VIDEO_X11_WMCLASS")) return;
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", XSI0_APP_ID, 0);
    setenv("SDL_VIDEO_X11_WMCLASS", XSI0_APP_ID, 0);
}

// ---- The process --------------------------------------------------------------------------------

// time() reads the coarse clock, a kernel tick at a time.
clockid_t seconds_clock() {
    return CLOCK_REALTIME_COARSE;
}

void prepare_process() {
    // Started with a standard stream closed, the first file or connection opened would take its
    // number: the display connection on 1 would receive every echo line. /dev/null fills the gap.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (null >= 0 && null != fd) {
            ::dup2(null, fd);
            ::close(null);
        }
    }
    // The echo lines are a side channel: a reader that went away makes them fail, not the game.
    std::signal(SIGPIPE, SIG_IGN);
}

void prefault(const SDL_Surface* s) {
    // One call maps it all at once, where each page's fault would be a trip into the kernel. Only
    // advice: an older kernel that does not know it changes nothing.
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto begin = reinterpret_cast<std::uintptr_t>(s->pixels) / page * page;
    const auto end = reinterpret_cast<std::uintptr_t>(s->pixels) +
                     static_cast<std::uintptr_t>(s->h) * static_cast<std::uintptr_t>(s->pitch);
    ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

} // namespace kit
