#pragma once

// The text cells, shared by the kit and the build-time tool that renders the face into them.

#include <cstddef>

namespace kit {

constexpr int kMinCharSize = 1, kMaxCharSize = 10;
constexpr int kCellChars = 95; // ' ' to '~'

// round(14 * size / 3) x (8 * size): 14 x 24 at size 3, the metrics of Courier New.
constexpr int cell_width(int size) {
    return (28 * size + 3) / 6;
}
constexpr int cell_height(int size) {
    return 8 * size;
}
constexpr std::size_t cell_pixels(int size) {
    return static_cast<std::size_t>(cell_width(size)) * cell_height(size);
}
// A pixel in sixteen levels, as finely as the eye tells antialiased text apart, two pixels a byte,
// the first in the high half; a cell's height is even, so each cell is whole bytes. A level is
// the black left (15 is no ink), so that the blank stretches are no runs of zero bytes, which
// the WebAssembly build's optimiser cuts out of the data, to the detriment of its compression.
constexpr int kInkLevels = 16;
constexpr std::size_t cell_bytes(int size) {
    return cell_pixels(size) / 2;
}
// Where a size's cells start among the rendered ones: every size in turn.
constexpr std::size_t cells_offset(int size) {
    std::size_t offset = 0;
    for (int s = kMinCharSize; s < size; ++s)
        offset += kCellChars * cell_bytes(s);
    return offset;
}

// The cells of every size in turn: a source of the kit that make_glyphs writes at build time, so
// that the program needs no font file and no font engine.
extern const unsigned char glyph_cells[];
extern const std::size_t glyph_cells_size;

} // namespace kit
