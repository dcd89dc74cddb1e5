#pragma once

// Reading pictures from outside the program, which may be anything at all.

#include "canvas.h"

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kit {

constexpr std::size_t kMaxPictureFileBytes = 64u << 20;
constexpr std::uint64_t kMaxPicturePixels = 50'000'000;
// Encoders use about ten; each one costs the decoder a pass over the whole picture.
constexpr int kMaxJpegScans = 100;
// Text chunks that may be compressed; pictures carry a few at most.
constexpr int kMaxPngCompressedTexts = 8;

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
// A decoded picture, always ARGB8888.
using Picture = std::unique_ptr<SDL_Surface, SurfaceFree>;

// The whole of a regular file of 1 byte to 64 MiB. Directories, FIFOs and devices (links to them
// included) are refused without being opened, so nothing here can block or read forever.
std::optional<std::vector<std::uint8_t>> read_picture_file(const char* path);

// Width and height from a JPEG, PNG or BMP header; nothing for anything else.
struct Size {
    std::uint32_t width, height;
};
std::optional<Size> picture_size(std::span<const std::uint8_t> bytes);

// Decodes a JPEG, PNG or BMP. Pictures over 50 megapixels are refused from their header,
// before anything is allocated for them; so are JPEGs and PNGs cut short, JPEGs of over 100
// scans and PNGs of over 8 compressed text chunks.
Picture decode_picture(std::span<const std::uint8_t> bytes);

// Draws `p` scaled to fill the inclusive box (left, top)-(right, bottom), clipped to the canvas.
void draw_picture(Canvas& c, const SDL_Surface& p, int left, int top, int right, int bottom);

} // namespace kit
