#pragma once

// Reading pictures from outside the program, which may be anything at all, into a box of a
// canvas. Pictures are decoded a row at a time and only the pixels the box samples are kept, so
// what a picture costs in memory follows the box, not the file.

#include "drawing/canvas.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace kit {

constexpr std::size_t kMaxPictureFileBytes = 64u << 20;
constexpr std::uint64_t kMaxPicturePixels = 50'000'000;
// Encoders use about ten; each one costs the decoder a pass over the whole picture.
constexpr int kMaxJpegScans = 100;
// Text chunks libpng keeps (and inflates, when compressed), and the most it allocates for any
// chunk it reads whole: pictures carry a few short ones at most.
constexpr int kMaxPngTextChunks = 16;
constexpr std::size_t kMaxPngChunkBytes = 1u << 20;
// The most a decoder may hold for one picture, however large: a progressive JPEG's coefficients,
// a BMP's pixels, a PNG's working rows. With the pixels the box keeps on top, a picture raises
// the program's peak memory by well under 64 MB.
constexpr std::size_t kPictureMemoryBudget = 48u << 20;
// A progressive JPEG whose coefficients are over the budget keeps them in a temporary file, with
// a window of them in memory: at most this much of them, room for the 381 MiB of four full-size
// components of 50 megapixels and their padding (a colour photograph of that size takes 143 MiB),
constexpr std::uint64_t kMaxJpegSpillBytes = 512ull << 20;
// and each scan reads and writes back those of the components it refines: over the whole
// picture, at most this much through the file. That photograph's ten scans move 1.5 GiB.
constexpr std::uint64_t kMaxJpegSpillTraffic = 4ull << 30;

// Told of every block the JPEG and PNG decoders ask for, by its size, as they ask: libpng's
// through its allocator functions, libjpeg's through its memory manager, each of its virtual
// arrays held in memory as one block, and its sample arrays together as one. For tests; null: no
// one is told.
extern void (*decoder_allocation)(std::uint64_t bytes);

struct FileClose {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileClose>;

// A regular file of 1 byte to 64 MiB, open for reading. Directories, FIFOs and devices (links to
// them included) are refused without being opened, so nothing here can block or read forever.
// Nothing, with the reason in `why`, when refused.
File open_picture_file(const char* path, std::string& why);
// Bytes in memory, read as a file is; nothing for no bytes.
File open_picture_bytes(std::span<const std::uint8_t> bytes);

// Width and height from a JPEG, PNG or BMP header, as its decoder reads it; nothing for
// anything else. Reads `in` from its start.
struct Size {
    std::uint32_t width, height;
};
std::optional<Size> picture_size(std::FILE* in);

// Decodes the JPEG, PNG or BMP in `in`, from its start, and draws it scaled to fill the inclusive
// box (left, top)-(right, bottom), clipped to the canvas: each target pixel takes the picture's
// pixel under its centre, and translucent pixels are blended over the canvas. A JPEG is decoded
// at the smallest DCT scale (1/8 to 1) still as large as the box both ways, so one that is not
// larger than the box comes out at its full size.
//
// A progressive JPEG's coefficients over the memory budget go to an unnamed temporary file in
// $TMPDIR if set, else /var/tmp, else /tmp (on Windows, in GetTempPath's folder), closed (and so
// gone) when the decoder is done with it, however it ends.
//
// Refused, drawing nothing and returning false with the decoder's reason in `why`: pictures over
// 50 megapixels (from their header, before anything is allocated for them) or needing more than
// the memory budget, JPEGs of over 100 scans, whose temporary file would be over its limits or
// cannot be made, written or read, or that cannot be decoded at all, PNGs that libpng gives up
// on (cut short included) or with over 16 text chunks or a chunk over 1 MiB to hold, and BMPs
// SDL cannot read. A JPEG cut short or with damaged data shows what libjpeg makes of it, as in
// any viewer, and so does a PNG with what libpng calls a benign error.
bool draw_picture(Canvas& c, std::FILE* in, int left, int top, int right, int bottom,
                  std::string& why);

} // namespace kit
