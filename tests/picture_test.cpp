// Pictures from files: exact scaling and clipping, the three formats, and every kind of file
// that must draw nothing, on SDL's offscreen driver. Test pictures are made at run time.

#include "graphics.h"
#include "hooks/hooks.h"
#include "pictures/picture.h"

#include <SDL.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
#include <png.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <grp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#endif

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <direct.h>
#include <process.h>
#include <random>
#endif

#include "posix_env.h" // setenv on Windows

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// ---- The decoders' allocations, watched --------------------------------------------------
// A picture too large to draw must be refused from its header, before anything asks for its
// pixels, and no decoder may hold more than the budget at once: the largest request shows that.
// SDL's BMP reader allocates through SDL's allocator, watched here; libjpeg and libpng through
// their own allocators, which the kit tells of every block (kit::decoder_allocation).
// Requests from SDL no honest picture needs fail outright, so a broken check fails the test
// instead of taking the machine's memory.
constexpr std::size_t kDishonest = std::size_t{1} << 30;
std::atomic<std::size_t> largest_request{0};
SDL_malloc_func real_malloc;
SDL_calloc_func real_calloc;
SDL_realloc_func real_realloc;
SDL_free_func real_free;

bool note(std::size_t bytes) {
    std::size_t seen = largest_request.load();
    while (bytes > seen && !largest_request.compare_exchange_weak(seen, bytes)) {
    }
    return bytes < kDishonest;
}
void* watched_malloc(std::size_t n) {
    return note(n) ? real_malloc(n) : nullptr;
}
void* watched_calloc(std::size_t k, std::size_t n) {
    return note(n && k > SIZE_MAX / n ? SIZE_MAX : k * n) ? real_calloc(k, n) : nullptr;
}
void* watched_realloc(void* p, std::size_t n) {
    return note(n) ? real_realloc(p, n) : nullptr;
}

const bool allocator_watched = [] {
    kit::decoder_allocation = [](std::uint64_t n) {
        note(std::size_t(std::min<std::uint64_t>(n, SIZE_MAX)));
    };
    SDL_GetMemoryFunctions(&real_malloc, &real_calloc, &real_realloc, &real_free);
    return SDL_SetMemoryFunctions(watched_malloc, watched_calloc, watched_realloc, real_free) == 0;
}();

// ---- Test pictures -------------------------------------------------------------------------
struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

constexpr std::uint32_t kTopLeft = 0xC02040, kTopRight = 0x30D050, kBottomLeft = 0x2040E0,
                        kBottomRight = 0xF0E020;
// Top left, top right, bottom left, bottom right.
using Colours = std::array<std::uint32_t, 4>;
constexpr Colours kColours = {kTopLeft, kTopRight, kBottomLeft, kBottomRight};
constexpr Colours kGreys = {0x202020, 0x606060, 0xA0A0A0, 0xE0E0E0};

// A w x h picture in four flat colours, split after column `split_x` and row `split_y`.
Surface quadrants(int w, int h, int split_x, int split_y, Uint32 format = SDL_PIXELFORMAT_ARGB8888,
                  const Colours& colours = kColours) {
    Surface s(SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, format));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = colours[(y < split_y ? 0 : 2) + (x < split_x ? 0 : 1)];
            auto* row = reinterpret_cast<Uint32*>(static_cast<Uint8*>(s->pixels) + y * s->pitch);
            row[x] = SDL_MapRGB(s->format, c >> 16, c >> 8 & 0xFF, c & 0xFF);
        }
    return s;
}

Bytes slurp(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

Bytes first(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

void spill(const std::string& name, const Bytes& b) {
    std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), b.size());
}

// With its alpha channel if it has one, through libpng's own writer.
void save_png(const Surface& s, const std::string& name) {
    const bool alpha = SDL_ISPIXELFORMAT_ALPHA(s->format->format);
    const Surface bgr(SDL_ConvertSurfaceFormat(
        s.get(), alpha ? SDL_PIXELFORMAT_BGRA32 : SDL_PIXELFORMAT_BGR24, 0));
    ASSERT_TRUE(bgr);
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(bgr->w);
    image.height = static_cast<png_uint_32>(bgr->h);
    image.format = alpha ? PNG_FORMAT_BGRA : PNG_FORMAT_BGR;
    ASSERT_TRUE(png_image_write_to_file(&image, name.c_str(), 0, bgr->pixels, bgr->pitch, nullptr))
        << image.message;
}

