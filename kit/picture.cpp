// Pictures from files: read defensively, sized from their header, decoded by SDL_image, and
// scaled into a box of the current window.

#include "picture.h"

#include "graphics.h"
#include "state.h"

#include <SDL_image.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

namespace kit {
namespace {

std::uint32_t be16(const std::uint8_t* p) {
    return p[0] << 8 | p[1];
}
std::uint32_t be32(const std::uint8_t* p) {
    return std::uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3];
}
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

// Walks the segments after the start of the image the way the decoder does, handing each
// marker and the offset of its length to `seen` until it returns true; stops at the first scan,
// at the end, and at anything that is not a marker.
template <class Seen> void walk_jpeg(std::span<const std::uint8_t> b, Seen&& seen) {
    std::size_t i = 2;
    while (i < b.size()) {
        if (b[i] != 0xFF) return;
        while (i < b.size() && b[i] == 0xFF)
            ++i;
        if (i >= b.size()) return;
        const std::uint8_t m = b[i++];
        if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue; // no length follows
        if (m == 0xD8 || m == 0xD9) return;
        if (b.size() - i < 2) return;
        const std::uint32_t length = be16(&b[i]);
        if (length < 2 || seen(m, i) || m == 0xDA) return;
        i += length;
    }
}

std::optional<Size> jpeg_size(std::span<const std::uint8_t> b) {
    std::optional<Size> size;
    walk_jpeg(b, [&](std::uint8_t m, std::size_t i) {
        if (m == 0xDA) return true; // no frame before the data
        const bool frame = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
        if (!frame) return false;
        if (b.size() - i >= 7) size = Size{be16(&b[i + 5]), be16(&b[i + 3])};
        return true;
    });
    return size;
}

// The decoder makes up the end of a JPEG cut short and shows it, grey where data is missing, so
// a JPEG counts as whole only with an end marker after its first scan. It also goes over the
// whole picture for every scan, however little the scan holds, so a long run of empty scans can
// keep it busy for hours: the scans are counted. Inside scan data 0xFF is always escaped, so
// the pairs found there are markers.
bool jpeg_whole(std::span<const std::uint8_t> b) {
    std::size_t i = 0;
    walk_jpeg(b, [&](std::uint8_t m, std::size_t at) {
        if (m == 0xDA) i = at + be16(&b[at]);
        return m == 0xDA;
    });
    if (!i) return false;
    for (int scans = 1; i + 1 < b.size(); ++i) {
        if (b[i] != 0xFF) continue;
        if (b[i + 1] == 0xD9) return true;
        if (b[i + 1] == 0xDA && ++scans > kMaxJpegScans) return false;
    }
    return false;
}

// SDL_image hands libpng the data without checking for its end, and libpng reading past it gets
// stale bytes and can go round the same broken chunk for ever: a PNG must hold every chunk whole
// up to its end chunk. libpng also inflates and keeps every compressed text chunk, up to 8 MB
// each and a thousand of them, so a small file could take minutes and gigabytes for words
// nobody reads: those are counted (iTXt may be compressed too).
bool png_chunks_sound(std::span<const std::uint8_t> b) {
    int texts = 0;
    for (std::size_t i = 8; b.size() - i >= 12;) {
        const std::size_t length = be32(&b[i]);
        const std::uint8_t* type = &b[i + 4];
        if (length > b.size() - i - 12) return false;
        if (!std::memcmp(type, "IEND", 4)) return true;
        if ((!std::memcmp(type, "zTXt", 4) || !std::memcmp(type, "iTXt", 4)) &&
            ++texts > kMaxPngCompressedTexts)
            return false;
        i += 12 + length;
    }
    return false;
}

std::optional<Size> png_size(std::span<const std::uint8_t> b) {
    if (b.size() < 24 || std::memcmp(&b[12], "IHDR", 4)) return std::nullopt;
    return Size{be32(&b[16]), be32(&b[20])};
}

std::optional<Size> bmp_size(std::span<const std::uint8_t> b) {
    if (b.size() < 26) return std::nullopt;
    if (le32(&b[14]) == 12) return Size{le16(&b[18]), le16(&b[20])};
    const auto w = static_cast<std::int32_t>(le32(&b[18]));
    const auto h = static_cast<std::int32_t>(le32(&b[22]));
    if (w <= 0 || h == INT32_MIN) return std::nullopt;
    return Size{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h < 0 ? -h : h)};
}

} // namespace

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
        return jpeg_size(bytes);
    case Kind::Png:
        return png_size(bytes);
    case Kind::Bmp:
        return bmp_size(bytes);
    }
    return std::nullopt;
}

