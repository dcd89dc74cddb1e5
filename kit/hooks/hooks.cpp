/*
 * Feeds synthetic SDL input to the kit and reads back its pixels and counters. Mouse, key and
 * close events carry the current window's SDL id and wait in SDL's queue until the kit pumps it.
 * Typed and composed text instead goes straight to the kit's handler through Kit::take, which
 * pumps first so that the order of input is kept.
 */
#include "hooks.h"

#include "windows/kit.h"

#include <cstring>

namespace kit_hooks {
namespace {

// Needs an open current window, as the pointer is dereferenced unchecked.
kit::Window& window() {
    return *kit::kit().current();
}

void push(SDL_Event e) {
    SDL_PushEvent(&e);
}

void button(Uint32 type, int x, int y, int b, int clicks) {
    SDL_Event e{};
    e.type = type;
    e.button.windowID = window().sdl_id;
    e.button.button = static_cast<Uint8>(b);
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = static_cast<Uint8>(clicks);
    e.button.x = x;
    e.button.y = y;
    push(e);
}

} // namespace

void press(int x, int y, int b, int clicks) {
    button(SDL_MOUSEBUTTONDOWN, x, y, b, clicks);
}

void release(int x, int y, int b) {
    button(SDL_MOUSEBUTTONUP, x, y, b, 1);
}

void motion(int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.windowID = window().sdl_id;
    e.motion.x = x;
    e.motion.y = y;
    push(e);
}

void key(int sym) {
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.windowID = window().sdl_id;
    e.key.state = SDL_PRESSED;
    e.key.keysym.sym = sym;
    push(e);
}

void text(const char* typed) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = window().sdl_id;
    // The event starts zeroed and the last byte is never written, so longer text is cut but stays
    // terminated.
    std::strncpy(e.text.text, typed, sizeof e.text.text - 1);
    // Pushed, sdl2-compat would hand SDL 3 no event at all, and SDL 3 crashes on it.
    kit::kit().take(e);
}

void editing(const char* composed) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    e.edit.windowID = window().sdl_id;
    std::strncpy(e.edit.text, composed, sizeof e.edit.text - 1);
    e.edit.length = static_cast<Sint32>(std::strlen(e.edit.text));
    kit::kit().take(e); // as text, for the same reason
}

void resize(int width, int height) {
    SDL_SetWindowSize(window().sdl.get(), width, height);
}

void close_window() {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = window().sdl_id;
    e.window.event = SDL_WINDOWEVENT_CLOSE;
    push(e);
}

std::uint32_t pixel(int x, int y) {
    // The mask drops the opaque alpha: white, 0xFFFFFFFF, reads as 0xFFFFFF. The position must lie
    // on the canvas, since at() checks no bounds.
    return window().canvas.at(x, y) & 0xFFFFFF;
}

std::vector<std::uint32_t> pixels() {
    const kit::Canvas& c = window().canvas;
    std::vector<std::uint32_t> v(c.data(),
                                 c.data() + static_cast<std::size_t>(c.width()) * c.height());
    for (auto& p : v)
        p &= 0xFFFFFF;
    return v;
}

int width() {
    return window().canvas.width();
}
int height() {
    return window().canvas.height();
}
std::uint64_t presents() {
    return window().presents;
}

void idle_waits(bool on) {
    kit::kit().idle_waits = on;
}

std::uint64_t waits() {
    return kit::kit().waits;
}

long long waited_in() {
    return kit::kit().waited_in;
}

std::uint32_t screen_pixel(int x, int y) {
    SDL_Surface* s = SDL_GetWindowSurface(window().sdl.get());
    // No real colour equals this value, as the result below leaves its top byte 0.
    if (!s || x < 0 || y < 0 || x >= s->w || y >= s->h) return 0xFFFFFFFF; // off the window
    Uint32 raw = 0;
    // Copies just one pixel's bytes, since their number depends on the surface's format.
    std::memcpy(&raw, static_cast<Uint8*>(s->pixels) + y * s->pitch + x * s->format->BytesPerPixel,
                s->format->BytesPerPixel);
    Uint8 r, g, b;
    SDL_GetRGB(raw, s->format, &r, &g, &b);
    return std::uint32_t(r) << 16 | g << 8 | b;
}

} // namespace kit_hooks

void kit::Kit::take(const SDL_Event& e) {
    // A key() pushed just before text() is thus handled ahead of the character it typed.
    pump();
    handle(e);
}
