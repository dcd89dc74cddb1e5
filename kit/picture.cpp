// Pictures from files: read defensively, decoded by libjpeg-turbo, libpng or SDL's BMP reader
// under the limits those decoders offer, and scaled into a box of the current window.

#include "picture.h"

#include "graphics.h"
#include "state.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>

namespace kit {
namespace {

std::uint32_t le16(const std::uint8_t* p) {
    return p[0] | p[1] << 8;
}
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

enum class Kind { Jpeg, Png, Bmp };

std::optional<Kind> kind_of(std::span<const std::uint8_t> b) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Kind::Jpeg;
    if (b.size() >= 8 && !std::memcmp(b.data(), png, 8)) return Kind::Png;
    if (b.size() >= 2 && b[0] == 'B' && b[1] == 'M') return Kind::Bmp;
    return std::nullopt;
}

bool size_allowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

// Over a PixelBuffer of ours, like a canvas, to spare a large picture its thousands of page
// faults; the surface's `userdata` owns the buffer.
Picture blank_picture(std::uint32_t width, std::uint32_t height) {
    std::unique_ptr<PixelBuffer> pixels;
    try {
        pixels = std::make_unique<PixelBuffer>(std::size_t(width) * height, Pixel{0});
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
        pixels->data(), static_cast<int>(width), static_cast<int>(height), 32,
        static_cast<int>(width * 4), SDL_PIXELFORMAT_ARGB8888);
    if (!s) return nullptr;
    s->userdata = pixels.release();
    return Picture(s);
}

std::uint8_t* row_of(const Picture& p, std::uint32_t y) {
    return static_cast<std::uint8_t*>(p->pixels) + std::size_t(y) * std::size_t(p->pitch);
}

constexpr bool kLittleEndian = SDL_BYTEORDER == SDL_LIL_ENDIAN;

// ---- JPEG ----------------------------------------------------------------------------------
// libjpeg reports a failure by calling error_exit, which must not return: ours jumps back into
// the member function that called the library. Those functions hold nothing with a destructor
// between their setjmp and the library calls, so the jump skips no cleanup; the decoder itself is
// released by this object's destructor.
class JpegDecoder {
  public:
    explicit JpegDecoder(std::span<const std::uint8_t> bytes) : bytes_(bytes) {
        info_.err = jpeg_std_error(&errors_);
        errors_.error_exit = [](j_common_ptr c) { fail(c); };
        errors_.output_message = [](j_common_ptr) {};
        // A warning means corrupt data, which the decoder would draw as garbage: refuse it.
        errors_.emit_message = [](j_common_ptr c, int level) {
            if (level < 0) fail(c);
        };
        // Called between the passes over the input: every scan costs a pass over the whole
        // picture, however little it holds, so their number is capped where they come in.
        progress_.progress_monitor = [](j_common_ptr c) {
            if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxJpegScans) fail(c);
        };
        info_.client_data = this;
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&info_); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Reads up to the first scan; nothing is allocated for the pixels yet.
    std::optional<Size> header() {
        if (setjmp(failed_)) return std::nullopt;
        jpeg_create_decompress(&info_);
        info_.progress = &progress_;
        jpeg_mem_src(&info_, bytes_.data(), static_cast<unsigned long>(bytes_.size()));
        jpeg_read_header(&info_, TRUE);
        return Size{info_.image_width, info_.image_height};
    }

    // After header(): decodes every row straight into `out`, then reads on to the end marker.
    bool pixels(Picture& out) {
        if (setjmp(failed_)) return false;
        // CMYK comes out as it is stored and is turned into colours below.
        const bool cmyk = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
        info_.out_color_space = cmyk ? JCS_CMYK : kLittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
        jpeg_start_decompress(&info_);
        out = blank_picture(info_.output_width, info_.output_height);
        if (!out) return false;
        while (info_.output_scanline < info_.output_height) {
            JSAMPROW rows[16];
            const JDIMENSION n =
                std::min<JDIMENSION>(16, info_.output_height - info_.output_scanline);
            for (JDIMENSION k = 0; k < n; ++k)
                rows[k] = row_of(out, info_.output_scanline + k);
            jpeg_read_scanlines(&info_, rows, n);
        }
        jpeg_finish_decompress(&info_);
        if (cmyk) cmyk_to_rgb(out, info_.saw_Adobe_marker);
        return true;
    }

  private:
    [[noreturn]] static void fail(j_common_ptr c) {
        std::longjmp(static_cast<JpegDecoder*>(c->client_data)->failed_, 1);
    }

