// Lines and circles on the kit's canvas, checked against the plain stepping of each algorithm:
// clipping and far-off coordinates must not change a single pixel on the canvas.

#include "drawing/canvas.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>

namespace {

using kit::Canvas;
using Points = std::set<std::pair<long long, long long>>;

Points lit(const Canvas& c) {
    Points p;
    for (int y = 0; y < c.height(); ++y)
        for (int x = 0; x < c.width(); ++x)
            if (c.at(x, y) == kit::kWhite) p.insert({x, y});
    return p;
}

Points on_canvas(const Points& all, int w, int h) {
    Points p;
    for (auto [x, y] : all)
        if (x >= 0 && y >= 0 && x < w && y < h) p.insert({x, y});
    return p;
}

// Every step of Bresenham from the left end (the lower end of a vertical line) to the other;
// the points over a w x h canvas are kept.
Points stepped_line(long long x1, long long y1, long long x2, long long y2, int w, int h) {
    if (x1 > x2 || (x1 == x2 && y1 > y2)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const long long dx = x2 - x1, dy = -std::llabs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    long long err = dx + dy, x = x1, y = y1;
    Points p;
    for (;;) {
        if (x >= 0 && y >= 0 && x < w && y < h) p.insert({x, y});
        if (x == x2 && y == y2) return p;
        const long long e2 = 2 * err;
        if (e2 >= dy) err += dy, ++x;
        if (e2 <= dx) err += dx, y += sy;
    }
}

// The same line told another way, for lines too long to step: along its longer axis, the
// pixel nearest the ideal line, a tie going to the one farther from the left end. Only the
// part over a w x h canvas is made.
Points nearest_line(long long x1, long long y1, long long x2, long long y2, int w, int h) {
    if (x1 > x2 || (x1 == x2 && y1 > y2)) {
        std::swap(x1, x2);
        std::swap(y1, y2);
    }
    const long long dx = x2 - x1, dy = y2 - y1;
    const bool x_major = dx >= std::llabs(dy);
    Points p;
    for (long long a = 0; a < (x_major ? w : h); ++a) {
        // Offset along the long axis from the left end, and from there the rounded other one.
        const long long k = a - (x_major ? x1 : y1);
        const long long len = x_major ? dx : std::llabs(dy), across = x_major ? dy : dx;
        if (len == 0 ||
            (x_major ? k < 0 || k > len : (dy > 0 ? k < 0 || k > len : k > 0 || -k > len)))
            continue;
        // round(along * ac / len), ties up. The product nears 2^64, so it is divided before
        // anything is added: with product = q len + r, the rounding adds 1 when 2r >= len.
        const unsigned long long along = std::llabs(k), ac = std::llabs(across);
        const unsigned long long ulen = len, product = along * ac;
        const unsigned long long q = product / ulen, r = product % ulen;
        const auto step = static_cast<long long>(q + (2 * r >= ulen));
        const long long b = (x_major ? y1 : x1) + (across < 0 ? -step : step);
        p.insert(x_major ? std::pair{a, b} : std::pair{b, a});
    }
    return on_canvas(p, w, h);
}

// Every point of the midpoint circle, as the plain algorithm steps it; those over a w x h
// canvas are kept.
Points stepped_circle(long long cx, long long cy, long long r, int w, int h) {
    Points p;
    if (r < 0) return p;
    long long x = 0, y = r, d = 1 - r;
    while (x <= y) {
        for (auto [px, py] :
             {std::pair{x, y}, {-x, y}, {x, -y}, {-x, -y}, {y, x}, {-y, x}, {y, -x}, {-y, -x}})
            if (cx + px >= 0 && cy + py >= 0 && cx + px < w && cy + py < h)
                p.insert({cx + px, cy + py});
        if (d < 0) {
            d += 2 * x + 3;
        } else {
            d += 2 * (x - y) + 5;
            --y;
        }
        ++x;
    }
    return p;
}

struct LineCase {
    const char* what;
    int x1, y1, x2, y2;
};

TEST(CanvasLine, IsExactlyThePlainSteppingClippedToTheCanvas) {
    // clang-format off
    const LineCase cases[] = {
        {"single point", 5, 7, 5, 7},
        {"single point off the canvas", -1, 7, -1, 7},
        {"shallow", 2, 3, 37, 11}, {"shallow, reversed", 37, 11, 2, 3},
        {"shallow, rising", 2, 25, 37, 20}, {"shallow, rising, reversed", 37, 20, 2, 25},
        {"steep", 4, 1, 9, 28}, {"steep, reversed", 9, 28, 4, 1},
        {"steep, rising", 4, 28, 9, 1}, {"steep, rising, reversed", 9, 1, 4, 28},
        {"diagonal", 0, 0, 29, 29}, {"diagonal, rising", 0, 29, 29, 0},
        {"a tie: half a pixel up", 0, 0, 38, 1}, {"a tie, reversed", 38, 1, 0, 0},
        {"a tie, steep", 0, 0, 1, 28}, {"ties, steep and rising", 3, 29, 5, 1},
        {"in through one side, out through another", -17, 40, 50, -9},
        {"through corners", -1, -1, 40, 30},
        {"ending just off the canvas", 3, 3, 40, 30},
        {"far outside, crossing", -100000, -2999, 100000, 3001},
        {"far outside, steep and crossing", 18, -100000, 21, 100000},
        {"far outside, missing", -100000, 31, 100000, 200000},
        {"far outside, passing a corner", -1000, 1040, 1040, -1000},
        {"straight, far outside", -100000, 4, 100000, 4},
    };
    // clang-format on
    for (const auto& c : cases) {
        Canvas canvas(40, 30);
        canvas.line(c.x1, c.y1, c.x2, c.y2, kit::kWhite);
        EXPECT_EQ(lit(canvas), stepped_line(c.x1, c.y1, c.x2, c.y2, 40, 30)) << c.what;
    }
}

TEST(CanvasLine, MatchesThePlainSteppingOnRandomLines) {
    std::mt19937 rng(20261215);
    for (int spread : {60, 400, 5000}) {
        std::uniform_int_distribution<int> coord(-spread, spread);
        for (int i = 0; i < 3000; ++i) {
            const int x1 = coord(rng), y1 = coord(rng), x2 = coord(rng), y2 = coord(rng);
            Canvas canvas(23, 17);
            canvas.line(x1, y1, x2, y2, kit::kWhite);
            const Points want = stepped_line(x1, y1, x2, y2, 23, 17);
            ASSERT_EQ(lit(canvas), want) << x1 << "," << y1 << " - " << x2 << "," << y2;
            // The reference used for lines too long to step agrees with the stepping too.
            ASSERT_EQ(nearest_line(x1, y1, x2, y2, 23, 17), want);
        }
    }
}

TEST(CanvasLine, EndsAtTheLimitsOfIntDrawTheirPartOverTheCanvas) {
    // clang-format off
    const LineCase cases[] = {
        {"across all x, one row down", INT_MIN, 0, INT_MAX, 1},
        {"across all x, one row up", INT_MAX, 0, INT_MIN, 1},
        {"the main diagonal", INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {"the other diagonal", INT_MAX, INT_MIN, INT_MIN, INT_MAX},
        {"steep, across all y", 50, INT_MIN, 51, INT_MAX},
        {"shallow, through the canvas", INT_MIN, -40, INT_MAX, 130},
        {"from the canvas far away", 30, 40, INT_MIN, INT_MAX},
        {"from the canvas far away, steep", 30, 40, INT_MAX, INT_MIN},
        {"straight, across all x", INT_MIN, 99, INT_MAX, 99},
        {"straight, across all y", 0, INT_MAX, 0, INT_MIN},
    };
    // clang-format on
    for (const auto& c : cases) {
        Canvas canvas(100, 100);
        canvas.line(c.x1, c.y1, c.x2, c.y2, kit::kWhite);
        EXPECT_EQ(lit(canvas), nearest_line(c.x1, c.y1, c.x2, c.y2, 100, 100)) << c.what;
    }
    // The first one by hand: the ideal line crosses the middle row at x = -1/2.
    Canvas canvas(100, 100);
    canvas.line(INT_MIN, 0, INT_MAX, 1, kit::kWhite);
    Points row_one;
    for (int x = 0; x < 100; ++x)
        row_one.insert({x, 1});
    EXPECT_EQ(lit(canvas), row_one);
}

TEST(CanvasLine, LinesThroughTheCanvasFromAnywhereAnIntReachesDrawTheNearestPixels) {
    // Each line has its middle on the canvas and its ends anywhere, so the steps skipped to reach
    // the canvas and the offsets across come near 2^31 and their products near 2^63.
    std::mt19937 rng(15);
    std::uniform_int_distribution<int> end(INT_MIN + 200, INT_MAX), middle(0, 99);
    for (int i = 0; i < 2000; ++i) {
        const int x1 = end(rng), y1 = end(rng), mx = middle(rng), my = middle(rng);
        const int x2 = 2 * mx - x1, y2 = 2 * my - y1;
        Canvas canvas(100, 100);
        canvas.line(x1, y1, x2, y2, kit::kWhite);
        const Points want = nearest_line(x1, y1, x2, y2, 100, 100);
        ASSERT_FALSE(want.empty());
        ASSERT_EQ(lit(canvas), want) << x1 << "," << y1 << " - " << x2 << "," << y2;
    }
}

struct CircleCase {
    const char* what;
    int cx, cy, r;
};

TEST(CanvasCircle, IsExactlyThePlainSteppingClippedToTheCanvas) {
    // clang-format off
    const CircleCase cases[] = {
        {"radius 0", 10, 10, 0}, {"radius 1", 10, 10, 1}, {"radius 2", 10, 10, 2},
        {"negative radius draws nothing", 10, 10, -3},
        {"inside", 20, 15, 12}, {"around the whole canvas", 20, 15, 26},
        {"centred on a corner", 0, 0, 17}, {"centred off the canvas", -30, 50, 45},
        {"larger than the canvas, crossing it", 60, -2000, 2010},
        {"large, centred far off", -700000, 15, 700010},
        {"large, its top arc on the canvas", 20, 1000010, 1000000},
        {"large, its side on the canvas", -999990, 15, 1000000},
        {"large, missing the canvas", 20, 15, 1000000},
    };
    // clang-format on
    for (const auto& c : cases) {
        Canvas canvas(40, 30);
        canvas.circle(c.cx, c.cy, c.r, kit::kWhite);
        EXPECT_EQ(lit(canvas), stepped_circle(c.cx, c.cy, c.r, 40, 30)) << c.what;
    }
}

TEST(CanvasCircle, MatchesThePlainSteppingOnRandomCircles) {
    std::mt19937 rng(1215);
    for (int spread : {40, 300, 3000}) {
        std::uniform_int_distribution<int> coord(-spread, spread), radius(0, 2 * spread);
        for (int i = 0; i < 1000; ++i) {
            const int cx = coord(rng), cy = coord(rng), r = radius(rng);
            Canvas canvas(23, 17);
            canvas.circle(cx, cy, r, kit::kWhite);
            ASSERT_EQ(lit(canvas), stepped_circle(cx, cy, r, 23, 17))
                << cx << "," << cy << " r " << r;
        }
    }
}

TEST(CanvasCircle, HugeRadiiDrawTheirPartOverTheCanvas) {
    // A radius of a billion: its top arc over a 100 pixel wide canvas strays less than a
    // millionth of a pixel from the top row, and its sides are far away.
    Canvas top(100, 100);
    top.circle(50, 1000000050, 1000000000, kit::kWhite);
    Points row;
    for (int x = 0; x < 100; ++x)
        row.insert({x, 50});
    EXPECT_EQ(lit(top), row);

    // The largest radius, its leftmost point on the left edge.
    Canvas side(100, 100);
    side.circle(INT_MAX - 1, 40, INT_MAX - 1, kit::kWhite);
    Points column;
    for (int y = 0; y < 100; ++y)
        column.insert({0, y});
    EXPECT_EQ(lit(side), column);

    Canvas none(100, 100);
    none.circle(50, 50, 1000000000, kit::kWhite);
    none.circle(INT_MIN, INT_MIN, INT_MAX, kit::kWhite);
    EXPECT_EQ(lit(none), Points{});
    EXPECT_TRUE(none.damage().empty());
}

} // namespace
