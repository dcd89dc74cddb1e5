#pragma once

// What the decoders share: each one's way in, which picture.cpp calls once it knows the format,
// the limits all of them keep and the words they refuse a picture with, and the telling of what
// they allocate. Not part of the kit's interface.

#include "picture.h"
#include "sampler.h"

#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace kit {

constexpr bool kLittleEndian = SDL_BYTEORDER == SDL_LIL_ENDIAN;
constexpr std::size_t kBudgetMiB = kPictureMemoryBudget >> 20;

// ---- Each decoder's way in -------------------------------------------------------------------
// Width and height from the header, `in` read from its start, as picture_size() gives them.
std::optional<Size> jpeg_size(std::FILE* in); // jpeg.cpp
std::optional<Size> png_size(std::FILE* in);  // png.cpp
std::optional<Size> bmp_size(std::FILE* in);  // bmp.cpp
// Decodes the picture in `in`, from its start, into the target, as draw_picture() does; false
// with the reason in `why` when refused.
bool draw_jpeg(Canvas& c, std::FILE* in, const Target& t, std::string& why);
bool draw_png(Canvas& c, std::FILE* in, const Target& t, std::string& why);
bool draw_bmp(Canvas& c, std::FILE* in, const Target& t, std::string& why);

// ---- The limits every decoder keeps ----------------------------------------------------------
inline bool size_allowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

inline std::string over_size(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " is over " +
           std::to_string(kMaxPicturePixels / 1'000'000) + " megapixels";
}

// In whole MiB, rounded up: just over the budget must not read as the budget.
inline std::string over_budget(const char* what, std::uint64_t bytes) {
    const std::uint64_t mib = (bytes + (1u << 20) - 1) >> 20;
    return std::string(what) + " would take " + std::to_string(mib) + " MiB, over the " +
           std::to_string(kBudgetMiB) + " MiB picture budget";
}

// ---- What the decoders allocate --------------------------------------------------------------
inline void allocating(std::uint64_t bytes) {
    if (decoder_allocation && bytes) decoder_allocation(bytes);
}

// ---- From the header to the canvas -----------------------------------------------------------
// Runs a decoder that hands over its rows one at a time (the JPEG and PNG ones) from the header
// to the canvas.
template <class Decoder>
bool draw_decoded(Canvas& c, std::FILE* in, const Target& t, std::string& why) {
    Decoder d(in);
    std::optional<Size> size = d.header();
    if (size && !size_allowed(size->width, size->height)) {
        why = over_size(size->width, size->height);
        return false;
    }
    if (size) size = d.start(t);
    if (!size) {
        why = d.why();
        return false;
    }
    Sampler s(t, size->width, size->height);
    std::vector<std::uint8_t> scratch(d.row_bytes());
    if (!d.rows(s, scratch.data())) {
        why = d.why();
        return false;
    }
    s.draw(c);
    return true;
}

} // namespace kit
