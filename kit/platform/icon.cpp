// The program's icon on its windows, built into it.

#include "platform.h"

#include <png.h>

#include <cstdint>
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

} // namespace kit
