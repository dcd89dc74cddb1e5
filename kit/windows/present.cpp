// Canvases to their windows on the screen: the changed box only, enlarged to the window's scale.

#include "kit.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

namespace kit {

void Kit::present(Window& w) {
    Box b = w.canvas.take_damage();
    if (b.empty() || (w.platform_id && platform_->gone(w.platform_id))) return;
    SDL_Surface* s = SDL_GetWindowSurface(w.sdl.get());
    if (!s) return;
    const int k = w.scale;
    // The window may have been made smaller than the canvas from outside: it shows what fits.
    b.x1 = std::min(b.x1, (s->w - 1) / k);
    b.y1 = std::min(b.y1, (s->h - 1) / k);
    if (b.empty()) return;
    // Only the changed box travels to the window, each canvas pixel as a k x k block of it.
    const int bpp = s->format->BytesPerPixel;
    const Canvas& c = w.canvas;
    const Pixel* from = c.data() + static_cast<std::size_t>(b.y0) * c.width() + b.x0;
    auto* to = static_cast<Uint8*>(s->pixels) + static_cast<std::size_t>(b.y0) * k * s->pitch +
               static_cast<std::size_t>(b.x0) * k * bpp;
    const int width = b.x1 - b.x0 + 1, height = b.y1 - b.y0 + 1;
    const int out_width = std::min(width * k, s->w - b.x0 * k);
    const int out_height = std::min(height * k, s->h - b.y0 * k);
    const Uint32 format = s->format->format;
    // The canvas's own layout (X11's usual one: the top byte is not looked at) is copied as is;
    // red and blue the other way round (the browser's) swapped here, as at most one more pass.
    const bool as_is = format == SDL_PIXELFORMAT_ARGB8888 || format == SDL_PIXELFORMAT_RGB888;
    const bool swapped = format == SDL_PIXELFORMAT_ABGR8888 || format == SDL_PIXELFORMAT_BGR888;
    auto put_rows = [&](Uint8* at, const Pixel* row, int row_pitch, int rows) {
        if (as_is)
            for (int y = 0; y < rows; ++y)
                std::memcpy(at + static_cast<std::size_t>(y) * s->pitch,
                            row + static_cast<std::size_t>(y) * row_pitch,
                            static_cast<std::size_t>(out_width) * 4);
        else if (swapped)
            for (int y = 0; y < rows; ++y) {
                const Pixel* in = row + static_cast<std::size_t>(y) * row_pitch;
                Pixel* out = reinterpret_cast<Pixel*>(at + static_cast<std::size_t>(y) * s->pitch);
                for (int x = 0; x < out_width; ++x)
                    out[x] = (in[x] & 0xFF00FF00u) | (in[x] >> 16 & 0xFFu) | (in[x] & 0xFFu) << 16;
            }
        else
            SDL_ConvertPixels(out_width, rows, SDL_PIXELFORMAT_ARGB8888, row, row_pitch * 4,
                              format, at, s->pitch);
    };
    if (k == 1) {
        put_rows(to, from, c.width(), height);
    } else {
        // Each row enlarged once, then sent k times, cut at the window's edge.
        std::vector<Pixel> row(static_cast<std::size_t>(width) * k);
        for (int y = 0; y < height; ++y) {
            const Pixel* in = from + static_cast<std::size_t>(y) * c.width();
            for (int x = 0; x < width; ++x)
                std::fill_n(row.begin() + static_cast<std::ptrdiff_t>(x) * k, k, in[x]);
            const int rows = std::min(k, out_height - y * k);
            // The row's own length as its pitch: SDL_ConvertPixels converts nothing at pitch 0.
            for (int r = 0; r < rows; ++r)
                put_rows(to + (static_cast<std::size_t>(y) * k + r) * s->pitch, row.data(),
                         static_cast<int>(row.size()), 1);
        }
    }
    const SDL_Rect r{b.x0 * k, b.y0 * k, out_width, out_height};
    if (!platform_->update(w.sdl.get(), *s, r)) SDL_UpdateWindowSurfaceRects(w.sdl.get(), &r, 1);
    w.presented_at = SDL_GetTicks64();
    ++w.presents;
}

} // namespace kit
