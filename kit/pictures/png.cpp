// PNG pictures, decoded a row at a time by libpng, an interlaced one pass by pass, within the
// limits libpng offers for what a file may make it hold.

#include "decoders.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace kit {

namespace {

// libpng jumps back on errors as libjpeg does (jpeg.cpp), to the jmp_buf it keeps, with its
// message kept. Its warnings, benign errors among them, go nowhere: all but those about the
// limits set below. The callbacks allocate nothing.
class PngDecoder {
  public:
    explicit PngDecoder(std::FILE* in) : in_(in) {
        png_ = png_create_read_struct_2(
            PNG_LIBPNG_VER_STRING, this,
            [](png_structp png, png_const_charp message) {
                static_cast<PngDecoder*>(png_get_error_ptr(png))->fail(message);
            },
            [](png_structp png, png_const_charp message) {
                if (over_a_limit(message))
                    static_cast<PngDecoder*>(png_get_error_ptr(png))->fail(message);
            },
            nullptr,
            [](png_structp, png_alloc_size_t n) -> png_voidp {
                allocating(n);
                return std::malloc(n);
            },
            [](png_structp, png_voidp p) { std::free(p); });
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngDecoder() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Why the decoder gave up.
    std::string why() const { return why_.empty() ? message_ : why_; }

    // Reads the chunks before the image data; nothing is allocated for the pixels yet.
    std::optional<Size> header() {
        if (!info_) {
            why_ = "out of memory";
            return std::nullopt;
        }
        if (setjmp(png_jmpbuf(png_))) return std::nullopt;
        // Width and height each up to the whole pixel budget; their product is checked after.
        png_set_user_limits(png_, kMaxPicturePixels, kMaxPicturePixels);
        // libpng stops keeping text chunks two before this count.
        png_set_chunk_cache_max(png_, kMaxPngTextChunks + 2);
        png_set_chunk_malloc_max(png_, kMaxPngChunkBytes);
        // The end of the file is an error, so a picture cut short cannot be read past or round
        // again.
        png_init_io(png_, in_);
        png_read_info(png_, info_);
        return Size{png_get_image_width(png_, info_), png_get_image_height(png_, info_)};
    }

    // After header(): sets the rows to come out as ARGB8888; returns their size.
    std::optional<Size> start(const Target&) {
        if (setjmp(png_jmpbuf(png_))) return std::nullopt;
        const png_uint_32 width = png_get_image_width(png_, info_);
        // libpng keeps two rows of up to 8 bytes a pixel as it decodes, and we one of 4.
        if (std::uint64_t(width) * 20 > kPictureMemoryBudget) {
            why_ = over_budget("rows this wide", std::uint64_t(width) * 20);
            return std::nullopt;
        }
        // Any layout to 8-bit BGRA in memory, i.e. ARGB8888: palettes, grey and transparency
        // expanded, 16-bit channels cut to their high byte, opaque where there is no alpha.
        png_set_expand(png_);
        png_set_strip_16(png_);
        png_set_gray_to_rgb(png_);
        png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
        if (kLittleEndian)
            png_set_bgr(png_);
        else
            png_set_swap_alpha(png_);
        passes_ = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        if (png_get_rowbytes(png_, info_) != std::size_t(width) * 4) {
            why_ = "rows of an unexpected layout";
            return std::nullopt;
        }
        return Size{width, png_get_image_height(png_, info_)};
    }
    std::size_t row_bytes() const { return std::size_t(png_get_image_width(png_, info_)) * 4; }

    // After start(): decodes every row, in `scratch` (row_bytes()) where `s` needs it, then
    // reads on to the end chunk. An interlaced picture comes in libpng's seven passes, each
    // giving some of the pixels of some rows; only those are taken from each.
    bool rows(Sampler& s, std::uint8_t* scratch) {
        if (setjmp(png_jmpbuf(png_))) return false;
        const png_uint_32 height = png_get_image_height(png_, info_);
        const auto& columns = s.columns();
        for (int pass = 0; pass < passes_; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) {
                const bool in_pass = passes_ == 1 || PNG_ROW_IN_INTERLACE_PASS(y, pass);
                Pixel* kept = in_pass ? s.kept(y) : nullptr;
                png_read_row(png_, kept ? scratch : nullptr, nullptr);
                if (!kept) continue;
                for (std::size_t i = 0; i < columns.size(); ++i)
                    if (passes_ == 1 || PNG_COL_IN_INTERLACE_PASS(columns[i], pass))
                        std::memcpy(&kept[i], scratch + 4 * std::size_t(columns[i]), 4);
            }
        png_read_end(png_, info_);
        return true;
    }

  private:
    [[noreturn]] void fail(const char* message) {
        std::snprintf(message_, sizeof message_, "%s", message);
        png_longjmp(png_, 1);
    }

    // Over the limits set in header() libpng skips the chunk and calls it a benign error; a
    // picture built to hit them is refused. These are libpng's words for them. A text chunk
    // that would inflate past the limit is "truncated", as one whose stream is cut short is:
    // both are refused.
    static bool over_a_limit(const char* message) {
        for (const char* words :
             {"no space in chunk cache", "chunk data is too large", "exceeds application limits"})
            if (std::strstr(message, words)) return true;
        return (!std::strncmp(message, "zTXt: ", 6) || !std::strncmp(message, "iTXt: ", 6)) &&
               std::strstr(message, "truncated");
    }

    std::FILE* in_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int passes_ = 1;
    char message_[200] = {};
    std::string why_;
};

} // namespace

std::optional<Size> png_size(std::FILE* in) {
    return PngDecoder(in).header();
}

bool draw_png(Canvas& c, std::FILE* in, const Target& t, std::string& why) {
    return draw_decoded<PngDecoder>(c, in, t, why);
}

} // namespace kit
