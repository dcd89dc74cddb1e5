#pragma once

// One window of the kit: its SDL window, its drawing area and text style, the input waiting for
// the program, and what it has shown.

#include "drawing/canvas.h"
#include "platform/platform.h"
#include "drawing/unchanged.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <deque>
#include <memory>

namespace kit {

struct SdlWindowDeleter {
    void operator()(SDL_Window* w) const { platform().destroy(w); }
};

struct TextStyle {
    int font = 0, direction = 0, size = 1;
};

struct Window {
    int number = 0;
    std::unique_ptr<SDL_Window, SdlWindowDeleter> sdl;
    Uint32 sdl_id = 0;
    unsigned long platform_id = 0; // the platform's own id for it (Platform::take_in)
    int scale = 1;              // window pixels a side per canvas pixel (platform/scale.cpp)
    bool close_ends_program = true;
    Canvas canvas;
    TextStyle text;
    std::array<bool, 10> pending{}; // one per mouse event kind, WM_MOUSEMOVE onwards
    int mouse_x = 0, mouse_y = 0;   // of the most recent mouse event taken in
    std::deque<int> keys;
    bool key_text_due = false;      // the newest key may still be replaced by the text it typed
    // An input method's composition: none, one being composed (its key counted when it began),
    // or one just ended, whose text, if any, comes next and is the same key.
    enum class Composition { None, Open, Ended } composition = Composition::None;
    std::uint64_t presented_at = 0; // ms; 0 until the first present, which is then due at once
    std::uint64_t presents = 0;
    Unchanged unchanged;

    Window(int width, int height) : canvas(width, height) {}
};

} // namespace kit