// Quality 95, as libjpeg's defaults make it otherwise: colour 4:2:0, grey, or CMYK the way Adobe
// writes it, with the ink inverted (255 for none); baseline or progressive.
enum class Ink { Colour, Grey, Cmyk };
Bytes jpeg_of(const Surface& s, Ink ink = Ink::Colour, bool progressive = false) {
    const Surface rgb(SDL_ConvertSurfaceFormat(s.get(), SDL_PIXELFORMAT_RGB24, 0));
    EXPECT_TRUE(rgb);
    if (!rgb) return {};
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(rgb->w);
    info.image_height = static_cast<JDIMENSION>(rgb->h);
    info.input_components = ink == Ink::Cmyk ? 4 : ink == Ink::Grey ? 1 : 3;
    info.in_color_space = ink == Ink::Cmyk ? JCS_CMYK : ink == Ink::Grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 95, TRUE);
    if (progressive) jpeg_simple_progression(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> converted(std::size_t(rgb->w) * 4);
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = static_cast<JSAMPLE*>(rgb->pixels) + info.next_scanline * rgb->pitch;
        for (int x = 0; x < rgb->w && ink != Ink::Colour; ++x) {
            const JSAMPLE* c = row + 3 * x;
            if (ink == Ink::Grey) {
                converted[x] = c[0];
                continue;
            }
            const int k = std::max({c[0], c[1], c[2], JSAMPLE{1}});
            for (int i = 0; i < 3; ++i)
                converted[4 * x + i] = JSAMPLE((c[i] * 255 + k / 2) / k);
            converted[4 * x + 3] = JSAMPLE(k);
        }
        if (ink != Ink::Colour) row = converted.data();
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    Bytes b(out, out + size);
    std::free(out);
    return b;
}
void save_jpg(const Surface& s, const std::string& name) {
    spill(name, jpeg_of(s));
}
void save_cmyk_jpg(const Surface& s, const std::string& name) {
    spill(name, jpeg_of(s, Ink::Cmyk));
}
void save_bmp(const Surface& s, const std::string& name) {
    ASSERT_EQ(SDL_SaveBMP(s.get(), name.c_str()), 0) << SDL_GetError();
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A JPEG marker segment: the marker, its length and its payload.
Bytes segment(std::uint8_t marker, const Bytes& payload) {
    const std::size_t n = payload.size() + 2;
    return Bytes{0xFF, marker, std::uint8_t(n >> 8), std::uint8_t(n)} + payload;
}
Bytes frame(std::uint8_t marker, unsigned w, unsigned h) {
    return segment(marker, {8, std::uint8_t(h >> 8), std::uint8_t(h), std::uint8_t(w >> 8),
                            std::uint8_t(w), 1, 1, 0x11, 0});
}
const Bytes soi = {0xFF, 0xD8};

// Flat quantisation and, for the DC and AC coefficients alike, one Huffman code, '0', for the
// symbol 0: no difference, or the end of the block.
const Bytes flat_tables = segment(0xDB, Bytes{0} + Bytes(64, 1)) +
                          segment(0xC4, Bytes{0x00, 1} + Bytes(15, 0) + Bytes{0} + Bytes{0x10, 1} +
                                            Bytes(15, 0) + Bytes{0});
const Bytes eoi = {0xFF, 0xD9};
// The header of a scan of the one grey component over coefficients ss..se, successive
// approximation bits ah and al.
Bytes scan(int ss, int se, int ah, int al) {
    return segment(0xDA,
                   {1, 1, 0x00, std::uint8_t(ss), std::uint8_t(se), std::uint8_t(ah << 4 | al)});
}

// A grey 8 x 8 progressive JPEG of `scans` scans, each a step the decoder expects: every
// coefficient on its own, sent in its high bits first and refined bit by bit (14 scans each), its
// one block all zeros. Each scan's data is one code '0' padded with ones.
Bytes progressive_jpeg(int scans) {
    Bytes b = soi + flat_tables + frame(0xC2, 8, 8);
    for (int k = 0, n = 0; k < 64 && n < scans; ++k)
        for (int ah = 0; ah <= 13 && n < scans; ++ah, ++n)
            b = b + scan(k, k, ah == 0 ? 0 : 14 - ah, ah == 0 ? 13 : 13 - ah) + Bytes{0x7F};
    return b + eoi;
}

// A progressive side x side grey JPEG of 10,000 empty scans, which the decoder would each take
// as a pass over the whole picture; after the first, an end marker inside a comment, for anything
// that looks for the end by searching the bytes.
Bytes hidden_scan_bomb(unsigned side) {
    Bytes b = soi + flat_tables + frame(0xC2, side, side) + scan(0, 0, 0, 0) +
              segment(0xFE, {'e', 'n', 'd', ' ', 0xFF, 0xD9});
    const Bytes empty = scan(0, 0, 0, 0);
    b.reserve(b.size() + 10'000 * empty.size() + 2);
    for (int k = 1; k < 10'000; ++k)
        b.insert(b.end(), empty.begin(), empty.end());
    return b + eoi;
}

// A w x h grey JPEG, flat mid grey, made by hand: one scan that gives each block the Huffman code
// '0' for its DC (no change) and, in a baseline one, '0' again for the end of the block.
Bytes flat_jpeg(unsigned w, unsigned h, bool progressive) {
    const std::uint64_t bits = std::uint64_t((w + 7) / 8) * ((h + 7) / 8) * (progressive ? 1 : 2);
    Bytes data((bits + 7) / 8, 0x00);
    if (bits % 8) data.back() = std::uint8_t(0xFF >> (bits % 8)); // padded with one bits
    return soi + flat_tables + frame(progressive ? 0xC2 : 0xC0, w, h) +
           scan(0, progressive ? 0 : 63, 0, 0) + data + eoi;
}

// The 64 x 64 quadrants, no alpha, as `save` writes them.
Bytes encoded(void (*save)(const Surface&, const std::string&)) {
    save(quadrants(64, 64, 32, 32, SDL_PIXELFORMAT_RGB888), "encoded");
    return slurp("encoded");
}

// Grows a file to `size` without writing it: the tail reads as zeros and costs no disk.
void grow(const std::string& name, off_t size) {
    const int fd = ::open(name.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

std::size_t find_marker(const Bytes& jpeg, std::uint8_t marker) {
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
    ADD_FAILURE() << "no marker " << std::hex << int(marker);
    return 0;
}

void put_be16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = std::uint8_t(v >> 8);
    b[at + 1] = std::uint8_t(v);
}
void put_be32(Bytes& b, std::size_t at, std::uint32_t v) {
    put_be16(b, at, v >> 16);
    put_be16(b, at + 2, v & 0xFFFF);
}
void put_le32(Bytes& b, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k)
        b[at + k] = std::uint8_t(v >> 8 * k);
}

// Every pixel of the window outside `box` is black; inside, `expected(x, y)` says what it is.
void expect_canvas(int left, int top, int right, int bottom,
                   const std::function<std::uint32_t(int, int)>& expected) {
    const auto px = kit_hooks::pixels();
    int wrong = 0;
    for (int y = 0; y < kit_hooks::height(); ++y)
        for (int x = 0; x < kit_hooks::width(); ++x) {
            const bool inside = x >= left && x <= right && y >= top && y <= bottom;
            const std::uint32_t want = inside ? expected(x, y) : 0;
            const std::uint32_t got = px[y * kit_hooks::width() + x];
            if (got != want && ++wrong <= 5)
                ADD_FAILURE() << std::hex << "at " << std::dec << x << "," << y << std::hex
                              << ": 0x" << got << ", expected 0x" << want;
        }
    EXPECT_EQ(wrong, 0) << "pixels wrong";
}

bool all_black() {
    const auto px = kit_hooks::pixels();
    return std::all_of(px.begin(), px.end(), [](std::uint32_t p) { return p == 0; });
}

#ifdef _WIN32
// mkdtemp, which Windows' C runtime has not: the template's last six characters made into a name
// not yet taken.
char* mkdtemp(char* tmpl) {
    const std::size_t n = std::strlen(tmpl);
    if (n < 6) return nullptr;
    std::mt19937 random(std::random_device{}() ^ unsigned(_getpid()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        for (std::size_t i = n - 6; i < n; ++i)
            tmpl[i] = "0123456789abcdefghijklmnopqrstuvwxyz"[random() % 36];
        if (_mkdir(tmpl) == 0) return tmpl;
        if (errno != EEXIST) return nullptr;
    }
    return nullptr;
}
#endif

// This source file, taken before any test moves to a folder of its own: under Wine a Unix path
// names a file on the current folder's drive.
const fs::path kThisFile = fs::absolute(__FILE__);

// Each test works in a fresh directory of its own and names its files relative to it, as the
// game does.
class Picture : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(allocator_watched);
        old_cwd_ = fs::current_path();
        std::string tmpl = (fs::temp_directory_path() / "xsi0-picture-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        fs::current_path(dir_);
        initwindow(1000, 1000);
    }
    void TearDown() override {
        closegraph(ALL_WINDOWS);
        fs::current_path(old_cwd_);
        fs::remove_all(dir_);
    }

  private:
    fs::path old_cwd_, dir_;
};

TEST_F(Picture, PngFillsItsBoxExactlyWithBothCornersIncluded) {
    // 5 x 3 split after column 2 and row 1, into 351 x 142 pixels: the splits land at 140.4 and
    // 47.33 pixels into the box, so sampling pixel centres (not corners) puts them after
    // column 239 and row 246.
    save_png(quadrants(5, 3, 2, 1), "q.png");
    readimagefile("q.png", 100, 200, 450, 341);
    expect_canvas(100, 200, 450, 341, [](int x, int y) {
        return y <= 246 ? (x <= 239 ? kTopLeft : kTopRight)
                        : (x <= 239 ? kBottomLeft : kBottomRight);
    });
}

TEST_F(Picture, BoxesOffTheWindowAreClippedWithoutChangingTheScale) {
    struct Case {
        int left, top, right, bottom;
    };
    // A 2 x 2 picture: each target pixel takes the picture pixel under its centre.
    save_png(quadrants(2, 2, 1, 1), "q.png");
    for (const Case c : {Case{-1000, -1000, 1999, 1999}, Case{600, -300, 1399, 399},
                         Case{-700, 800, 199, 1999}, Case{INT_MIN, INT_MIN, INT_MAX, INT_MAX}}) {
        SCOPED_TRACE(testing::Message()
                     << "box " << c.left << "," << c.top << " - " << c.right << "," << c.bottom);
        closegraph(ALL_WINDOWS);
        initwindow(1000, 1000);
        readimagefile("q.png", c.left, c.top, c.right, c.bottom);
        const double w = double(c.right) - c.left + 1, h = double(c.bottom) - c.top + 1;
        expect_canvas(c.left, c.top, c.right, c.bottom, [&](int x, int y) {
            const bool left = (x - double(c.left) + 0.5) * 2 / w < 1;
            const bool top = (y - double(c.top) + 0.5) * 2 / h < 1;
            return top ? (left ? kTopLeft : kTopRight) : (left ? kBottomLeft : kBottomRight);
        });
    }
}

TEST_F(Picture, EachFormatDecodesWithItsColoursInPlace) {
    struct Case {
        const char* name;
        void (*save)(const Surface&, const std::string&);
        Uint32 format;
        off_t pad_to; // 0: as saved
        int tolerance;
    };
    const Case cases[] = {
        {"q.jpg", save_jpg, SDL_PIXELFORMAT_ARGB8888, 0, 12},
        {"cmyk.jpg", save_cmyk_jpg, SDL_PIXELFORMAT_RGB888, 0, 12},
        // No alpha: SDL writes the classic 24-bit, bottom-up layout.
        {"q.bmp", save_bmp, SDL_PIXELFORMAT_RGB888, 0, 0},
        // A file of exactly 64 MiB is still read: a PNG with zeros after its end.
        {"q.png", save_png, SDL_PIXELFORMAT_ARGB8888, off_t{kit::kMaxPictureFileBytes}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        closegraph(ALL_WINDOWS);
        initwindow(1000, 1000);
        c.save(quadrants(64, 64, 32, 32, c.format), c.name);
        if (c.pad_to) grow(c.name, c.pad_to);
        readimagefile(c.name, 300, 300, 427, 427);
        const struct {
            int x, y;
            std::uint32_t colour;
        } probes[] = {{332, 332, kTopLeft},
                      {396, 332, kTopRight},
                      {332, 396, kBottomLeft},
                      {396, 396, kBottomRight}};
        for (const auto& p : probes) {
            const std::uint32_t got = kit_hooks::pixel(p.x, p.y);
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int(got >> shift & 0xFF), int(p.colour >> shift & 0xFF), c.tolerance)
                    << std::hex << "got 0x" << got << " at " << std::dec << p.x << "," << p.y;
        }
        EXPECT_EQ(kit_hooks::pixel(299, 299), 0u);
        EXPECT_EQ(kit_hooks::pixel(428, 428), 0u);
    }
}

// A PNG chunk with its length and checksum.
Bytes chunk(const char* type, const Bytes& data) {
    Bytes b(8);
    put_be32(b, 0, std::uint32_t(data.size()));
    std::memcpy(&b[4], type, 4);
    b = b + data + Bytes(4);
    put_be32(b, b.size() - 4, SDL_crc32(0, &b[4], data.size() + 4));
    return b;
}

// `png` with `chunks` inserted after its header.
Bytes png_with(Bytes png, const Bytes& chunks) {
    png.insert(png.begin() + 33, chunks.begin(), chunks.end());
    return png;
}

// A compressed text chunk whose words inflate to `size` bytes: a well-formed one, under a keyword
// PNG registers, which every libpng reads (1.6.48 on refuses some shorter ones before counting).
Bytes ztxt(std::size_t size) {
    const Bytes words(size, 'a');
    uLongf packed_size = compressBound(uLong(size));
    Bytes packed(packed_size);
    EXPECT_EQ(compress2(packed.data(), &packed_size, words.data(), uLong(size), 9), Z_OK);
    packed.resize(packed_size);
    return chunk("zTXt", Bytes{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 0} + packed);
}

// A PNG with `n` compressed text chunks (each of nothing) after its header.
Bytes png_with_texts(const Bytes& png, int n) {
    const Bytes text = ztxt(0);
    Bytes chunks;
    for (int k = 0; k < n; ++k)
        chunks = chunks + text;
    return png_with(png, chunks);
}

TEST_F(Picture, DecoderWorkIsCappedWhereNoPictureNeedsMore) {
    const Bytes png = encoded(save_png);
    const struct {
        const char* name;
        Bytes bytes;
        bool drawn;
    } cases[] = {
        {"scans.jpg", progressive_jpeg(kit::kMaxJpegScans), true},
        {"more-scans.jpg", progressive_jpeg(kit::kMaxJpegScans + 1), false},
        {"texts.png", png_with_texts(png, kit::kMaxPngTextChunks), true},
        {"more-texts.png", png_with_texts(png, kit::kMaxPngTextChunks + 1), false},
        {"long-text.png", png_with(png, ztxt(kit::kMaxPngChunkBytes - 4096)), true},
        {"longer-text.png", png_with(png, ztxt(kit::kMaxPngChunkBytes)), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        closegraph(ALL_WINDOWS);
        initwindow(1000, 1000);
        spill(c.name, c.bytes);
        readimagefile(c.name, 10, 10, 89, 89);
        EXPECT_NE(all_black(), c.drawn);
    }
}

// The process's peak resident memory in bytes since the last reset_peak_memory(); nothing where
// the kernel cannot reset the peak.
std::optional<long long> peak_memory() {
#ifndef _WIN32 // Windows keeps a peak working set, but has no way to reset it
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
#endif
    return std::nullopt;
}
bool reset_peak_memory() {
#ifdef _WIN32
    return false;
#else
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.close();
    return bool(clear);
#endif
}
// Where it cannot, each test checks all else and ends by saying so.
constexpr const char* kResidentUnchecked =
    "all else checked, but not the resident memory: this system cannot reset the peak through "
    "/proc/self/clear_refs, or shows no VmHWM in /proc/self/status";

// A PNG whose header claims w x h, its checksum put right so that only the size can be the
// reason to refuse it.
Bytes png_claiming(Bytes png, std::uint32_t w, std::uint32_t h) {
    put_be32(png, 16, w);
    put_be32(png, 20, h);
    put_be32(png, 29, SDL_crc32(0, &png[12], 17));
    return png;
}

// What readimagefile writes on standard error, drawing `name` into the window's top left
// 1000 x 1000 pixels with XSI0_DEBUG=1.
std::string said_when_asked(const char* name) {
    ::setenv("XSI0_DEBUG", "1", 1);
#ifdef _WIN32
    // Through a pipe: GoogleTest's capture is a file in GetTempPath's folder, which the tests of
    // the scratch file point elsewhere. One line fits in it.
    int fds[2];
    EXPECT_EQ(_pipe(fds, 1 << 16, _O_BINARY), 0);
    std::fflush(stderr);
    const int old_stderr = _dup(2);
    _dup2(fds[1], 2);
    _close(fds[1]);
    readimagefile(name, 0, 0, 999, 999);
    std::fflush(stderr);
    _dup2(old_stderr, 2);
    _close(old_stderr);
    ::unsetenv("XSI0_DEBUG");
    std::string said;
    char chunk[4096];
    for (int n; (n = _read(fds[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, std::size_t(n));
    _close(fds[0]);
    return said;
#else
    testing::internal::CaptureStderr();
    readimagefile(name, 0, 0, 999, 999);
    ::unsetenv("XSI0_DEBUG");
    return testing::internal::GetCapturedStderr();
#endif
}

TEST_F(Picture, BadFilesDrawNothingSayNothingAndReturn) {
    bool resident_checked = true;
    const Bytes jpeg = encoded(save_jpg), png = encoded(save_png), bmp = encoded(save_bmp);
    const std::size_t sof = find_marker(jpeg, 0xC0), dht = find_marker(jpeg, 0xC4);
    Bytes bogus = jpeg; // 16 x 255 codes: more than a Huffman table can hold
    std::fill_n(&bogus[dht + 5], 16, 0xFF);
    Bytes scrambled = jpeg;
    for (std::size_t i = 20; i < jpeg.size() - 2; ++i)
        scrambled[i] ^= 0xA5;
    Bytes huge_jpeg = jpeg;
    put_be16(huge_jpeg, sof + 5, 60000);
    put_be16(huge_jpeg, sof + 7, 60000);
    Bytes huge_bmp = bmp; // negative height: rows stored top-down
    put_le32(huge_bmp, 18, 100000);
    put_le32(huge_bmp, 22, std::uint32_t(-100000));
    // 24 bits a pixel: 4100 x 4100 of them take more than the budget, though well under the cap.
    Bytes deep_bmp = bmp;
    put_le32(deep_bmp, 18, 4100);
    put_le32(deep_bmp, 22, 4100);
    const std::string text = "This is not a picture.\n";

    using Make = std::function<void(const char*)>;
    const auto write = [](Bytes b) -> Make { return [b](const char* n) { spill(n, b); }; };
#ifndef _WIN32
    const auto link_to = [](const char* target) -> Make {
        return [=](const char* n) { fs::create_symlink(target, n); };
    };
#endif
    const struct {
        const char* what;
        const char* name;
        Make make;          // none: the name is there already, or nowhere
        const char* reason; // part of what XSI0_DEBUG=1 shows
    } cases[] = {
        {"missing file", "nothing-here.png", {}, "No such file"},
        {"directory", "folder.png", [](const char* n) { fs::create_directory(n); },
         "not a regular file"},
#ifndef _WIN32 // POSIX's FIFOs, devices and links
        {"FIFO", "pipe.jpg", [](const char* n) { EXPECT_EQ(::mkfifo(n, 0600), 0); },
         "not a regular file"},
        {"/dev/zero", "/dev/zero", {}, "not a regular file"},
        {"link to /dev/zero", "zero.png", link_to("/dev/zero"), "not a regular file"},
        {"link to /dev/urandom", "noise.jpg", link_to("/dev/urandom"), "not a regular file"},
        {"dangling link", "dangling.png", link_to("gone.png"), "No such file"},
#else
        {"the null device", "NUL", {}, "not a regular file"},
#endif
        {"empty file", "empty.png", write({}), "empty"},
        {"text", "notes.png", write(Bytes(text.begin(), text.end())), "not a JPEG, PNG or BMP"},
        {"JPEG cut off in its frame header", "stub.jpg", write(first(jpeg, sof + 6)),
         "Bogus marker length"},
        {"JPEG with bogus Huffman tables", "bogus.jpg", write(bogus), "Bogus Huffman table"},
        {"JPEG scrambled after its first bytes", "scrambled.jpg", write(scrambled),
         "Unsupported JPEG process"},
        {"JPEG of 10,000 scans behind an end marker in a comment", "scans.jpg",
         write(hidden_scan_bomb(4000)), "over 100 scans"},
        {"JPEG of one scan too many", "more-scans.jpg",
         write(progressive_jpeg(kit::kMaxJpegScans + 1)), "over 100 scans"},
        {"PNG cut in half", "half.png", write(first(png, png.size() / 2)), "Read Error"},
        {"PNG cut inside a text chunk", "cut-text.png", write(first(png_with_texts(png, 1), 48)),
         "Read Error"},
        {"PNG cut before its end chunk", "no-end.png", write(first(png, png.size() - 12)),
         "Read Error"},
        {"PNG of a thousand text chunks", "texts.png", write(png_with_texts(png, 1000)),
         "no space in chunk cache"},
        {"PNG of a text chunk inflating to 8 MB", "text-bomb.png",
         write(png_with(png, ztxt(8'000'000))), "zTXt: truncated"},
        {"BMP cut in half", "half.bmp", write(first(bmp, bmp.size() / 2)), "the file ends"},
        {"JPEG claiming 60000 x 60000", "huge.jpg", write(huge_jpeg), "over 50 megapixels"},
        {"PNG claiming 100000 x 100000", "huge.png", write(png_claiming(png, 100000, 100000)),
         "over 50 megapixels"},
        {"PNG just over 50 megapixels", "big.png", write(png_claiming(png, 10000, 5001)),
         "over 50 megapixels"},
        {"PNG of rows too wide for the budget", "wide.png", write(png_claiming(png, 3'000'000, 1)),
         "budget"},
        {"BMP claiming 100000 x 100000", "huge.bmp", write(huge_bmp), "over 50 megapixels"},
        {"BMP whose pixels take more than the budget", "deep.bmp", write(deep_bmp), "budget"},
        {"PNG over 64 MiB", "long.png",
         [&](const char* n) {
             spill(n, png);
             grow(n, off_t{kit::kMaxPictureFileBytes} + 1);
         },
         "over 64 MiB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        closegraph(ALL_WINDOWS);
        initwindow(1000, 1000);
        if (c.make) c.make(c.name);
        largest_request = 0;
        const bool peak_reset = reset_peak_memory();
        const auto memory_before = peak_memory();
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        readimagefile(c.name, 0, 0, 999, 999);
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(all_black());
        EXPECT_EQ(out + err, "");
        EXPECT_LT(largest_request.load(), std::size_t{64} << 20) << "a decoder asked for that much";
        // Nothing is allocated for a refused picture's pixels, whatever it claims; what the
        // decoders reserve and never touch does not count. Under AddressSanitizer this includes
        // its shadow of what was allocated, an eighth more.
        if (peak_reset && memory_before) {
            EXPECT_LT(*peak_memory() - *memory_before, 64ll << 20) << "bytes more resident";
        } else {
            resident_checked = false;
        }
        // Asked, it says why in one line.
        const std::string said = said_when_asked(c.name);
        EXPECT_EQ(said.rfind("readimagefile: " + std::string(c.name) + ": ", 0), 0u) << said;
        EXPECT_NE(said.find(c.reason), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_TRUE(said.ends_with('\n')) << said;
    }
    if (!resident_checked) GTEST_SKIP() << kResidentUnchecked;
}

// Windows' permissions are not POSIX's: a file without them is only read-only.
#ifndef _WIN32
TEST_F(Picture, AFileItsOwnerCannotReadDrawsNothing) {
    save_png(quadrants(8, 8, 4, 4), "locked.png");
    fs::permissions("locked.png", fs::perms::none);
    if (::geteuid() != 0) {
        readimagefile("locked.png", 0, 0, 999, 999);
        EXPECT_TRUE(all_black());
        return;
    }
    // Root reads every file: the loader runs as nobody instead, in a child that owns the file
    // and may pass through the test's directory, and answers through its exit status.
    constexpr uid_t nobody = 65534;
    ASSERT_EQ(::chown("locked.png", nobody, nobody), 0);
    fs::permissions(".", fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            ::_exit(3);
        struct stat st;
        if (::stat("locked.png", &st) != 0 || st.st_uid != ::getuid()) ::_exit(4);
        std::string why;
        const kit::File f = kit::open_picture_file("locked.png", why);
        kit::Canvas canvas(8, 8);
        ::_exit(!f ? 0 : kit::draw_picture(canvas, f.get(), 0, 0, 7, 7, why) ? 1 : 2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: drawn, 2: read, 3: could not become nobody, "
                                         "4: could not see the file as its owner";
}
#endif

// ---- What viewers show -------------------------------------------------------------------
// Through libpng's own writer, in any layout: colour type, bit depth (8 or 16; a palette of the
// picture's colours at 8) and Adam7 interlacing or not. Grey takes the red channel.
struct PngLayout {
    int colour_type = PNG_COLOR_TYPE_RGB;
    int bit_depth = 8;
    bool interlaced = false;
};
Bytes png_of(const Surface& s, PngLayout how) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &out,
        [](png_structp p, png_bytep data, png_size_t n) {
            auto& b = *static_cast<Bytes*>(png_get_io_ptr(p));
            b.insert(b.end(), data, data + n);
        },
        nullptr);
    png_set_IHDR(png, info, png_uint_32(s->w), png_uint_32(s->h), how.bit_depth, how.colour_type,
                 how.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    std::vector<png_color> palette;
    std::vector<Bytes> rows(std::size_t(s->h));
    for (int y = 0; y < s->h; ++y)
        for (int x = 0; x < s->w; ++x) {
            const auto* row = reinterpret_cast<const Uint32*>(static_cast<const Uint8*>(s->pixels) +
                                                              y * s->pitch);
            png_color c;
            SDL_GetRGB(row[x], s->format, &c.red, &c.green, &c.blue);
            Bytes& to = rows[std::size_t(y)];
            if (how.colour_type == PNG_COLOR_TYPE_PALETTE) {
                auto same = [&](const png_color& p) {
                    return p.red == c.red && p.green == c.green && p.blue == c.blue;
                };
                const auto at = std::find_if(palette.begin(), palette.end(), same);
                to.push_back(std::uint8_t(at - palette.begin()));
                if (at == palette.end()) palette.push_back(c);
                continue;
            }
            const Bytes channels = how.colour_type == PNG_COLOR_TYPE_GRAY
                                       ? Bytes{c.red}
                                       : Bytes{c.red, c.green, c.blue};
            for (const std::uint8_t v : channels)
                for (int k = 0; k < how.bit_depth / 8; ++k)
                    to.push_back(v);
        }
    if (!palette.empty()) png_set_PLTE(png, info, palette.data(), int(palette.size()));
    png_write_info(png, info);
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (auto& row : rows)
            png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

// An iCCP chunk holding a small ICC profile of colour space `space` ("RGB " or "GRAY") and
// device class `kind`: its header, a white point and some text, for the bulk without which
// libpng does not read the chunk at all.
Bytes iccp(const char* space, const char* kind = "mntr") {
    const Bytes d50 = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
    const Bytes wtpt = Bytes{'X', 'Y', 'Z', ' ', 0, 0, 0, 0} + d50;
    Bytes text = {'t', 'e', 'x', 't', 0, 0, 0, 0};
    for (std::uint32_t k = 0, v = 1; k < 200; ++k, v = v * 1103515245 + 12345)
        text.push_back(std::uint8_t('a' + (v >> 16) % 26));
    const std::uint32_t table = 128 + 4 + 2 * 12,
                        size = table + std::uint32_t(wtpt.size() + text.size());
    Bytes p(table);
    put_be32(p, 0, size);
    std::memcpy(&p[4], "none", 4);
    p[8] = 2, p[9] = 0x10;
    std::memcpy(&p[12], kind, 4);
    std::memcpy(&p[16], space, 4);
    std::memcpy(&p[20], "XYZ ", 4);
    std::memcpy(&p[36], "acsp", 4);
    std::copy(d50.begin(), d50.end(), &p[68]);
    put_be32(p, 128, 2);
    std::memcpy(&p[132], "wtpt", 4);
    put_be32(p, 136, table);
    put_be32(p, 140, std::uint32_t(wtpt.size()));
    std::memcpy(&p[144], "cprt", 4);
    put_be32(p, 148, table + std::uint32_t(wtpt.size()));
    put_be32(p, 152, std::uint32_t(text.size()));
    p = p + wtpt + text;
    uLongf packed_size = compressBound(uLong(p.size()));
    Bytes packed(packed_size);
    EXPECT_EQ(compress2(packed.data(), &packed_size, p.data(), uLong(p.size()), 9), Z_OK);
    packed.resize(packed_size);
    return chunk("iCCP", Bytes{'i', 'c', 'c', 0, 0} + packed);
}

std::size_t find_last_marker(const Bytes& jpeg, std::uint8_t marker) {
    for (std::size_t i = jpeg.size() - 1; i-- > 0;)
        if (jpeg[i] == 0xFF && jpeg[i + 1] == marker) return i;
    ADD_FAILURE() << "no marker " << std::hex << int(marker);
    return 0;
}

TEST_F(Picture, WhatAViewerShowsIsDrawnAndSaysNothing) {
    const Surface colour = quadrants(64, 64, 32, 32, SDL_PIXELFORMAT_RGB888);
    const Surface grey = quadrants(64, 64, 32, 32, SDL_PIXELFORMAT_RGB888, kGreys);
    const Bytes jpeg = jpeg_of(colour), progressive = jpeg_of(colour, Ink::Colour, true);
    const Bytes png = png_of(colour, {}), grey_png = png_of(grey, {PNG_COLOR_TYPE_GRAY});
    const std::size_t sos = find_marker(jpeg, 0xDA);
    const std::size_t data = sos + 2 + (jpeg[sos + 2] << 8 | jpeg[sos + 3]);
    // Garbage in the middle of the scan: a long run of one bits (0xFF stuffed as FF 00) is no
    // Huffman code.
    Bytes corrupt = jpeg;
    for (std::size_t i = data + (jpeg.size() - data) / 3;
         i + 1 < data + 2 * (jpeg.size() - data) / 3; i += 2)
        corrupt[i] = 0xFF, corrupt[i + 1] = 0x00;
    enum Probes { All, Top, None }; // which quadrants hold their colour; None: only drawn at all
    const struct {
        const char* what;
        Bytes bytes;
        Colours colours;
        int tolerance; // per channel
        Probes probes;
    } cases[] = {
        {"JPEG without its end marker", first(jpeg, jpeg.size() - 2), kColours, 12, All},
        // libjpeg fills in the rest, grey.
        {"JPEG cut off in its scan", first(jpeg, data + 3 * (jpeg.size() - data) / 4), kColours, 12,
         Top},
        {"progressive JPEG cut off in its last scan",
         first(progressive, find_last_marker(progressive, 0xDA) + 20), kColours, 12, All},
        {"JPEG with garbage in its scan data", corrupt, kColours, 12, None},
        {"grey JPEG", jpeg_of(grey, Ink::Grey), kGreys, 12, All},
        {"CMYK JPEG", jpeg_of(colour, Ink::Cmyk), kColours, 12, All},
        // Colour profiles libpng calls benign errors, and ignores.
        {"grey PNG with a colour profile", png_with(grey_png, iccp("RGB ")), kGreys, 0, All},
        {"colour PNG with a grey profile", png_with(png, iccp("GRAY")), kColours, 0, All},
        {"PNG with an abstract profile", png_with(png, iccp("RGB ", "abst")), kColours, 0, All},
        {"interlaced PNG", png_of(colour, {PNG_COLOR_TYPE_RGB, 8, true}), kColours, 0, All},
        {"16-bit PNG", png_of(colour, {PNG_COLOR_TYPE_RGB, 16}), kColours, 0, All},
        {"interlaced 16-bit grey PNG", png_of(grey, {PNG_COLOR_TYPE_GRAY, 16, true}), kGreys, 0,
         All},
        {"palette PNG", png_of(colour, {PNG_COLOR_TYPE_PALETTE}), kColours, 0, All},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        closegraph(ALL_WINDOWS);
        initwindow(1000, 1000);
        spill("picture", c.bytes);
        ::setenv("XSI0_DEBUG", "1", 1);
        testing::internal::CaptureStderr();
        readimagefile("picture", 300, 300, 427, 427);
        ::unsetenv("XSI0_DEBUG");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        const struct { int x, y; } probes[] = {{332, 332}, {396, 332}, {332, 396}, {396, 396}};
        for (int k = 0; k < (c.probes == All ? 4 : c.probes == Top ? 2 : 0); ++k) {
            const std::uint32_t got = kit_hooks::pixel(probes[k].x, probes[k].y);
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int(got >> shift & 0xFF), int(c.colours[k] >> shift & 0xFF),
                            c.tolerance)
                    << std::hex << "got 0x" << got << " at " << std::dec << probes[k].x << ","
                    << probes[k].y;
        }
        EXPECT_NE(kit_hooks::pixel(300, 300), 0u);
        EXPECT_EQ(kit_hooks::pixel(299, 299), 0u);
        EXPECT_EQ(kit_hooks::pixel(428, 428), 0u);
    }
}

// The game's own picture, drawn now as it was when whole pictures were decoded and then scaled:
// the CRC-32 of the window's pixels, taken then, at the menu's box and at boxes larger than the
// picture. A JPEG without its end marker is the same picture.
TEST_F(Picture, TheMenuPictureLandsOnTheSamePixelsAsEver) {
    const Bytes menu =
        slurp((kThisFile.parent_path().parent_path() / "assets" / "background.jpg").string());
    ASSERT_GT(menu.size(), 2u);
    const struct {
        int left, top, right, bottom;
        std::uint32_t crc;
    } boxes[] = {
        {0, 0, 1000, 800, 0x7bedabd5},
        {-37, -23, 1100, 900, 0x497c5db5},
        {0, 0, 999, 999, 0x6ddf1858},
    };
    for (const Bytes& bytes : {menu, first(menu, menu.size() - 2)})
        for (const auto& b : boxes) {
            SCOPED_TRACE(testing::Message() << bytes.size() << " bytes into " << b.left << ","
                                            << b.top << " - " << b.right << "," << b.bottom);
            closegraph(ALL_WINDOWS);
            initwindow(1000, 1000);
            spill("background.jpg", bytes);
            readimagefile("background.jpg", b.left, b.top, b.right, b.bottom);
            const auto px = kit_hooks::pixels();
            EXPECT_EQ(SDL_crc32(0, px.data(), px.size() * sizeof px[0]), b.crc);
        }
}

// A JPEG much larger than its box is decoded at a reduced scale, whose pixels are each the
// average of a block; the colours stay in place.
TEST_F(Picture, AJpegShrunkByItsDecoderKeepsItsColoursInPlace) {
    spill("big.jpg", jpeg_of(quadrants(1024, 1024, 512, 512, SDL_PIXELFORMAT_RGB888)));
    readimagefile("big.jpg", 100, 100, 227, 227); // 1/8: 128 x 128
    const struct {
        int x, y;
        std::uint32_t colour;
    } probes[] = {{101, 101, kTopLeft},     {163, 163, kTopLeft},    {164, 101, kTopRight},
                  {226, 163, kTopRight},    {101, 164, kBottomLeft}, {163, 226, kBottomLeft},
                  {164, 164, kBottomRight}, {226, 226, kBottomRight}};
    for (const auto& p : probes) {
        const std::uint32_t got = kit_hooks::pixel(p.x, p.y);
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int(got >> shift & 0xFF), int(p.colour >> shift & 0xFF), 12)
                << std::hex << "got 0x" << got << " at " << std::dec << p.x << "," << p.y;
    }
    EXPECT_EQ(kit_hooks::pixel(99, 99), 0u);
    EXPECT_EQ(kit_hooks::pixel(228, 228), 0u);
}

// ---- Big pictures --------------------------------------------------------------------------
// A w x h colour PNG, kTopLeft up to column `split` and kTopRight after, written row by row by
// libpng at its fastest.
void write_big_png(const std::string& name, png_uint_32 w, png_uint_32 h, png_uint_32 split,
                   bool interlaced) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_init_io(png, f);
    png_set_IHDR(png, info, w, h, 8, PNG_COLOR_TYPE_RGB,
                 interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, 0, PNG_FILTER_NONE);
    png_write_info(png, info);
    Bytes row(std::size_t(w) * 3);
    for (png_uint_32 x = 0; x < w; ++x) {
        const std::uint32_t c = x < split ? kTopLeft : kTopRight;
        row[3 * x] = std::uint8_t(c >> 16), row[3 * x + 1] = std::uint8_t(c >> 8),
                row[3 * x + 2] = std::uint8_t(c);
    }
    const int passes = png_set_interlace_handling(png);
    for (int pass = 0; pass < passes; ++pass)
        for (png_uint_32 y = 0; y < h; ++y)
            png_write_row(png, row.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    EXPECT_EQ(std::fclose(f), 0);
}

// A w x h run-length BMP of 8 bits a pixel: kTopLeft up to column `split`, kTopRight after,
// in runs of up to 255 pixels.
Bytes rle_bmp(std::uint32_t w, std::uint32_t h, std::uint32_t split) {
    Bytes row;
    auto run = [&](std::uint32_t n, std::uint8_t index) {
        for (; n > 0; n -= std::min(n, 255u))
            row = row + Bytes{std::uint8_t(std::min(n, 255u)), index};
    };
    run(split, 0);
    run(w - split, 1);
    row = row + Bytes{0, 0}; // end of the row
    Bytes b(54);
    b[0] = 'B', b[1] = 'M';
    put_le32(b, 10, 54 + 8);
    put_le32(b, 14, 40);
    put_le32(b, 18, w);
    put_le32(b, 22, h);
    b[26] = 1, b[28] = 8;
    put_le32(b, 30, 1); // BI_RLE8
    put_le32(b, 34, std::uint32_t(row.size() * h + 2));
    put_le32(b, 46, 2);
    for (const std::uint32_t c : {kTopLeft, kTopRight})
        b = b + Bytes{std::uint8_t(c), std::uint8_t(c >> 8), std::uint8_t(c >> 16), 0};
    b.reserve(b.size() + row.size() * h + 2);
    for (std::uint32_t y = 0; y < h; ++y)
        b.insert(b.end(), row.begin(), row.end());
    b = b + Bytes{0, 1}; // end of the picture
    put_le32(b, 2, std::uint32_t(b.size()));
    return b;
}

TEST_F(Picture, BigPicturesCostMemoryByTheBoxNotByTheFile) {
    bool resident_checked = true;
    using Make = std::function<void(const char*)>;
    const auto write = [](Bytes b) -> Make { return [b](const char* n) { spill(n, b); }; };
    const auto big_png = [](bool interlaced) -> Make {
        return [=](const char* n) { write_big_png(n, 7071, 7071, 3536, interlaced); };
    };
    constexpr std::uint32_t kGrey = 0x808080;
    const struct {
        const char* what;
        const char* name;
        Make make;
        std::uint32_t left, right; // what the box shows, in its left and right halves; 0: nothing
    } cases[] = {
        // Held whole as coefficients, 44 MiB of them, then shown at a quarter of its size.
        {"progressive JPEG of 4800 x 4800", "p4800.jpg", write(flat_jpeg(4800, 4800, true)), kGrey,
         kGrey},
        // 94 MiB of coefficients: over the budget, kept in a temporary file.
        {"progressive JPEG of 7000 x 7000", "p7000.jpg", write(flat_jpeg(7000, 7000, true)), kGrey,
         kGrey},
        {"JPEG of 7000 x 7000", "b7000.jpg", write(flat_jpeg(7000, 7000, false)), kGrey, kGrey},
        {"PNG of 7071 x 7071", "7071.png", big_png(false), kTopLeft, kTopRight},
        {"interlaced PNG of 7071 x 7071", "7071i.png", big_png(true), kTopLeft, kTopRight},
        // SDL holds it whole, at a byte a pixel: 48 MiB, just within the budget.
        {"run-length BMP of 7071 x 7071", "7071.bmp", write(rle_bmp(7071, 7071, 3536)), kTopLeft,
         kTopRight},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        closegraph(ALL_WINDOWS);
        initwindow(1000, 1000);
        c.make(c.name);
        largest_request = 0;
        const bool peak_reset = reset_peak_memory();
        const auto memory_before = peak_memory();
        readimagefile(c.name, 0, 0, 999, 999);
        EXPECT_EQ(kit_hooks::pixel(10, 500), c.left);
        EXPECT_EQ(kit_hooks::pixel(990, 500), c.right);
        EXPECT_LE(largest_request.load(), kit::kPictureMemoryBudget + 4096)
            << "a decoder asked for that much";
        // Under AddressSanitizer this includes its shadow of what was allocated, an eighth more.
        if (peak_reset && memory_before) {
            EXPECT_LT(*peak_memory() - *memory_before, 64ll << 20) << "bytes more resident";
        } else {
            resident_checked = false;
        }
        fs::remove(c.name);
    }
    if (!resident_checked) GTEST_SKIP() << kResidentUnchecked;
}

// ---- Progressive pictures over the budget ------------------------------------------------
// A w x h colour JPEG in the four quadrants, split in the middle, written a row at a time;
// `coding` sets how, on top of libjpeg's defaults.
template <typename Coding>
void write_quadrants_jpeg(const std::string& name, JDIMENSION w, JDIMENSION h, Coding coding) {
    FILE* f = std::fopen(name.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    jpeg_compress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    jpeg_stdio_dest(&info, f);
    info.image_width = w;
    info.image_height = h;
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    coding(info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(std::size_t(w) * 3);
    while (info.next_scanline < h) {
        const bool top = info.next_scanline < h / 2;
        for (JDIMENSION x = 0; x < w; ++x) {
            const std::uint32_t c = kColours[(top ? 0 : 2) + (x < w / 2 ? 0 : 1)];
            row[3 * x] = JSAMPLE(c >> 16), row[3 * x + 1] = JSAMPLE(c >> 8),
                    row[3 * x + 2] = JSAMPLE(c);
        }
        JSAMPROW rows = row.data();
        jpeg_write_scanlines(&info, &rows, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    EXPECT_EQ(std::fclose(f), 0);
}

// A w x h progressive colour JPEG in the four quadrants, made by libjpeg's own progression
// (libjpeg holds the coefficients whole to write it).
void write_progressive_jpeg(const std::string& name, JDIMENSION w, JDIMENSION h) {
    write_quadrants_jpeg(name, w, h, [](jpeg_compress_struct& info) {
        jpeg_set_quality(&info, 90, TRUE);
        jpeg_simple_progression(&info);
    });
}

// What libjpeg alone makes of the JPEG in `name` drawn into the window's top left 1000 x 1000
// pixels, as 0xRRGGBB: decoded whole, in memory, at `eighths` / 8 of its size, then each pixel
// of the box takes the decoded pixel under its centre.
std::vector<std::uint32_t> decoded_by_libjpeg(const std::string& name, unsigned eighths) {
    std::vector<std::uint32_t> box;
    FILE* f = std::fopen(name.c_str(), "rb");
    EXPECT_NE(f, nullptr);
    if (!f) return box;
    jpeg_decompress_struct info{};
    jpeg_error_mgr errors{};
    info.err = jpeg_std_error(&errors);
    errors.output_message = [](j_common_ptr) {}; // what it says of a file cut short
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = 0; // whatever JPEGMEM says
    jpeg_stdio_src(&info, f);
    jpeg_read_header(&info, TRUE);
    info.scale_num = eighths;
    info.scale_denom = 8;
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const JDIMENSION w = info.output_width, h = info.output_height;
    std::vector<JSAMPLE> rows(std::size_t(w) * h * 3);
    while (info.output_scanline < h) {
        JSAMPROW row = &rows[std::size_t(info.output_scanline) * w * 3];
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    box.resize(1000 * 1000);
    for (std::size_t y = 0; y < 1000; ++y)
        for (std::size_t x = 0; x < 1000; ++x) {
            const JSAMPLE* p = &rows[(((2 * y + 1) * h) / 2000 * w + ((2 * x + 1) * w) / 2000) * 3];
            box[y * 1000 + x] = std::uint32_t(p[0]) << 16 | p[1] << 8 | p[2];
        }
    return box;
}

// Entries of `folder`, and files this process holds open in it, unnamed ones included.
int files_in(const fs::path& folder) {
    std::error_code e;
    int n = 0;
    for (auto it = fs::directory_iterator(folder, e); !e && it != fs::directory_iterator(); ++it)
        ++n;
#ifndef _WIN32 // Windows has no unnamed files: one still open is in the folder
    for (const auto& fd : fs::directory_iterator("/proc/self/fd")) {
        const fs::path target = fs::read_symlink(fd.path(), e);
        if (!e && target.string().rfind(folder.string() + "/", 0) == 0) ++n;
    }
#endif
    return n;
}

// The variable the scratch file's folder is taken from first: on Windows GetTempPath's. There no
// file size limit is set.
#ifdef _WIN32
constexpr const char* kTempFolder = "TMP";
using rlim_t = std::uint64_t;
#else
constexpr const char* kTempFolder = "TMPDIR";
#endif

// 7064 x 7064 in colour take 143 MiB of coefficients, three times the budget: they are kept in a
// temporary file in $TMPDIR, and what is drawn is what libjpeg makes of the picture in memory,
// pixel for pixel, cut off or not. When the file cannot be had, or the scans would take too
// long through it, the picture is refused. Whatever the end, the file is gone after.
TEST_F(Picture, ProgressiveJpegsOverTheBudgetGoThroughATemporaryFile) {
    bool resident_checked = true;
    const fs::path folder = fs::absolute("spill"), gone = fs::absolute("gone");
    fs::create_directory(folder);
    write_progressive_jpeg("p7064.jpg", 7064, 7064);
    const Bytes whole = slurp("p7064.jpg");
    // Cut 300 bytes before its last scan, which refines the brightness: blocks whose first
    // coefficients are not all known are smoothed, reading the rows around each as they go.
    spill("cut.jpg", first(whole, find_last_marker(whole, 0xDA) - 300));
    spill("scans.jpg", hidden_scan_bomb(7000));
    const struct {
        const char* what;
        const char* name;
        const fs::path& tmpdir;
        rlim_t file_size_limit; // 0: as it is
        const char* reason;     // part of what XSI0_DEBUG=1 shows; none: drawn
    } cases[] = {
        {"7064 x 7064 progressive", "p7064.jpg", folder, 0, nullptr},
        {"the same cut off in its last scans", "cut.jpg", folder, 0, nullptr},
        // Each scan reads and writes back all 94 MiB of its coefficients, and some twenty take
        // the traffic over its bound. That is a good part of a second, more under an emulator,
        // so this is not in the table of bad files, whose refusals are timed.
        {"7000 x 7000 of 10,000 scans", "scans.jpg", folder, 0, "GiB through its temporary file"},
        {"TMPDIR a folder that is not there", "p7064.jpg", gone, 0,
         "no temporary file for its coefficients in "},
#ifndef _WIN32
        {"a file size limit under its coefficients", "p7064.jpg", folder, 64 << 20,
         "over the file size limit"},
#endif
    };
    const char* tmpdir = std::getenv(kTempFolder);
    const std::string old_tmpdir = tmpdir ? tmpdir : "";
#ifndef _WIN32
    rlimit old_limit{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
#endif
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        closegraph(ALL_WINDOWS);
        initwindow(1000, 1000);
        ::setenv(kTempFolder, c.tmpdir.string().c_str(), 1);
#ifndef _WIN32
        rlimit limit = old_limit;
        if (c.file_size_limit) limit.rlim_cur = c.file_size_limit;
        // Over it a write would end the process, not fail.
        const auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
#endif
        largest_request = 0;
        const bool peak_reset = reset_peak_memory();
        const auto memory_before = peak_memory();
        const std::string said = said_when_asked(c.name);
        const auto memory_after = peak_memory();
        EXPECT_LE(largest_request.load(), kit::kPictureMemoryBudget + 4096)
            << "a decoder asked for that much";
#ifndef _WIN32
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_signal);
#endif
        if (tmpdir)
            ::setenv(kTempFolder, old_tmpdir.c_str(), 1);
        else
            ::unsetenv(kTempFolder);
        EXPECT_EQ(files_in(folder), 0) << "files left in the temporary folder";
        // Under AddressSanitizer this includes its shadow of what was allocated, an eighth more.
        if (peak_reset && memory_before && memory_after) {
            EXPECT_LT(*memory_after - *memory_before, std::int64_t{kit::kPictureMemoryBudget})
                << "bytes more resident";
        } else {
            resident_checked = false;
        }
        if (c.reason) {
            EXPECT_TRUE(all_black());
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
            continue;
        }
        EXPECT_EQ(said, "");
        // At 2/8 of its size, 1766 x 1766, the smallest scale as large as the box.
        const auto expected = decoded_by_libjpeg(c.name, 2);
        ASSERT_EQ(expected.size(), 1000u * 1000u);
        const auto px = kit_hooks::pixels();
        int wrong = 0;
        for (int y = 0; y < 1000; ++y)
            for (int x = 0; x < 1000; ++x) {
                const std::uint32_t got = px[y * kit_hooks::width() + x],
                                    want = expected[y * 1000 + x];
                if (got != want && ++wrong <= 5)
                    ADD_FAILURE() << std::hex << "at " << std::dec << x << "," << y << std::hex
                                  << ": 0x" << got << ", libjpeg in memory 0x" << want;
            }
        EXPECT_EQ(wrong, 0) << "pixels not as libjpeg makes them in memory";
        // And that is the picture.
        const struct { int x, y; } probes[] = {{250, 250}, {750, 250}, {250, 750}, {750, 750}};
        for (int k = 0; k < 4; ++k) {
            const std::uint32_t got = kit_hooks::pixel(probes[k].x, probes[k].y);
            for (int shift : {16, 8, 0})
                EXPECT_NEAR(int(got >> shift & 0xFF), int(kColours[k] >> shift & 0xFF), 12)
                    << std::hex << "got 0x" << got << " at " << std::dec << probes[k].x << ","
                    << probes[k].y;
        }
    }
    if (!resident_checked) GTEST_SKIP() << kResidentUnchecked;
}

// ---- Lossless pictures -------------------------------------------------------------------
#if LIBJPEG_TURBO_VERSION_NUMBER >= 3000000
// A w x h lossless colour JPEG in the four quadrants, split in the middle, each component in a
// scan of its own: the decoder holds every sample until the last scan has come. Made with
// libjpeg-turbo 3's lossless mode (predictor 1, no point transform) and a script of three scans.
void write_lossless_jpeg(const std::string& name, JDIMENSION w, JDIMENSION h) {
    write_quadrants_jpeg(name, w, h, [](jpeg_compress_struct& info) {
        jpeg_set_colorspace(&info, JCS_RGB);
        jpeg_enable_lossless(&info, 1, 0);
        static const jpeg_scan_info scans[] = {
            {1, {0}, 1, 0, 0, 0}, {1, {1}, 1, 0, 0, 0}, {1, {2}, 1, 0, 0, 0}};
        info.scan_info = scans;
        info.num_scans = 3;
    });
}
#endif

// A lossless JPEG of many scans is held whole as samples, which have no temporary file to go to
// as coefficients have: within the budget it is drawn, exactly; over it, refused before they are
// allocated.
TEST_F(Picture, LosslessJpegsOfManyScansAreDrawnWithinTheBudgetOnly) {
#if LIBJPEG_TURBO_VERSION_NUMBER < 3000000
    constexpr int v = LIBJPEG_TURBO_VERSION_NUMBER;
    GTEST_SKIP() << "libjpeg-turbo " << v / 1000000 << "." << v / 1000 % 1000 << "." << v % 1000
                 << " reads no lossless JPEGs; 3.0 is the first that does";
#else
    write_lossless_jpeg("small.jpg", 64, 64);
    readimagefile("small.jpg", 10, 20, 73, 83);
    expect_canvas(10, 20, 73, 83,
                  [](int x, int y) { return kColours[(y < 52 ? 0 : 2) + (x < 42 ? 0 : 1)]; });
    // 4200 x 4200 in colour: 50.5 MiB of samples.
    write_lossless_jpeg("big.jpg", 4200, 4200);
    closegraph(ALL_WINDOWS);
    initwindow(1000, 1000);
    largest_request = 0;
    const bool peak_reset = reset_peak_memory();
    const auto memory_before = peak_memory();
    const std::string said = said_when_asked("big.jpg");
    const auto memory_after = peak_memory();
    EXPECT_TRUE(all_black());
    EXPECT_NE(said.find("would take 51 MiB, over the 48 MiB picture budget"), std::string::npos)
        << said;
    EXPECT_LE(largest_request.load(), std::size_t{1} << 20) << "a decoder asked for that much";
    if (!peak_reset || !memory_before || !memory_after) GTEST_SKIP() << kResidentUnchecked;
    EXPECT_LT(*memory_after - *memory_before, std::int64_t{kit::kPictureMemoryBudget})
        << "bytes more resident";
#endif
}

// ---- Sizes from headers ------------------------------------------------------------------
// The signature, a header chunk `type` and the start of the image data, which the decoder reads
// up to.
Bytes png_header(std::uint32_t w, std::uint32_t h, const char* type = "IHDR") {
    Bytes ihdr(13);
    put_be32(ihdr, 0, w);
    put_be32(ihdr, 4, h);
    ihdr[8] = 8;
    ihdr[9] = 6;
    return Bytes{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'} + chunk(type, ihdr) +
           Bytes{0, 0, 0, 16, 'I', 'D', 'A', 'T'};
}

Bytes bmp_header(std::uint32_t info_size, std::int32_t w, std::int32_t h) {
    Bytes b(54);
    b[0] = 'B', b[1] = 'M';
    put_le32(b, 14, info_size);
    if (info_size == 12) {
        b[18] = std::uint8_t(w), b[19] = std::uint8_t(w >> 8);
        b[20] = std::uint8_t(h), b[21] = std::uint8_t(h >> 8);
    } else {
        put_le32(b, 18, std::uint32_t(w));
        put_le32(b, 22, std::uint32_t(h));
    }
    return b;
}

TEST(PictureSize, ComesFromTheHeaderTheDecoderWillRead) {
    using Size = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    // The decoder reads up to the first scan. An Exif block holding the bytes of a frame header
    // must not be taken for one.
    const Bytes sos = scan(0, 63, 0, 0);
    const Bytes exif = segment(0xE1, Bytes{'E', 'x', 'i', 'f', 0, 0} + frame(0xC0, 7, 7));
    const Bytes tables = segment(0xDB, Bytes(65, 1)) + segment(0xC4, Bytes(17, 0)) +
                         segment(0xDD, {0, 4}) + Bytes{0xFF, 0xD0};
    const struct {
        const char* what;
        Bytes bytes;
        Size size;
    } cases[] = {
        {"JPEG baseline", soi + frame(0xC0, 640, 480) + sos, std::pair(640u, 480u)},
        {"JPEG after JFIF, Exif and tables",
         soi + segment(0xE0, Bytes(14, 0)) + exif + tables + frame(0xC0, 321, 123) + sos,
         std::pair(321u, 123u)},
        {"JPEG with fill bytes between markers",
         soi + Bytes{0xFF, 0xFF, 0xFF} + segment(0xE0, Bytes(14, 0)) + Bytes{0xFF, 0xFF} +
             frame(0xC1, 60000, 60000) + sos,
         std::pair(60000u, 60000u)},
        {"JPEG progressive", soi + tables + frame(0xC2, 1000, 800) + scan(0, 0, 0, 0),
         std::pair(1000u, 800u)},
        {"JPEG cut off inside its frame header", first(soi + frame(0xC0, 640, 480), 8),
         std::nullopt},
        {"JPEG without a scan", soi + frame(0xC0, 640, 480) + eoi, std::nullopt},
        {"JPEG segment running past the end", soi + Bytes{0xFF, 0xE0, 0xFF, 0xF0, 0, 0},
         std::nullopt},
        {"PNG", png_header(100000, 100000), std::pair(100000u, 100000u)},
        {"PNG without its header chunk first", png_header(8, 8, "tEXt"), std::nullopt},
        {"PNG cut off in its header", first(png_header(8, 8), 20), std::nullopt},
        {"PNG whose header fails its checksum",
         [] {
             Bytes b = png_header(8, 8);
             b[20] ^= 1;
             return b;
         }(),
         std::nullopt},
        {"BMP bottom-up", bmp_header(40, 300, 200), std::pair(300u, 200u)},
        {"BMP top-down", bmp_header(124, 300, -200), std::pair(300u, 200u)},
        {"BMP with the OS/2 header", bmp_header(12, 65535, 65535), std::pair(65535u, 65535u)},
        {"BMP of negative width", bmp_header(40, -300, 200), std::nullopt},
        {"BMP of height -2^31", bmp_header(40, 300, INT32_MIN), std::nullopt},
        {"GIF", {'G', 'I', 'F', '8', '9', 'a', 8, 0, 8, 0, 0, 0, 0}, std::nullopt},
        {"nothing", {}, std::nullopt},
        {"text", {'h', 'e', 'l', 'l', 'o'}, std::nullopt},
    };
    for (const auto& c : cases) {
        const kit::File f = kit::open_picture_bytes(c.bytes);
        const auto got = f ? kit::picture_size(f.get()) : std::nullopt;
        EXPECT_EQ(got ? Size(std::pair(got->width, got->height)) : std::nullopt, c.size) << c.what;
    }
}

} // namespace
