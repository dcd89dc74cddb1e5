// The browser: the program built with emscripten, SDL's emscripten driver showing its window on
// the page's canvas, and the program's waits handed back to the browser with Asyncify
// (browser.js, the page's side). What the page gives and gets is in kit/README.md.

#include "platform.h"

#include <emscripten/html5.h>

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <string>

extern "C" {
// browser.js
void xsi0_start();
int xsi0_wait(int ms);
void xsi0_wake();
void xsi0_show(int width, int height);
int xsi0_pointer(double* x, double* y);
void xsi0_put(const void* pixels, int pitch, int x, int y, int width, int height);
}

namespace kit {
namespace {

// What xsi0_wait says.
constexpr int kTimeRanOut = 0;
constexpr int kClose = 2;

class Browser final : public Platform {
  public:
    Browser() {
        xsi0_start();
        SDL_SetEventFilter(&Browser::on_event, this);
    }

    // The page shows one window at a time, on its canvas; its size is kept for show().
    unsigned long take_in(SDL_Window* w) override {
        SDL_GetWindowSize(w, &width_, &height_);
        return 0;
    }

    // The device pixel ratio at 96 dpi a step, rounded down, as the Xft.dpi resource is read on
    // X11; then no larger than the viewport holds in device pixels, beyond which the browser would
    // only shrink it again. The canvas's backing store is then that many times the game's size.
    int scale(int width, int height, const SDL_Rect& usable) const override {
        const double ratio = emscripten_get_device_pixel_ratio();
        const std::string dpi = std::to_string(static_cast<long>(ratio * 96));
        const SDL_Rect device{0, 0, static_cast<int>(usable.w * ratio),
                              static_cast<int>(usable.h * ratio)};
        return scale_on_screen(desktop_scale(std::getenv("XSI0_SCALE"), nullptr, dpi.c_str()),
                               width, height, device);
    }

    // At the game's own size in CSS pixels, whatever the scale: at the device pixel ratio's
    // whole number, one canvas pixel is a block of device pixels, as on HiDPI desktops.
    void show(SDL_Window* w, unsigned long, int, int) override {
        SDL_ShowWindow(w);
        xsi0_show(width_, height_);
    }

    // Only the changed box to the canvas: SDL's driver sends the whole surface each time, which
    // at a device pixel ratio of 3 is nine million pixels a move. The surface is the canvas's
    // own layout (present() swaps red and blue), every pixel opaque.
    bool update(SDL_Window*, const SDL_Surface& s, const SDL_Rect& r) override {
        const Uint32 format = s.format->format;
        if (format != SDL_PIXELFORMAT_BGR888 && format != SDL_PIXELFORMAT_ABGR8888) return false;
        xsi0_put(static_cast<const Uint8*>(s.pixels) + static_cast<std::size_t>(r.y) * s.pitch +
                     static_cast<std::size_t>(r.x) * 4,
                 s.pitch, r.x, r.y, r.w, r.h);
        return true;
    }

    // Until SDL queues an event (a press, a key, a tap, the pointer moving), the time's end, or
    // the page's close control, which ends the program from here, where it is waiting, at once.
    // In the wait for a key (no limit) a tap on the canvas counts as one: a player may have no
    // keyboard. Only a tap begun in that wait: the finger that made the last move may still be
    // going up.
    std::optional<bool> wait(int ms) override {
        const bool for_key = ms < 0;
        if (!for_key) tap_begun_ = false;
        key_wait_ = for_key;
        const int woke = SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) ? 1 : xsi0_wait(ms);
        key_wait_ = false;
        if (woke == kClose) std::exit(0);
        if (tapped_) {
            tapped_ = false;
            SDL_Event key{};
            key.type = SDL_KEYDOWN;
            key.key.windowID = tap_window_;
            key.key.state = SDL_PRESSED;
            key.key.keysym.scancode = SDL_SCANCODE_RETURN;
            key.key.keysym.sym = SDLK_RETURN;
            SDL_PushEvent(&key);
        }
        return woke != kTimeRanOut;
    }

  private:
    // Called as SDL is about to queue each event, from the page's event handlers while the
    // program waits: keeps them all, where the page says they were made.
    static int SDLCALL on_event(void* self, SDL_Event* e) {
        auto& b = *static_cast<Browser*>(self);
        if (e->type == SDL_MOUSEMOTION) place(e->motion.x, e->motion.y);
        if (e->type == SDL_MOUSEBUTTONDOWN || e->type == SDL_MOUSEBUTTONUP)
            place(e->button.x, e->button.y);
        if (b.key_wait_ && e->type == SDL_FINGERDOWN) b.tap_begun_ = true;
        if (b.key_wait_ && e->type == SDL_FINGERUP && b.tap_begun_) {
            b.tap_begun_ = false;
            b.tapped_ = true;
            b.tap_window_ = e->tfinger.windowID;
        }
        xsi0_wake();
        return 1;
    }

    // SDL's driver reads the page's pointer events in whole CSS pixels and scales them to the
    // window's: where the canvas is shown smaller than its size, a CSS pixel spans several of
    // the game's, and presses would land up to that far off. The page's own position is exact.
    static void place(Sint32& x, Sint32& y) {
        double px = 0, py = 0;
        if (!xsi0_pointer(&px, &py)) return;
        x = static_cast<Sint32>(std::floor(px));
        y = static_cast<Sint32>(std::floor(py));
    }

    int width_ = 0, height_ = 0;
    bool key_wait_ = false;  // a wait for a key is under way
    bool tap_begun_ = false; // a finger went down on the canvas in it
    bool tapped_ = false;    // and went up again
    Uint32 tap_window_ = 0;
};

std::unique_ptr<Platform> make_browser() {
    return std::make_unique<Browser>();
}

} // namespace

// SDL_VIDEODRIVER's choice when set, else SDL's emscripten driver.
void start_video_on_display() {
    // A tap is a press of the left button, where it was tapped.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "1");
    // The page shows a frame when the program waits; SDL would sleep after each, through a call
    // Asyncify does not instrument (see CMakeLists.txt).
    SDL_SetHint(SDL_HINT_EMSCRIPTEN_ASYNCIFY, "0");
    const char* asked = asked_driver();
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, asked ? asked : "emscripten", SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return;
    window_failed("cannot open a window", SDL_GetError());
}

std::vector<PlatformEntry> system_platforms() {
    return {{"emscripten", make_browser}};
}

// The page's title is the window's (SDL sets it); the page names the program otherwise.
void set_identity() {}

// The page's tab shows the page's own icon (icon.png beside it): a window has none to set.
void set_icon(SDL_Window*) {}

// ---- The process --------------------------------------------------------------------------------

// Date.now(), which time() also reads: the browser has no coarse clock.
clockid_t seconds_clock() {
    return CLOCK_REALTIME;
}

// Standard output and error are the page's print and printErr, and always open.
void prepare_process() {}

// Memory is the module's own, zeroed as it grows.
void prefault(const SDL_Surface*) {}

} // namespace kit
