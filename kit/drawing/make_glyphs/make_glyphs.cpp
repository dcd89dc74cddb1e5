// Renders the text face, at build time, into the cells the kit draws text with: for each
// character size, the printable ASCII characters in turn, each a cell of the grey levels of white
// on black, row by row. The program itself then needs no font engine. The cells are
// written as a C++ source of the kit, which any compiler for any target takes as it is; the
// tool itself always runs on the build machine.
//
//   make_glyphs FACE.ttf OUT.cpp

#include "cells.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct TtfFontDeleter {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using TtfFont = std::unique_ptr<TTF_Font, TtfFontDeleter>;

// The largest face whose line height and advance both fit the cell.
TtfFont fitting_face(const char* file, int cell_w, int cell_h) {
    for (int points = cell_h; points >= 2; --points) {
        TtfFont f(TTF_OpenFont(file, points));
        if (!f) return nullptr;
        int advance = 0;
        if (TTF_GlyphMetrics32(f.get(), 'M', nullptr, nullptr, nullptr, nullptr, &advance) == 0 &&
            TTF_FontHeight(f.get()) <= cell_h && advance <= cell_w)
            return f;
    }
    return nullptr;
}

// Each glyph centred across its cell, the face's line centred down it: one coverage a pixel.
bool render(const char* file, int size, std::vector<unsigned char>& out) {
    const int w = kit::cell_width(size), h = kit::cell_height(size);
    const std::size_t cell = kit::cell_pixels(size);
    TtfFont face = fitting_face(file, w, h);
    if (!face) return false;
    const std::size_t base = out.size();
    out.resize(base + kit::kCellChars * cell, 0);
    const int top = (h - TTF_FontHeight(face.get())) / 2;
    for (int c = 32; c < 32 + kit::kCellChars; ++c) {
        std::unique_ptr<SDL_Surface, SurfaceDeleter> s(TTF_RenderGlyph32_Blended(
            face.get(), static_cast<Uint32>(c), SDL_Color{255, 255, 255, 255}));
        if (!s || SDL_LockSurface(s.get()) != 0) continue; // no ink (the space): left blank
        unsigned char* ink = &out[base + (c - 32) * cell];
        const int left = (w - s->w) / 2;
        for (int y = 0; y < s->h; ++y) {
            const int cy = top + y;
            if (cy < 0 || cy >= h) continue;
            const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                                              y * s->pitch);
            for (int x = 0; x < s->w; ++x) {
                const int cx = left + x;
                if (cx < 0 || cx >= w) continue;
                Uint8 r, g, b, a;
                SDL_GetRGBA(row[x], s->format, &r, &g, &b, &a);
                ink[cy * w + cx] = a; // white over black: the coverage is the grey level
            }
        }
        SDL_UnlockSurface(s.get());
    }
    return true;
}

// The coverages as the levels the kit reads, packed as it reads them (cells.h).
std::vector<unsigned char> packed(const std::vector<unsigned char>& coverage) {
    constexpr int top = kit::kInkLevels - 1;
    std::vector<unsigned char> out(coverage.size() / 2);
    for (std::size_t i = 0; i < coverage.size(); ++i) {
        const int level = top - (coverage[i] * top + 127) / 255;
        out[i / 2] |= static_cast<unsigned char>(i % 2 ? level : level << 4);
    }
    return out;
}

// The cells as the source of one constant array, initialised from a string literal: a literal
// costs the compiler far less than a braced list of a million numbers. Every byte is an octal
// escape, so no escape can run on into the next byte's digits, and a zero is just "\0".
std::string source(const std::vector<unsigned char>& cells, const char* face) {
    std::string out = std::string("// The text face ") + face +
                      " rendered into cells by make_glyphs: generated, not to be edited.\n"
                      "#include \"cells.h\"\n\n"
                      "const unsigned char kit::glyph_cells[] =\n";
    std::string line = "    \"";
    char escape[8];
    for (unsigned char b : cells) {
        std::snprintf(escape, sizeof escape, "\\%o", b);
        line += escape;
        if (line.size() >= 96) {
            out += line + "\"\n";
            line = "    \"";
        }
    }
    out += line + "\";\n";
    out += "// The literal's own closing zero is not a cell.\n"
           "const std::size_t kit::glyph_cells_size = sizeof kit::glyph_cells - 1;\n";
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_glyphs FACE.ttf OUT.cpp\n");
        return 2;
    }
    if (TTF_Init() != 0) {
        std::fprintf(stderr, "make_glyphs: %s\n", TTF_GetError());
        return 1;
    }
    std::vector<unsigned char> cells;
    for (int size = kit::kMinCharSize; size <= kit::kMaxCharSize; ++size)
        if (!render(argv[1], size, cells)) {
            std::fprintf(stderr, "make_glyphs: cannot render %s at size %d: %s\n", argv[1], size,
                         TTF_GetError());
            return 1;
        }
    TTF_Quit();
    const char* name = std::strrchr(argv[1], '/');
    const std::string text = source(packed(cells), name ? name + 1 : argv[1]);
    std::FILE* f = std::fopen(argv[2], "wb");
    const bool written = f && std::fwrite(text.data(), 1, text.size(), f) == text.size();
    if (!f || std::fclose(f) != 0 || !written) {
        std::fprintf(stderr, "make_glyphs: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
