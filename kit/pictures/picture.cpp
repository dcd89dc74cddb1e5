// Pictures from files: read defensively, told apart by their first bytes and handed to the
// decoder of their format (jpeg.cpp, png.cpp, bmp.cpp), which scales them into a box of the
// current window.

#include "picture.h"

#include "decoders.h"
#include "drawing/draw.h"
#include "graphics.h"
#include "platform/system.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace kit {

void (*decoder_allocation)(std::uint64_t bytes) = nullptr;

namespace {

enum class Kind { Jpeg, Png, Bmp };

// From the first bytes of `in`, which is left at its start.
std::optional<Kind> kind_of(std::FILE* in) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t b[8] = {};
    std::rewind(in);
    const std::size_t n = std::fread(b, 1, sizeof b, in);
    std::rewind(in);
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Kind::Jpeg;
    if (n >= 8 && !std::memcmp(b, png, 8)) return Kind::Png;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return Kind::Bmp;
    return std::nullopt;
}

bool debugging() {
    const char* v = std::getenv("XSI0_DEBUG");
    return v && *v && std::strcmp(v, "0") != 0;
}

} // namespace

File open_picture_file(const char* path, std::string& why) {
    if (!path) {
        why = "no file name";
        return nullptr;
    }
    std::uint64_t size = 0;
    File file(open_regular_file(path, size, why));
    if (!file) return nullptr;
    if (size == 0) {
        why = "empty";
        return nullptr;
    }
    if (size > kMaxPictureFileBytes) {
        why = "over " + std::to_string(kMaxPictureFileBytes >> 20) + " MiB";
        return nullptr;
    }
    return file;
}

File open_picture_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    return File(open_bytes(bytes));
}

std::optional<Size> picture_size(std::FILE* in) {
    const auto kind = kind_of(in);
    if (!kind) return std::nullopt;
    switch (*kind) {
    case Kind::Jpeg:
        return jpeg_size(in);
    case Kind::Png:
        return png_size(in);
    case Kind::Bmp:
        return bmp_size(in);
    }
    return std::nullopt;
}

bool draw_picture(Canvas& c, std::FILE* in, int left, int top, int right, int bottom,
                  std::string& why) {
    const auto t = target_of(c, left, top, right, bottom);
    if (!t) return true; // nothing of the box is on the canvas
    const auto kind = kind_of(in);
    if (!kind) {
        why = "not a JPEG, PNG or BMP file";
        return false;
    }
    try {
        switch (*kind) {
        case Kind::Jpeg:
            return draw_jpeg(c, in, *t, why);
        case Kind::Png:
            return draw_png(c, in, *t, why);
        case Kind::Bmp:
            return draw_bmp(c, in, *t, why);
        }
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    }
    return false;
}

} // namespace kit

void readimagefile(const char* filename, int left, int top, int right, int bottom) {
    // The file may change between calls, so this is never skipped.
    kit::draw(kit::signature(kit::Op::ReadImageFile, {left, top, right, bottom}),
              [&](kit::Window& w) {
                  std::string why;
                  const kit::File f = kit::open_picture_file(filename, why);
                  if (f && kit::draw_picture(w.canvas, f.get(), left, top, right, bottom, why))
                      return;
                  // Silent unless asked: a missing or bad picture is no error for the program.
                  if (kit::debugging())
                      std::fprintf(stderr, "readimagefile: %s: %s\n",
                                   filename ? filename : "(null)", why.c_str());
              });
}
