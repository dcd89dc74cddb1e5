#pragma once

// Where a decoder's rows go: the pixels of the box a picture fills, sampled from them as they
// come, then drawn on the canvas.

#include "drawing/canvas.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kit {

// The box a picture fills, and the part of it on the canvas. In long long: a box may run from
// INT_MIN to INT_MAX.
struct Target {
    long long left, top, width, height;
    int x0, y0, x1, y1; // on the canvas, inclusive
};

// The inclusive box (left, top)-(right, bottom) on `c`; nothing when none of it is on the canvas.
std::optional<Target> target_of(const Canvas& c, int left, int top, int right, int bottom);

// For a picture of w x h going into a target: each target pixel takes the picture pixel under
// its centre, worked out in exact integers so that the same picture always lands on the same
// pixels. The rows the target samples are kept, a target row's width each, as the decoder hands
// them over in any order; once all have come, draw() puts them on the canvas. So a picture never
// costs more than its box.
class Sampler {
  public:
    Sampler(const Target& t, std::uint32_t w, std::uint32_t h);

    // The source column under each target column, left to right.
    const std::vector<std::uint32_t>& columns() const { return columns_; }
    // The source rows the target samples, top to bottom.
    const std::vector<std::uint32_t>& rows() const { return rows_; }

    // Where the pixels of source row y go, one per target column; null if no target row takes it.
    Pixel* kept(std::uint32_t y);

    // Keeps what the target needs of source row y, given as 32-bit pixels; returns where.
    Pixel* take(std::uint32_t y, const std::uint8_t* row);

    // Each target row written whole; a translucent pixel is mixed with what is there.
    void draw(Canvas& c) const;

  private:
    const Target& t_;
    std::vector<std::uint32_t> columns_;
    std::vector<std::uint32_t> rows_;
    std::vector<std::uint32_t> row_of_target_; // index into rows_ of each target row
    std::unique_ptr<PixelBuffer> kept_;        // rows_.size() x columns_.size()
};

} // namespace kit
