// Which display the kit opens, and the one line that says which could not be opened.

#include "desktop.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kit {
namespace {

[[noreturn]] void no_window(const std::string& why) {
    std::fprintf(stderr, "initwindow: cannot open a window: %s\n", why.c_str());
    std::exit(1);
}

const char* variable(const char* name) {
    const char* v = std::getenv(name);
    return v && *v ? v : nullptr;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

void open_display() {
    if (variable("SDL_VIDEODRIVER")) {
        // Asked for by name: SDL's choice, and SDL's word when it fails.
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) no_window(SDL_GetError());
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
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0)
        no_window(unreachable.empty() ? tried : tried + "; " + unreachable);
}

} // namespace kit