Picture decode_picture(std::span<const std::uint8_t> bytes) {
    const auto size = picture_size(bytes);
    if (!size || size->width == 0 || size->height == 0 ||
        std::uint64_t(size->width) * size->height > kMaxPicturePixels ||
        bytes.size() > kMaxPictureFileBytes)
        return nullptr;
    if (*kind_of(bytes) == Kind::Jpeg && !jpeg_whole(bytes)) return nullptr;
    if (*kind_of(bytes) == Kind::Png && !png_chunks_sound(bytes)) return nullptr;
    static const bool image_ready = (IMG_Init(IMG_INIT_JPG | IMG_INIT_PNG), true);
    (void)image_ready;
    SDL_RWops* rw = SDL_RWFromConstMem(bytes.data(), static_cast<int>(bytes.size()));
    if (!rw) return nullptr;
    Picture raw;
    // Each kind goes straight to its own decoder, so the header read above is the one used.
    switch (*kind_of(bytes)) {
    case Kind::Jpeg:
        raw.reset(IMG_LoadJPG_RW(rw));
        break;
    case Kind::Png:
        raw.reset(IMG_LoadPNG_RW(rw));
        break;
    case Kind::Bmp:
        raw.reset(IMG_LoadBMP_RW(rw));
        break;
    }
    SDL_RWclose(rw);
    if (!raw || raw->w <= 0 || raw->h <= 0 ||
        std::uint64_t(raw->w) * std::uint64_t(raw->h) > kMaxPicturePixels)
        return nullptr;
    return Picture(SDL_ConvertSurfaceFormat(raw.get(), SDL_PIXELFORMAT_ARGB8888, 0));
}

void draw_picture(Canvas& c, const SDL_Surface& p, int left, int top, int right, int bottom) {
    const long long dw = static_cast<long long>(right) - left + 1;
    const long long dh = static_cast<long long>(bottom) - top + 1;
    if (dw <= 0 || dh <= 0 || p.w <= 0 || p.h <= 0) return;
    const int x0 = std::max(left, 0), x1 = std::min(right, c.width() - 1);
    const int y0 = std::max(top, 0), y1 = std::min(bottom, c.height() - 1);
    // Nearest pixel, sampled at the centre of each target pixel: exact integers, so the same
    // picture always lands on the same pixels.
    for (int y = y0; y <= y1; ++y) {
        // In long long before subtracting: a box may run from INT_MIN to INT_MAX.
        const long long sy = ((2 * (static_cast<long long>(y) - top) + 1) * p.h) / (2 * dh);
        const auto* row = reinterpret_cast<const Pixel*>(
            static_cast<const std::uint8_t*>(p.pixels) + sy * p.pitch);
        for (int x = x0; x <= x1; ++x) {
            const Pixel s = row[((2 * (static_cast<long long>(x) - left) + 1) * p.w) / (2 * dw)];
            const Pixel a = s >> 24;
            if (a == 255) {
                c.put(x, y, s);
                continue;
            }
            const Pixel d = c.at(x, y);
            auto mix = [&](int shift) {
                const Pixel sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                return ((sc * a + dc * (255 - a) + 127) / 255) << shift;
            };
            c.put(x, y, 0xFF000000u | mix(16) | mix(8) | mix(0));
        }
    }
}

} // namespace kit

void readimagefile(const char* filename, int left, int top, int right, int bottom) {
    // The file may change between calls, so this is never skipped.
    kit::draw(kit::signature(kit::Op::ReadImageFile, {left, top, right, bottom}), false,
              [&](kit::Window& w) {
                  const auto bytes = kit::read_picture_file(filename);
                  if (!bytes) return;
                  const kit::Picture p = kit::decode_picture(*bytes);
                  if (p) kit::draw_picture(w.canvas, *p, left, top, right, bottom);
              });
}