    // Ink to light, in place; Adobe's files store the ink inverted.
    static void cmyk_to_rgb(const Picture& p, bool inverted) {
        for (int y = 0; y < p->h; ++y) {
            std::uint8_t* row = row_of(p, static_cast<std::uint32_t>(y));
            for (int x = 0; x < p->w; ++x) {
                std::uint8_t* s = row + 4 * x;
                auto light = [&](int k) -> Pixel { return inverted ? s[k] : 255 - s[k]; };
                const Pixel k = light(3);
                const Pixel rgb = (light(0) * k + 127) / 255 << 16 |
                                  (light(1) * k + 127) / 255 << 8 | (light(2) * k + 127) / 255;
                const Pixel argb = 0xFF000000u | rgb;
                std::memcpy(s, &argb, 4);
            }
        }
    }

    std::span<const std::uint8_t> bytes_;
    jpeg_decompress_struct info_{};
    jpeg_error_mgr errors_{};
    jpeg_progress_mgr progress_{};
    std::jmp_buf failed_;
};

// ---- PNG -----------------------------------------------------------------------------------
// libpng jumps back on errors the same way, to the jmp_buf it keeps; its messages, errors and
// warnings alike, go nowhere.
class PngDecoder {
  public:
    explicit PngDecoder(std::span<const std::uint8_t> bytes) : rest_(bytes) {
        png_ = png_create_read_struct(
            PNG_LIBPNG_VER_STRING, nullptr,
            [](png_structp png, png_const_charp) { png_longjmp(png, 1); },
            [](png_structp, png_const_charp) {});
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngDecoder() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Reads the chunks before the image data; nothing is allocated for the pixels yet.
    std::optional<Size> header() {
        if (!info_) return std::nullopt;
        if (setjmp(png_jmpbuf(png_))) return std::nullopt;
        // Width and height each up to the whole pixel budget; their product is checked after.
        png_set_user_limits(png_, kMaxPicturePixels, kMaxPicturePixels);
        // libpng stops keeping text chunks two before this count.
        png_set_chunk_cache_max(png_, kMaxPngTextChunks + 2);
        png_set_chunk_malloc_max(png_, kMaxPngChunkBytes);
        // Over those limits libpng only skips the chunk and calls it a benign error: make it a
        // real one, so a picture built to hit them is refused.
        png_set_benign_errors(png_, 0);
        png_set_read_fn(png_, this, [](png_structp png, png_bytep to, png_size_t n) {
            // The end of the file is an error, so a picture cut short cannot be read past or
            // round again.
            auto& self = *static_cast<PngDecoder*>(png_get_io_ptr(png));
            if (n > self.rest_.size()) png_error(png, "cut short");
            std::memcpy(to, self.rest_.data(), n);
            self.rest_ = self.rest_.subspan(n);
        });
        png_read_info(png_, info_);
        return Size{png_get_image_width(png_, info_), png_get_image_height(png_, info_)};
    }

    // After header(): decodes every row straight into `out`, then reads on to the end chunk.
    bool pixels(Picture& out) {
        if (setjmp(png_jmpbuf(png_))) return false;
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
        const int passes = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        const png_uint_32 width = png_get_image_width(png_, info_);
        const png_uint_32 height = png_get_image_height(png_, info_);
        if (png_get_rowbytes(png_, info_) != std::size_t(width) * 4) return false;
        out = blank_picture(width, height);
        if (!out) return false;
        for (int pass = 0; pass < passes; ++pass)
            for (png_uint_32 y = 0; y < height; ++y)
                png_read_row(png_, row_of(out, y), nullptr);
        png_read_end(png_, info_);
        return true;
    }

  private:
    std::span<const std::uint8_t> rest_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// ---- BMP -----------------------------------------------------------------------------------
std::optional<Size> bmp_size(std::span<const std::uint8_t> b) {
    if (b.size() < 26) return std::nullopt;
    if (le32(&b[14]) == 12) return Size{le16(&b[18]), le16(&b[20])};
    const auto w = static_cast<std::int32_t>(le32(&b[18]));
    const auto h = static_cast<std::int32_t>(le32(&b[22]));
    if (w <= 0 || h == INT32_MIN) return std::nullopt;
    return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h < 0 ? -h : h)};
}

Picture decode_bmp(std::span<const std::uint8_t> bytes) {
    const auto size = bmp_size(bytes);
    if (!size || !size_allowed(size->width, size->height)) return nullptr;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return nullptr;
    const Picture raw(SDL_LoadBMP_RW(rw, 1));
    if (!raw || !size_allowed(std::uint64_t(raw->w), std::uint64_t(raw->h))) return nullptr;
    return Picture(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_ARGB8888, 0));
}

