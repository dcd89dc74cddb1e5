// BMP pictures, read whole by SDL's reader once their header shows they fit the budget, and
// converted to ARGB8888 by SDL's own blitter.

#include "decoders.h"

#include <SDL.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>

namespace kit {

namespace {

std::uint32_t le16(const std::uint8_t* p) {
    return p[0] | p[1] << 8;
}
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

struct BmpHeader {
    Size size;
    int bits;                  // per pixel
    std::uint32_t pixels_at;   // where the pixels start in the file
    std::uint32_t compression; // 0 for none, 3 for bit fields; the OS/2 header has none, so 0
    bool cut_short;            // the file ends within the first 34 bytes, before the compression
};

// From the file's first 34 bytes, of which 30 are enough: the size is in those, and the
// compression after them is needed only to tell why SDL gave up on a picture.
std::optional<BmpHeader> bmp_header(std::span<const std::uint8_t> b) {
    if (b.size() < 30) return std::nullopt;
    const std::uint32_t pixels_at = le32(&b[10]);
    const bool cut_short = b.size() < 34;
    if (le32(&b[14]) == 12)
        return BmpHeader{{le16(&b[18]), le16(&b[20])}, int(le16(&b[24])), pixels_at, 0, cut_short};
    const auto w = static_cast<std::int32_t>(le32(&b[18]));
    const auto h = static_cast<std::int32_t>(le32(&b[22]));
    if (w <= 0 || h == INT32_MIN) return std::nullopt;
    return BmpHeader{{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h < 0 ? -h : h)},
                     int(le16(&b[28])),
                     pixels_at,
                     cut_short ? 0 : le32(&b[30]),
                     cut_short};
}

std::optional<BmpHeader> bmp_header(std::FILE* in) {
    std::uint8_t b[34];
    std::rewind(in);
    const std::size_t n = std::fread(b, 1, sizeof b, in);
    std::rewind(in);
    return bmp_header({b, n});
}

// Whether the file ends before the pixels its header promises; told for uncompressed pictures
// only, whose pixels take a size known beforehand.
bool ends_early(std::FILE* in, const BmpHeader& h) {
    if (h.cut_short) return true;                               // not even a whole header
    if (h.compression != 0 && h.compression != 3) return false; // none, or bit fields
    const std::uint64_t row = (std::uint64_t{h.size.width} * std::uint64_t(h.bits) + 31) / 32 * 4;
    const std::uint64_t needed = h.pixels_at + row * h.size.height;
    if (std::fseek(in, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(in);
    return size >= 0 && static_cast<std::uint64_t>(size) < needed;
}

} // namespace

std::optional<Size> bmp_size(std::FILE* in) {
    if (const auto h = bmp_header(in)) return h->size;
    return std::nullopt;
}

// SDL reads the whole picture into a surface of its own depth (under 8 bits made 8), whose
// rows are padded to 4 bytes; the kept pixels are converted to ARGB8888 row by row from it, by
// SDL's own blitter, as a whole conversion would.
bool draw_bmp(Canvas& c, std::FILE* in, const Target& t, std::string& why) {
    const auto header = bmp_header(in);
    if (!header) {
        why = "not a BMP header SDL reads";
        return false;
    }
    const auto [width, height] = header->size;
    if (!size_allowed(width, height)) {
        why = over_size(width, height);
        return false;
    }
    const std::uint64_t depth = std::max((header->bits + 7) / 8, 1);
    const std::uint64_t surface_bytes = (width * depth + 3) / 4 * 4 * height;
    if (surface_bytes > kPictureMemoryBudget) {
        why = over_budget("its pixels", surface_bytes);
        return false;
    }
    SDL_RWops* rw = SDL_RWFromFP(in, SDL_FALSE);
    const Surface raw(rw ? SDL_LoadBMP_RW(rw, 1) : nullptr);
    if (!raw) {
        // SDL 3 sets no error when the file runs out, and SDL 2's says only that a read failed.
        why = ends_early(in, *header) ? "the file ends before its pixels do" : SDL_GetError();
        if (why.empty()) why = "SDL could not read it";
        return false;
    }
    if (!size_allowed(std::uint64_t(raw->w), std::uint64_t(raw->h)) ||
        std::uint64_t(raw->pitch) * std::uint64_t(raw->h) > kPictureMemoryBudget) {
        why = "SDL read it larger than its header said";
        return false;
    }
    Sampler s(t, static_cast<std::uint32_t>(raw->w), static_cast<std::uint32_t>(raw->h));
    const int n = static_cast<int>(s.columns().size());
    const int bpp = raw->format->BytesPerPixel;
    // The kept pixels of a row, gathered in SDL's layout, then converted.
    const Surface picked(
        SDL_CreateRGBSurfaceWithFormat(0, n, 1, raw->format->BitsPerPixel, raw->format->format));
    const Surface argb(SDL_CreateRGBSurfaceWithFormat(0, n, 1, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!picked || !argb ||
        (raw->format->palette && SDL_SetSurfacePalette(picked.get(), raw->format->palette) != 0)) {
        why = SDL_GetError();
        return false;
    }
    SDL_SetSurfaceBlendMode(picked.get(), SDL_BLENDMODE_NONE);
    for (const std::uint32_t y : s.rows()) {
        const auto* from =
            static_cast<const std::uint8_t*>(raw->pixels) + y * std::size_t(raw->pitch);
        auto* to = static_cast<std::uint8_t*>(picked->pixels);
        for (int i = 0; i < n; ++i)
            std::memcpy(to + i * bpp, from + std::size_t(s.columns()[i]) * bpp, bpp);
        if (SDL_BlitSurface(picked.get(), nullptr, argb.get(), nullptr) != 0) {
            why = SDL_GetError();
            return false;
        }
        std::memcpy(s.kept(y), argb->pixels, std::size_t(n) * 4);
    }
    s.draw(c);
    return true;
}

} // namespace kit
