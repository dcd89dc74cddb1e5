// Where the rows go: the box a picture fills, the source pixels it samples, and the blending of
// translucent ones over the canvas.

#include "sampler.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace kit {

// The size is taken in long long because right - left + 1 can overflow an int. It stays that of
// the whole box while x0 to y1 are clipped, so a box partly off the canvas keeps its scale. A
// reversed box, or one wholly outside, gives nothing.
std::optional<Target> target_of(const Canvas& c, int left, int top, int right, int bottom) {
    const long long width = static_cast<long long>(right) - left + 1;
    const long long height = static_cast<long long>(bottom) - top + 1;
    const int x0 = std::max(left, 0), x1 = std::min(right, c.width() - 1);
    const int y0 = std::max(top, 0), y1 = std::min(bottom, c.height() - 1);
    if (width <= 0 || height <= 0 || x0 > x1 || y0 > y1) return std::nullopt;
    return Target{left, top, width, height, x0, y0, x1, y1};
}

Sampler::Sampler(const Target& t, std::uint32_t w, std::uint32_t h)
    : t_(t), columns_(static_cast<std::size_t>(t.x1 - t.x0) + 1),
      row_of_target_(static_cast<std::size_t>(t.y1 - t.y0) + 1) {
    // Source column under each target pixel's centre, counted from the unclipped left edge: 10
    // columns into a box 4 wide give 1, 3, 6, 8. The quotient stays below w.
    for (std::size_t i = 0; i < columns_.size(); ++i)
        columns_[i] = static_cast<std::uint32_t>(
            ((2 * (t.x0 + static_cast<long long>(i) - t.left) + 1) * w) / (2 * t.width));
    for (int y = t.y0; y <= t.y1; ++y) {
        const auto sy = static_cast<std::uint32_t>(
            ((2 * (static_cast<long long>(y) - t.top) + 1) * h) / (2 * t.height));
        // sy never decreases, so comparing with the last entry removes all duplicates and leaves
        // rows_ sorted, as the search in kept() needs. Two rows into a box 4 high give rows_ 0, 1
        // and row_of_target_ 0, 0, 1, 1.
        if (rows_.empty() || rows_.back() != sy) rows_.push_back(sy);
        row_of_target_[y - t.y0] = static_cast<std::uint32_t>(rows_.size() - 1);
    }
    // Zero is fully transparent: pixels the decoder never delivers leave the canvas colour
    // showing.
    kept_ = std::make_unique<PixelBuffer>(rows_.size() * columns_.size(), Pixel{0});
}

// Null means no target row samples y, so the caller can drop that row.
Pixel* Sampler::kept(std::uint32_t y) {
    const auto at = std::lower_bound(rows_.begin(), rows_.end(), y);
    if (at == rows_.end() || *at != y) return nullptr;
    return kept_->data() + static_cast<std::size_t>(at - rows_.begin()) * columns_.size();
}

Pixel* Sampler::take(std::uint32_t y, const std::uint8_t* row) {
    Pixel* out = kept(y);
    if (out)
        for (std::size_t i = 0; i < columns_.size(); ++i)
            std::memcpy(&out[i], row + 4 * static_cast<std::size_t>(columns_[i]), 4);
    return out;
}

void Sampler::draw(Canvas& c) const {
    const std::size_t n = columns_.size();
    std::vector<Pixel> out(n);
    for (int y = t_.y0; y <= t_.y1; ++y) {
        const Pixel* row = kept_->data() + row_of_target_[y - t_.y0] * n;
        for (std::size_t i = 0; i < n; ++i) {
            const Pixel s = row[i];
            const Pixel a = s >> 24;
            if (a == 255) {
                out[i] = s;
                continue;
            }
            const Pixel d = c.at(t_.x0 + static_cast<int>(i), y);
            // Adding 127 rounds to nearest: 200 at alpha 128 over 100 gives 38427 / 255 = 150.
            auto mix = [&](int shift) {
                const Pixel sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                return ((sc * a + dc * (255 - a) + 127) / 255) << shift;
            };
            out[i] = 0xFF000000u | mix(16) | mix(8) | mix(0);
        }
        c.put_row(t_.x0, y, out.data(), static_cast<int>(n));
    }
}

} // namespace kit
