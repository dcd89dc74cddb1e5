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
// Text chunks libpng keeps (and inflates, when compressed), and the most it allocates for any
// chunk it reads whole: pictures carry a few short ones at most.
constexpr int kMaxPngTextChunks = 16;
constexpr std::size_t kMaxPngChunkBytes = 1u << 20;

// Frees a picture's surface, and the pixel block it was made over, if any (see `userdata`).
struct SurfaceFree {
    void operator()(SDL_Surface* s) const;
};
// A decoded picture, always ARGB8888.
using Picture = std::unique_ptr<SDL_Surface, SurfaceFree>;

// The whole of a regular file of 1 byte to 64 MiB. Directories, FIFOs and devices (links to them
// included) are refused without being opened, so nothing here can block or read forever.
std::optional<std::vector<std::uint8_t>> read_picture_file(const char* path);

// Width and height from a JPEG, PNG or BMP header, as its decoder reads it; nothing for
// anything else.
struct Size {
    std::uint32_t width, height;
};
std::optional<Size> picture_size(std::span<const std::uint8_t> bytes);

// Decodes a JPEG, PNG or BMP with the decoders' own limits. Pictures over 50 megapixels are
// refused from their header, before anything is allocated for them; so are JPEGs and PNGs cut
// short, JPEGs the decoder warns about (corrupt data) or of over 100 scans, and PNGs of over 16
// text chunks or with a chunk over 1 MiB to hold.
Picture decode_picture(std::span<const std::uint8_t> bytes);

// Draws `p` scaled to fill the inclusive box (left, top)-(right, bottom), clipped to the canvas.
void draw_picture(Canvas& c, const SDL_Surface& p, int left, int top, int right, int bottom);

} // namespace kit
