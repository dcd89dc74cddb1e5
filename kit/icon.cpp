// The program's icon on its windows, and its name to the window system.

#include "desktop.h"
#include "picture.h"

#include <cstdlib>

namespace kit {

// icon_data.cpp, made by CMake from the icon the package installs.
extern const unsigned char kIconPng[];
extern const std::size_t kIconPngSize;

void set_icon(SDL_Window* w) {
    // X11 window managers show it in the title bar and the task switcher. Wayland has no icon
    // for a window: compositors take the one of the desktop entry the app_id names.
    const Picture icon = decode_picture({kIconPng, kIconPngSize});
    if (icon) SDL_SetWindowIcon(w, icon.get());
}

void set_identity() {
    // SDL names a Wayland window after the executable; docks group windows with their launcher
    // by the desktop entry's name. X11 keeps the executable's name as WM_CLASS, which the entry's
    // StartupWMClass names. Someone who set it already has the last word.
    setenv("SDL_VIDEO_WAYLAND_WMCLASS", XSI0_APP_ID, 0);
}

} // namespace kit
