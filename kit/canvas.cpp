/*
 * Draws lines, rectangles, circles and copied pixel rows into an in-memory buffer, clipping them
 * to its bounds. Copied rows and straight lines write only pixels whose value differs and mark
 * each one as damage. A caller draws first, then calls take_damage to learn which area changed
 * since the last call.
 */
#include "canvas.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kit {

// Sizes below 1 become 1, so the buffer is never empty. Its size is read from width_ and height_,
// so both must be declared before pixels_ in the class.
Canvas::Canvas(int width, int height)
    : width_(std::max(width, 1)), height_(std::max(height, 1)),
      pixels_(static_cast<std::size_t>(width_) * height_, kBlack) {}

Box Canvas::take_damage() {
    Box b = damage_;
    damage_ = Box{};
    return b;
}

void Canvas::put_row(int x, int y, const Pixel* src, int n) {
    if (y < 0 || y >= height_) return;
    // With x = -3 and n = 10, src moves forward 3 pixels and 7 remain to be copied from column 0.
    if (x < 0) {
        src -= x;
        n += x;
        x = 0;
    }
    n = std::min(n, width_ - x);
    // Must come before memcmp, where a negative n would turn into a huge size.
    if (n <= 0) return;
    Pixel* row = &pixels_[static_cast<std::size_t>(y) * width_ + x];
    if (std::memcmp(row, src, n * sizeof(Pixel)) == 0) return;
    for (int i = 0; i < n; ++i)
        if (row[i] != src[i]) {
            row[i] = src[i];
            mark(x + i, y);
        }
}

void Canvas::line(int x1, int y1, int x2, int y2, Pixel p) {
    // Bresenham over 64-bit error terms, so far-off end points cannot overflow. Both end points
    // are drawn, and a line is the same pixels whichever end it is drawn from.
    if (x1 > x2 || (x1 == x2 && y1 > y2)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    if (y1 == y2 || x1 == x2) { // straight lines, clipped up front
        if (y1 == y2 && (y1 < 0 || y1 >= height_)) return;
        if (x1 == x2 && (x1 < 0 || x1 >= width_)) return;
        const int xa = std::max(x1, 0), xb = std::min(x2, width_ - 1);
        const int ya = std::max(y1, 0), yb = std::min(y2, height_ - 1);
        for (int y = ya; y <= yb; ++y) {
            Pixel* row = &pixels_[static_cast<std::size_t>(y) * width_];
            for (int x = xa; x <= xb; ++x)
                if (row[x] != p) {
                    row[x] = p;
                    mark(x, y);
                }
        }
        return;
    }
    // dy is kept negative. From (0,0) to (3,1), err starts at 2 and the pixels are (0,0), (1,0),
    // (2,1), (3,1).
    const long long dx = std::llabs(static_cast<long long>(x2) - x1);
    const long long dy = -std::llabs(static_cast<long long>(y2) - y1);
    const int sy = y1 < y2 ? 1 : -1;
    long long err = dx + dy;
    long long x = x1, y = y1;
    for (;;) {
        if (x >= 0 && y >= 0 && x < width_ && y < height_)
            put(static_cast<int>(x), static_cast<int>(y), p);
        if (x == x2 && y == y2) break;
        // Stop early once the line has left the canvas for good.
        if (x >= width_ || (sy > 0 && y >= height_) || (sy < 0 && y < 0)) break;
        // Taken once, so both tests below see the error from before either step.
        const long long e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            ++x;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Corners may come in any order, because line sorts its end points; right and bottom are included.
void Canvas::rectangle(int left, int top, int right, int bottom, Pixel p) {
    line(left, top, right, top, p);
    line(right, top, right, bottom, p);
    line(left, bottom, right, bottom, p);
    line(left, top, left, bottom, p);
}

void Canvas::circle(int cx, int cy, int radius, Pixel p) {
    if (radius < 0) return;
    // Midpoint circle: one octant computed, eight plotted.
    long long x = 0, y = radius, d = 1 - static_cast<long long>(radius);
    // Bounds are tested in 64 bits, before the narrowing casts.
    auto plot = [&](long long px, long long py) {
        if (px >= 0 && py >= 0 && px < width_ && py < height_)
            put(static_cast<int>(px), static_cast<int>(py), p);
    };
    while (x <= y) {
        plot(cx + x, cy + y);
        plot(cx - x, cy + y);
        plot(cx + x, cy - y);
        plot(cx - x, cy - y);
        plot(cx + y, cy + x);
        plot(cx - y, cy + x);
        plot(cx + y, cy - x);
        plot(cx - y, cy - x);
        // The sign of d decides whether y drops. Radius 2 starts with d = -1, so the octant is
        // (0,2), (1,2).
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    }
}

} // namespace kit
