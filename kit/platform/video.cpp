// SDL's video started with the kit's settings, the platform chosen for SDL's driver, and the one
// line that says a window could not be opened, or that the display went away.

#include "platform.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kit {
namespace {

// SDL's drivers that show nothing, and ask for nothing of a desktop.
class Headless final : public Platform {};

std::unique_ptr<Platform> chosen;

} // namespace

Platform& platform() {
    return *chosen;
}

const char* asked_driver() {
    for (const char* name : {"SDL_VIDEODRIVER", "SDL_VIDEO_DRIVER"})
        if (const char* v = std::getenv(name); v && *v) return v;
    return nullptr;
}

void window_failed(const char* what, const std::string& why) {
    std::fprintf(stderr, "initwindow: %s: %s\n", what, why.c_str());
    std::exit(1);
}

void display_lost() {
    static const char message[] = "X si 0: lost the connection to the display\n";
    [[maybe_unused]] auto n = ::write(2, message, sizeof message - 1);
    ::_exit(1);
}

Platform& open_video() {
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
    start_video_on_display();
    // Only the kit speaks for the program when the display goes (display_lost), but SDL 3 would
    // log a lost Wayland connection on standard error first. Whoever asks for SDL's log gets it.
    if (const char* v = std::getenv("SDL_LOGGING"); !v || !*v)
        SDL_LogSetPriority(SDL_LOG_CATEGORY_VIDEO, SDL_LOG_PRIORITY_CRITICAL);

    // Chosen once, by SDL's driver; a driver the system does not list shows nothing.
    const char* name = SDL_GetCurrentVideoDriver();
    for (const PlatformEntry& entry : system_platforms())
        if (name && !std::strcmp(name, entry.driver)) chosen = entry.make();
    if (!chosen) chosen = std::make_unique<Headless>();
    // The plain window-surface path: no OpenGL stack to load, a quarter of the start-up time and
    // a fraction of the memory, and all our drawing is done on the CPU anyway. Systems without a
    // plain framebuffer (Wayland) need SDL's renderer for one.
    if (chosen->plain_surface()) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    return *chosen;
}

} // namespace kit
