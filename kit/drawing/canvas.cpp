#include "canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace kit {
namespace {

// Division rounding down and up, for a positive divisor.
long long floor_div(long long a, long long b) {
    return a / b - (a % b != 0 && a < 0);
}
long long ceil_div(long long a, long long b) {
    return a / b + (a % b != 0 && a > 0);
}

// a * b as q * d + r with 0 <= r < d, for 0 <= a, b < 2^32, d > 0 and a or b at most d: the
// product fits 64 unsigned bits and the quotient stays below 2^32, whatever the machine's word.
struct Split {
    long long q, r;
};
Split split_product(long long a, long long b, long long d) {
    const auto p = static_cast<unsigned long long>(a) * static_cast<unsigned long long>(b);
    const auto ud = static_cast<unsigned long long>(d);
    return {static_cast<long long>(p / ud), static_cast<long long>(p % ud)};
}

} // namespace

PixelBuffer::PixelBuffer(std::size_t count, Pixel fill) {
    // A huge page's worth or more comes straight from the system, to start on a huge page.
    constexpr std::size_t kHuge = 2u << 20;
    const std::size_t bytes = count * sizeof(Pixel);
    if (bytes < kHuge) {
        pixels_ = new Pixel[count];
    } else {
        mapping_ = map_zeroed(bytes);
        if (!mapping_.data) throw std::bad_alloc();
        pixels_ = static_cast<Pixel*>(mapping_.data);
        if (fill == 0) return; // fresh mappings come zeroed
    }
    std::fill_n(pixels_, count, fill);
}

PixelBuffer::~PixelBuffer() {
    if (mapping_.data)
        unmap(mapping_);
    else
        delete[] pixels_;
}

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
    // In long long: x may be anywhere an int reaches.
    long long from = x, count = n;
    if (from < 0) {
        src -= from;
        count += from;
        from = 0;
    }
    count = std::min(count, width_ - from);
    if (count <= 0) return;
    Pixel* row = &pixels_[static_cast<std::size_t>(y) * width_ + from];
    const auto len = static_cast<std::size_t>(count);
    if (std::memcmp(row, src, len * sizeof(Pixel)) == 0) return;
    std::size_t first = 0, last = len - 1;
    while (row[first] == src[first])
        ++first;
    while (row[last] == src[last])
        --last;
    std::memcpy(row + first, src + first, (last - first + 1) * sizeof(Pixel));
    mark_span(static_cast<int>(from + first), static_cast<int>(from + last), y);
}

void Canvas::line(int x1, int y1, int x2, int y2, Pixel p) {
    // Bresenham, both end points drawn, always from the left end (the lower one when vertical),
    // so a line is the same pixels whichever end it is given from.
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
    // The stepping moves one pixel along the major axis per step; after k of M steps it has
    // moved floor((2nk + M) / 2M) of its n along the minor axis, ties going to the far pixel.
    // That closed form lets the steps off the canvas be skipped without changing a pixel.
    const long long dx = static_cast<long long>(x2) - x1;
    const long long ady = std::llabs(static_cast<long long>(y2) - y1);
    const int sy = y1 < y2 ? 1 : -1;
    const bool x_major = dx >= ady;
    const long long M = x_major ? dx : ady, n = x_major ? ady : dx;
    const long long a0 = x_major ? x1 : y1, b0 = x_major ? y1 : x1;
    const int sa = x_major ? 1 : sy, sb = x_major ? sy : 1;
    const long long a_len = x_major ? width_ : height_, b_len = x_major ? height_ : width_;

    // Steps whose major coordinate a0 + sa*k is on the canvas, and minor offsets likewise.
    auto offsets = [](long long start, int step, long long len, long long most) {
        long long lo = step > 0 ? -start : start - len + 1;
        long long hi = step > 0 ? len - 1 - start : start;
        return std::pair{std::max(lo, 0LL), std::min(hi, most)};
    };
    auto [k_lo, k_hi] = offsets(a0, sa, a_len, M);
    const auto [m_lo, m_hi] = offsets(b0, sb, b_len, n);
    if (k_lo > k_hi || m_lo > m_hi) return;
    // The minor offset m(k) never decreases, so the steps with m_lo <= m(k) <= m_hi are a run:
    // from the first k with 2nk + M >= 2M m_lo to the last with 2nk + M < 2M (m_hi + 1). With
    // M m = q n + r, those bounds are q plus a quotient of small numbers; M and n reach 2^32 - 1,
    // so the products are split rather than formed whole.
    const auto [q_lo, r_lo] = split_product(M, m_lo, n);
    k_lo = std::max(k_lo, q_lo + ceil_div(2 * r_lo - M, 2 * n));
    const auto [q_hi, r_hi] = split_product(M, m_hi, n);
    k_hi = std::min(k_hi, q_hi + floor_div(2 * r_hi + M - 1, 2 * n));
    if (k_lo > k_hi) return;

    // m(k_lo), and the remainder 2n k_lo + M - 2M m(k_lo) the stepping carries on with, from
    // n k_lo = q M + r.
    const auto [q, r] = split_product(n, k_lo, M);
    long long m = q, rem = 2 * r + M;
    if (rem >= 2 * M) {
        rem -= 2 * M;
        ++m;
    }
    for (long long k = k_lo; k <= k_hi; ++k) {
        const long long a = a0 + sa * k, b = b0 + sb * m;
        put(static_cast<int>(x_major ? a : b), static_cast<int>(x_major ? b : a), p);
        rem += 2 * n;
        if (rem >= 2 * M) {
            rem -= 2 * M;
            ++m;
        }
    }
}