template <class Decoder> Picture decode_with(std::span<const std::uint8_t> bytes) {
    Decoder d(bytes);
    const auto size = d.header();
    Picture p;
    if (!size || !size_allowed(size->width, size->height) || !d.pixels(p)) return nullptr;
    return p;
}

} // namespace

void SurfaceFree::operator()(SDL_Surface* s) const {
    if (!s) return;
    auto* pixels = static_cast<PixelBuffer*>(s->userdata);
    SDL_FreeSurface(s);
    delete pixels;
}

std::optional<std::vector<std::uint8_t>> read_picture_file(const char* path) {
    struct stat st;
    if (!path || ::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    // O_NONBLOCK: should the name be swapped for a FIFO after the check, opening still returns.
    Fd f{::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    if (st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > kMaxPictureFileBytes)
        return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(st.st_size));
    std::size_t got = 0;
    while (got < bytes.size()) {
        const ssize_t n = ::read(f.fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break; // the file shrank meanwhile: decode what is there
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    if (bytes.empty()) return std::nullopt;
    return bytes;
}

std::optional<Size> picture_size(std::span<const std::uint8_t> bytes) {
    const auto kind = kind_of(bytes);
    if (!kind) return std::nullopt;
    switch (*kind) {
    case Kind::Jpeg:
        return JpegDecoder(bytes).header();
    case Kind::Png:
        return PngDecoder(bytes).header();
    case Kind::Bmp:
        return bmp_size(bytes);
    }
    return std::nullopt;
}

Picture decode_picture(std::span<const std::uint8_t> bytes) {
    const auto kind = kind_of(bytes);
    if (!kind || bytes.size() > kMaxPictureFileBytes) return nullptr;
    switch (*kind) {
    case Kind::Jpeg:
        return decode_with<JpegDecoder>(bytes);
    case Kind::Png:
        return decode_with<PngDecoder>(bytes);
    case Kind::Bmp:
        return decode_bmp(bytes);
    }
    return nullptr;
}

void draw_picture(Canvas& c, const SDL_Surface& p, int left, int top, int right, int bottom) {
    const long long dw = static_cast<long long>(right) - left + 1;
    const long long dh = static_cast<long long>(bottom) - top + 1;
    if (dw <= 0 || dh <= 0 || p.w <= 0 || p.h <= 0) return;
    const int x0 = std::max(left, 0), x1 = std::min(right, c.width() - 1);
    const int y0 = std::max(top, 0), y1 = std::min(bottom, c.height() - 1);
    if (x0 > x1 || y0 > y1) return;
    // Nearest pixel, sampled at the centre of each target pixel: exact integers, so the same
    // picture always lands on the same pixels. The columns are worked out once; each row is
    // then made in `out` and written whole. In long long before subtracting: a box may run from
    // INT_MIN to INT_MAX.
    const std::size_t n = static_cast<std::size_t>(x1 - x0) + 1;
    std::vector<int> column(n);
    for (std::size_t i = 0; i < n; ++i)
        column[i] =
            static_cast<int>(((2 * (x0 + static_cast<long long>(i) - left) + 1) * p.w) / (2 * dw));
    std::vector<Pixel> out(n);
    for (int y = y0; y <= y1; ++y) {
        const long long sy = ((2 * (static_cast<long long>(y) - top) + 1) * p.h) / (2 * dh);
        const auto* row = reinterpret_cast<const Pixel*>(
            static_cast<const std::uint8_t*>(p.pixels) + sy * p.pitch);
        for (std::size_t i = 0; i < n; ++i) {
            const Pixel s = row[column[i]];
            const Pixel a = s >> 24;
            if (a == 255) {
                out[i] = s;
                continue;
            }
            const Pixel d = c.at(x0 + static_cast<int>(i), y);
            auto mix = [&](int shift) {
                const Pixel sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                return ((sc * a + dc * (255 - a) + 127) / 255) << shift;
            };
            out[i] = 0xFF000000u | mix(16) | mix(8) | mix(0);
        }
        c.put_row(x0, y, out.data(), static_cast<int>(n));
    }
}

} // namespace kit

void readimagefile(const char* filename, int left, int top, int right, int bottom) {
    // The file may change between calls, so this is never skipped.
    kit::draw(kit::signature(kit::Op::ReadImageFile, {left, top, right, bottom}),
              [&](kit::Window& w) {
                  const auto bytes = kit::read_picture_file(filename);
                  if (!bytes) return;
                  const kit::Picture p = kit::decode_picture(*bytes);
                  if (p) kit::draw_picture(w.canvas, *p, left, top, right, bottom);
              });
}
