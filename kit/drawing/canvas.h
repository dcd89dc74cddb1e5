#pragma once

#include "platform/system.h"

#include <cstddef>
#include <cstdint>

namespace kit {

using Pixel = std::uint32_t; // 0xAARRGGBB, always opaque on a canvas

constexpr Pixel kBlack = 0xFF000000;
constexpr Pixel kWhite = 0xFFFFFFFF;

// Inclusive pixel box; empty when x0 > x1.
struct Box {
    int x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x0 > x1 || y0 > y1; }
};

// Pixels in one block of memory. Large blocks sit on huge pages where the system offers them:
// filling a 1000 x 1000 canvas on ordinary 4 KiB pages costs a thousand page faults, which on
// some virtual machines is a fifth of the game's start-up. Throws std::bad_alloc.
class PixelBuffer {
  public:
    PixelBuffer(std::size_t count, Pixel fill);
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    Pixel* data() { return pixels_; }
    const Pixel* data() const { return pixels_; }
    Pixel& operator[](std::size_t i) { return pixels_[i]; }
    const Pixel& operator[](std::size_t i) const { return pixels_[i]; }

  private:
    Pixel* pixels_ = nullptr;
    Mapping mapping_; // when mapped rather than allocated
};

// A window's picture in memory. Writes that change nothing are dropped, so redrawing what is
// already there leaves the damage box empty and costs no screen update.
class Canvas {
  public:
    Canvas(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    const Pixel* data() const { return pixels_.data(); }
    Pixel at(int x, int y) const { return pixels_[static_cast<std::size_t>(y) * width_ + x]; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width_ && y < height_; }

    void put(int x, int y, Pixel p) {
        if (!contains(x, y)) return;
        Pixel& d = pixels_[static_cast<std::size_t>(y) * width_ + x];
        if (d == p) return;
        d = p;
        mark(x, y);
    }

    // A run of n pixels from (x, y) rightwards, clipped; rows already holding them cost a compare.
    void put_row(int x, int y, const Pixel* src, int n);

    void line(int x1, int y1, int x2, int y2, Pixel p);
    void rectangle(int left, int top, int right, int bottom, Pixel p);
    void circle(int cx, int cy, int radius, Pixel p);

    // Pixels changed since the last take_damage(), and a count of all changes ever made.
    const Box& damage() const { return damage_; }
    Box take_damage();
    void damage_all() { damage_ = {0, 0, width_ - 1, height_ - 1}; }
    std::uint64_t changes() const { return changes_; }

  private:
    // Marks the changed pixels x0..x1 of row y: one change to the count, however many pixels.
    void mark_span(int x0, int x1, int y) {
        mark(x0, y);
        if (x1 > damage_.x1) damage_.x1 = x1;
    }
    void mark(int x, int y) {
        ++changes_;
        if (damage_.empty()) {
            damage_ = {x, y, x, y};
            return;
        }
        if (x < damage_.x0) damage_.x0 = x;
        if (x > damage_.x1) damage_.x1 = x;
        if (y < damage_.y0) damage_.y0 = y;
        if (y > damage_.y1) damage_.y1 = y;
    }

    int width_, height_;
    PixelBuffer pixels_;
    Box damage_;
    std::uint64_t changes_ = 0;
};

} // namespace kit
