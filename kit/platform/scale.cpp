// The desktop's scale: on a HiDPI screen, where the desktop draws everything two or three times
// as large, the kit's windows are shown that much larger too (see Kit::present).

#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace kit {
namespace {

// Beyond any screen made so far; larger asks are taken for mistakes and ignored.
constexpr int kMaxScale = 16;
// What X11 desktops call one step of scale.
constexpr long kDpiPerStep = 96;

// A whole decimal number and nothing else (no sign, space, fraction or trailing text); -1 when
// `s` is not one.
long decimal(const char* s) {
    if (!s || *s < '0' || *s > '9') return -1;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    return errno == 0 && *end == '\0' ? v : -1;
}

// A whole number from 1 to kMaxScale, written without leading zeros; 0 when `s` is not one.
int whole(const char* s) {
    const long v = s && *s != '0' ? decimal(s) : -1;
    return v >= 1 && v <= kMaxScale ? static_cast<int>(v) : 0;
}

} // namespace

// The whole-number scale asked for by XSI0_SCALE (`ours`), else GDK_SCALE (`gdk`), else the
// Xft.dpi resource (`xft_dpi`, a whole number, 96 per step); any of them may be null. Always 1
// or more.
int desktop_scale(const char* ours, const char* gdk, const char* xft_dpi) {
    if (const int s = whole(ours)) return s;
    if (const int s = whole(gdk)) return s;
    const long dpi = decimal(xft_dpi);
    if (dpi >= kDpiPerStep && dpi < kDpiPerStep * (kMaxScale + 1))
        return static_cast<int>(dpi / kDpiPerStep);
    return 1;
}

// `scale`, or the largest below it at which a window of `width` x `height` fits the screen's usable
// area across and down (`usable`, its size; 0 x 0: not known); always 1 or more.
int scale_on_screen(int scale, int width, int height, const SDL_Rect& usable) {
    if (usable.w <= 0 || usable.h <= 0 || width <= 0 || height <= 0) return std::max(scale, 1);
    return std::max(1, std::min({scale, usable.w / width, usable.h / height}));
}

// Drivers with no desktop (the offscreen one of the tests) take only the kit's own setting.
int Platform::scale(int, int, const SDL_Rect&) const {
    return desktop_scale(std::getenv("XSI0_SCALE"), nullptr, nullptr);
}

} // namespace kit
