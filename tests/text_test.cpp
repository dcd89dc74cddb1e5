// The kit's text held against the face as SDL2_ttf renders it here: the kit draws from cells
// rendered at build time, and every expected picture elsewhere is drawn by the kit itself.

#include "graphics.h"
#include "hooks/hooks.h"

#include <SDL.h>
#include <SDL_ttf.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct FontCloser {
    void operator()(TTF_Font* f) const { TTF_CloseFont(f); }
};
struct SurfaceFreer {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Font = std::unique_ptr<TTF_Font, FontCloser>;
using Surface = std::unique_ptr<SDL_Surface, SurfaceFreer>;

// 14 x 24 at character size 3, in proportion at the others.
int cell_width(int size) {
    return static_cast<int>(std::lround(14.0 * size / 3));
}
int cell_height(int size) {
    return 8 * size;
}

// The face at the largest size whose line and advance fit the cell, as the cells are made.
Font fitting_face(int w, int h) {
    for (int points = h; points >= 2; --points) {
        Font f(TTF_OpenFont(XSI0_FONT_FILE, points));
        int advance = 0;
        if (f &&
            TTF_GlyphMetrics32(f.get(), 'M', nullptr, nullptr, nullptr, nullptr, &advance) == 0 &&
            TTF_FontHeight(f.get()) <= h && advance <= w)
            return f;
    }
    return nullptr;
}

// A character as its cell should look, a grey level a pixel: the glyph centred across the cell
// and the face's line down it, white on black, so each pixel's coverage is its grey.
std::vector<int> rendered(TTF_Font* face, char c, int w, int h) {
    std::vector<int> cell(static_cast<std::size_t>(w * h), 0);
    Surface s(TTF_RenderGlyph32_Blended(face, static_cast<unsigned char>(c), {255, 255, 255, 255}));
    if (!s) return cell; // the space has no ink
    Surface argb(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_ARGB8888, 0));
    if (!argb) return {};
    const int left = (w - argb->w) / 2, top = (h - TTF_FontHeight(face)) / 2;
    for (int y = 0; y < argb->h; ++y)
        for (int x = 0; x < argb->w; ++x) {
            if (top + y < 0 || top + y >= h || left + x < 0 || left + x >= w) continue;
            const auto* row = static_cast<const std::uint8_t*>(argb->pixels) + y * argb->pitch;
            std::uint32_t p;
            std::memcpy(&p, row + 4 * x, 4);
            cell[static_cast<std::size_t>((top + y) * w + left + x)] = static_cast<int>(p >> 24);
        }
    return cell;
}

class Text : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(TTF_Init(), 0) << TTF_GetError();
        initwindow(1000, 1000);
    }
    void TearDown() override {
        closegraph(ALL_WINDOWS);
        TTF_Quit();
    }
};

// Every printable character at every size, sixteen to a line, each pixel within one of the
// sixteen grey levels the cells keep.
TEST_F(Text, EveryCharacterIsTheFaceAsSdlTtfRendersIt) {
    constexpr int kStep = 255 / 15, kPerLine = 16;
    for (int size = 1; size <= 10; ++size) {
        const int w = cell_width(size), h = cell_height(size);
        const Font face = fitting_face(w, h);
        ASSERT_TRUE(face) << XSI0_FONT_FILE << " at size " << size << ": " << TTF_GetError();
        settextstyle(8, 0, size); // one face for every font
        std::string line;
        for (char c = ' '; c <= '~'; ++c) {
            line += c;
            if (line.size() == kPerLine || c == '~') {
                outtextxy(0, (c - ' ') / kPerLine * h, line.c_str());
                line.clear();
            }
        }
        std::string wrong; // the characters whose cells are not the face's
        for (char c = ' '; c <= '~'; ++c) {
            const std::vector<int> want = rendered(face.get(), c, w, h);
            ASSERT_EQ(want.size(), static_cast<std::size_t>(w * h)) << SDL_GetError();
            const int left = (c - ' ') % kPerLine * w, top = (c - ' ') / kPerLine * h;
            bool same = true;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const std::uint32_t p = kit_hooks::pixel(left + x, top + y);
                    for (int shift : {0, 8, 16})
                        same &= std::abs(static_cast<int>(p >> shift & 0xFF) -
                                         want[static_cast<std::size_t>(y * w + x)]) <= kStep;
                }
            if (!same) wrong += c;
        }
        EXPECT_EQ(wrong, "") << "at size " << size << ", these characters are not the face's";
    }
}

} // namespace
