// The program as the desktop shows it: its icon on its windows, and its name, by which docks find
// its desktop entry on either window system (and Wayland compositors the icon, from that entry).

#include "platform.h"

#include <png.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace kit {

// icon_data.cpp, made by CMake from the icon the package installs.
extern const unsigned char kIconPng[];
extern const std::size_t kIconPngSize;

void set_icon(SDL_Window* w) {
    // X11 window managers show it in the title bar and the task switcher. Wayland has no icon
    // for a window: compositors take the one of the desktop entry the app_id names.
    // Our own bytes, so libpng's simplified reader will do; with its alpha, unlike a canvas.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, kIconPng, kIconPngSize)) return;
    image.format = PNG_FORMAT_BGRA; // ARGB8888 in memory on a little-endian machine
    if constexpr (SDL_BYTEORDER == SDL_BIG_ENDIAN) image.format = PNG_FORMAT_ARGB;
    std::vector<std::uint32_t> pixels(PNG_IMAGE_SIZE(image) / 4);
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return;
    const std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)> icon(
        SDL_CreateRGBSurfaceWithFormatFrom(
            pixels.data(), static_cast<int>(image.width), static_cast<int>(image.height), 32,
            static_cast<int>(image.width * 4), SDL_PIXELFORMAT_ARGB8888),
        SDL_FreeSurface);
    if (icon) SDL_SetWindowIcon(w, icon.get());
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

} // namespace kit
