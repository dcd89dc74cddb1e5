// Fixed-pitch text: one face for every font number, rendered once per size into finished cells.

#include "graphics.h"
#include "state.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cmath>

// The Liberation Mono face, built into the program so that no font file is needed at run time.
extern "C" const unsigned char kit_font_ttf[];
// The length in bytes of the face above, which open_face() needs because the array is declared
// without a size.
extern "C" const unsigned long long kit_font_ttf_size;

namespace kit {
namespace {

struct TtfFontDeleter {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
struct SurfaceDeleter {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using TtfFont = std::unique_ptr<TTF_Font, TtfFontDeleter>;

// Opens the built-in face through a read-only stream over its bytes. The 1 hands the stream to
// SDL_ttf, which closes it with the font, so it must not be freed here. Null if either step fails.
TtfFont open_face(int points) {
    SDL_RWops* rw = SDL_RWFromConstMem(kit_font_ttf, static_cast<int>(kit_font_ttf_size));
    return TtfFont(rw ? TTF_OpenFontRW(rw, 1, points) : nullptr);
}

// The largest face whose line height and advance both fit the cell.
TtfFont fitting_face(int cell_w, int cell_h) {
    // Going down from the cell's height, the first size that fits is the largest. In a fixed-pitch
    // face the advance of 'M' stands for every character's.
    for (int points = cell_h; points >= 2; --points) {
        TtfFont f = open_face(points);
        if (!f) return nullptr;
        int advance = 0;
        if (TTF_GlyphMetrics32(f.get(), 'M', nullptr, nullptr, nullptr, nullptr, &advance) == 0 &&
            TTF_FontHeight(f.get()) <= cell_h && advance <= cell_w)
            return f;
    }
    return nullptr;
}

// A cell is 14/3 by 8 pixels per size step, the width rounded: size 1 gives 5 by 8, size 2 gives 9
// by 16, size 3 gives 14 by 24.
Glyphs render(int size) {
    Glyphs g;
    g.width = static_cast<int>(std::lround(14.0 * size / 3.0));
    g.height = 8 * size;
    const std::size_t cell = static_cast<std::size_t>(g.width) * g.height;
    // The 95 characters from ' ' to '~' and one blank cell, which the loop below never writes.
    g.cells.assign(cell * 96, kBlack);
    if (!TTF_WasInit() && TTF_Init() != 0) return g; // blank cells still erase
    TtfFont face = fitting_face(g.width, g.height);
    if (!face) return g;
    const int top = (g.height - TTF_FontHeight(face.get())) / 2;
    for (int c = 32; c < 127; ++c) {
        std::unique_ptr<SDL_Surface, SurfaceDeleter> s(TTF_RenderGlyph32_Blended(
            face.get(), static_cast<Uint32>(c), SDL_Color{255, 255, 255, 255}));
        // A character that can't be rendered keeps its black cell.
        if (!s || SDL_LockSurface(s.get()) != 0) continue;
        Pixel* out = &g.cells[(c - 32) * cell];
        // Negative when the glyph's image is wider than the cell; the test on cx then trims both
        // sides.
        const int left = (g.width - s->w) / 2;
        for (int y = 0; y < s->h; ++y) {
            const int cy = top + y;
            if (cy < 0 || cy >= g.height) continue;
            // The pitch counts bytes and may include padding, so rows are stepped in bytes before
            // the cast.
            const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                                              y * s->pitch);
            for (int x = 0; x < s->w; ++x) {
                const int cx = left + x;
                if (cx < 0 || cx >= g.width) continue;
                Uint8 r, gr, b, a;
                SDL_GetRGBA(row[x], s->format, &r, &gr, &b, &a);
                // White over black: the coverage is the grey level.
                out[cy * g.width + cx] = kBlack | Pixel(a) << 16 | Pixel(a) << 8 | a;
            }
        }
        SDL_UnlockSurface(s.get());
    }
    return g;
}

// Renders a size on first use. A map's entries stay put as others are added, so the reference
// remains good. Blank cells from a failed render are kept too, and not tried again.
const Glyphs& glyphs(int size) {
    auto& cache = kit().glyphs;
    auto it = cache.find(size);
    if (it == cache.end()) it = cache.emplace(size, render(size)).first;
    return it->second;
}

} // namespace
} // namespace kit

void settextstyle(int font, int direction, int charsize) {
    kit::draw(kit::signature(kit::Op::SetTextStyle, {font, direction, charsize}), false,
              [&](kit::Window& w) {
                  w.text = kit::TextStyle{font, direction, std::clamp(charsize, 1, 10)};
              });
}

void outtextxy(int x, int y, const char* text) {
    if (!text) return;
    // The size is part of the signature because the same text at another size draws other pixels.
    const int size = kit::kit().current() ? kit::kit().current()->text.size : 0;
    const auto call = kit::signature(kit::Op::OutTextXY,
                                     {x, y, size, static_cast<long long>(kit::text_hash(text))});
    kit::draw(call, true, [&](kit::Window& w) {
        const kit::Glyphs& g = kit::glyphs(w.text.size);
        kit::Canvas& c = w.canvas;
        // Positions in 64 bits: text may start anywhere an int reaches, and only its cells
        // and rows over the canvas are drawn.
        const long long top = y, rows = g.height;
        // With 16 rows, y = -5 draws rows 5 to 15; y at or below the canvas's bottom edge draws
        // none.
        const int row_a = static_cast<int>(std::clamp(-top, 0LL, rows));
        const int row_b = static_cast<int>(std::clamp(c.height() - top, 0LL, rows));
        long long left = x;
        for (const char* p = text; *p && left < c.width(); ++p, left += g.width) {
            // Cells wholly left of the canvas are passed over but still advance the position.
            if (left + g.width <= 0) continue;
            const kit::Pixel* cell = g.cell(static_cast<unsigned char>(*p));
            for (int cy = row_a; cy < row_b; ++cy)
                c.put_row(static_cast<int>(left), static_cast<int>(top + cy), cell + cy * g.width,
                          g.width);
        }
    });
}
