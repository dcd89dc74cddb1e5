// Fixed-pitch text: one face for every font number, rendered once per size into finished cells.

#include "graphics.h"

#include "cells.h"
#include "draw.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <vector>

namespace kit {
namespace {

// The text face rendered for one cell size: every printable ASCII character as a finished cell
// of white on black, and a blank cell for anything else.
struct Glyphs {
    int width = 0, height = 0;
    std::vector<Pixel> cells; // ' ' to '~', then the blank one
    const Pixel* cell(unsigned char c) const {
        const std::size_t i = c >= 32 && c < 32 + kCellChars ? c - 32 : kCellChars;
        return &cells[i * static_cast<std::size_t>(width * height)];
    }
};

Glyphs render(int size) {
    Glyphs g;
    g.width = cell_width(size);
    g.height = cell_height(size);
    const std::size_t cell = cell_pixels(size);
    g.cells.assign(cell * (kCellChars + 1), kBlack); // and a blank cell after them
    const std::size_t offset = cells_offset(size);
    if (offset + kCellChars * cell_bytes(size) > glyph_cells_size) return g; // blanks still erase
    const unsigned char* ink = glyph_cells + offset;
    for (std::size_t i = 0; i < kCellChars * cell; ++i) {
        const unsigned left = i % 2 ? ink[i / 2] & 0xF : ink[i / 2] >> 4; // the black left
        const Pixel a = (kInkLevels - 1 - left) * 255 / (kInkLevels - 1);
        g.cells[i] = kBlack | a << 16 | a << 8 | a;
    }
    return g;
}

const Glyphs& glyphs(int size) {
    static std::map<int, Glyphs> cache; // by character size, filled on first use
    auto it = cache.find(size);
    if (it == cache.end()) it = cache.emplace(size, render(size)).first;
    return it->second;
}

} // namespace
} // namespace kit

void settextstyle(int font, int direction, int charsize) {
    kit::draw(kit::signature(kit::Op::SetTextStyle, {font, direction, charsize}),
              [&](kit::Window& w) {
                  w.text = kit::TextStyle{
                      font, direction, std::clamp(charsize, kit::kMinCharSize, kit::kMaxCharSize)};
              });
}

void outtextxy(int x, int y, const char* text) {
    if (!text) return;
    const int size = kit::kit().current() ? kit::kit().current()->text.size : 0;
    kit::draw({kit::Op::OutTextXY, {x, y, size}, text}, [&](kit::Window& w) {
        const kit::Glyphs& g = kit::glyphs(w.text.size);
        kit::Canvas& c = w.canvas;
        // Positions in 64 bits: text may start anywhere an int reaches, and only its cells
        // and rows over the canvas are drawn.
        const long long top = y, rows = g.height;
        const int row_a = static_cast<int>(std::clamp(-top, 0LL, rows));
        const int row_b = static_cast<int>(std::clamp(c.height() - top, 0LL, rows));
        long long left = x;
        for (const char* p = text; *p && left < c.width(); ++p, left += g.width) {
            if (left + g.width <= 0) continue;
            const kit::Pixel* cell = g.cell(static_cast<unsigned char>(*p));
            for (int cy = row_a; cy < row_b; ++cy)
                c.put_row(static_cast<int>(left), static_cast<int>(top + cy), cell + cy * g.width,
                          g.width);
        }
    });
}