void Canvas::rectangle(int left, int top, int right, int bottom, Pixel p) {
    line(left, top, right, top, p);
    line(right, top, right, bottom, p);
    line(left, bottom, right, bottom, p);
    line(left, top, left, bottom, p);
}

void Canvas::circle(int cx, int cy, int radius, Pixel p) {
    if (radius < 0) return;
    if (radius == 0) return put(cx, cy, p);
    // Midpoint circle: one octant computed, from (0, r) while x <= y, and plotted eight ways.
    // Its decision variable is d = (x+1)^2 + y^2 - y - r^2, so the y it holds at column x is
    // the largest with x^2 + y^2 - y < r^2; with that, only the columns of the octant that
    // land on the canvas are visited, whatever the radius. A radius below 2^31 keeps every
    // square and sum of squares here below 2^63.
    const long long r2 = static_cast<long long>(radius) * radius;
    auto y_at = [&](long long x) {
        const long long t = r2 - x * x;
        auto y = static_cast<long long>(std::sqrt(static_cast<long double>(t)));
        while (y > 0 && y * y - y >= t)
            --y;
        while ((y + 1) * (y + 1) - (y + 1) < t)
            ++y;
        return y;
    };
    // The last column: the largest x with x <= y_at(x), that is 2x^2 - x < r^2.
    auto x_end = static_cast<long long>(radius / std::sqrt(2.0L));
    while (x_end > 0 && 2 * x_end * x_end - x_end >= r2)
        --x_end;
    while (2 * (x_end + 1) * (x_end + 1) - (x_end + 1) < r2)
        ++x_end;

    // Steps the octant over columns [lo, hi], each point plotted by `plot`.
    auto walk = [&](long long lo, long long hi, auto plot) {
        lo = std::max(lo, 0LL);
        hi = std::min(hi, x_end);
        if (lo > hi) return;
        long long y = y_at(lo);
        long long d = (lo + 1) * (lo + 1) - r2 + y * y - y;
        for (long long x = lo; x <= hi; ++x) {
            plot(x, y);
            if (d < 0) {
                d += 2 * x + 3;
            } else {
                d += 2 * (x - y) + 5;
                --y;
            }
        }
    };
    auto plot = [&](long long px, long long py) {
        if (px >= 0 && py >= 0 && px < width_ && py < height_)
            put(static_cast<int>(px), static_cast<int>(py), p);
    };
    const long long X = cx, Y = cy, w = width_, h = height_;
    // Columns of the octant become columns cx +- x in four of the eight copies, rows cy +- x in
    // the other four: each copy is on the canvas for at most a canvas's width or height of x.
    walk(-X, w - 1 - X, [&](long long x, long long y) { plot(X + x, Y + y), plot(X + x, Y - y); });
    walk(X - w + 1, X, [&](long long x, long long y) { plot(X - x, Y + y), plot(X - x, Y - y); });
    walk(-Y, h - 1 - Y, [&](long long x, long long y) { plot(X + y, Y + x), plot(X - y, Y + x); });
    walk(Y - h + 1, Y, [&](long long x, long long y) { plot(X + y, Y - x), plot(X - y, Y - x); });
}

} // namespace kit
