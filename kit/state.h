#pragma once

// The kit's one state object, shared by its source files; not part of the public API.

#include "canvas.h"
#include "cells.h"
#include "desktop.h"
#include "pacer.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _XDisplay;

namespace kit {

struct SdlWindowDeleter {
    void operator()(SDL_Window* w) const { destroy_window(w); }
};

struct TextStyle {
    int font = 0, direction = 0, size = 1;
};

enum class Op : std::uint64_t; // listed below, with the pacing

// A call of a drawing operation whose effect depends on nothing but the canvas and the call:
// the operation, its arguments (unused ones 0) and its text, if it writes one.
struct DrawCall {
    Op op;
    std::array<int, 4> args{};
    std::string_view text{};

    std::uint64_t hash() const;
};

// Drawing calls recently found to change nothing, each with the canvas's change count then: while
// that count stands, the same call would change nothing again and is skipped. The game loop
// redraws the same board on every pass; this makes that redraw nearly free. A call is known only
// when it is the very call remembered, compared whole; its hash only picks the slot it is kept in.
class Unchanged {
  public:
    bool known(const DrawCall& call, std::uint64_t hash, std::uint64_t changes) const {
        const Slot& s = slots_[hash % slots_.size()];
        return s.changes == changes && s.op == call.op && s.args == call.args &&
               s.text == call.text;
    }
    void remember(const DrawCall& call, std::uint64_t hash, std::uint64_t changes) {
        Slot& s = slots_[hash % slots_.size()];
        s.op = call.op;
        s.args = call.args;
        s.text.assign(call.text); // reuses the slot's storage once it has held a text as long
        s.changes = changes;
    }

  private:
    struct Slot {
        Op op{}; // no operation: an empty slot matches no call
        std::array<int, 4> args{};
        std::string text;
        std::uint64_t changes = 0;
    };
    std::array<Slot, 64> slots_{};
};

struct Window {
    int number = 0;
    std::unique_ptr<SDL_Window, SdlWindowDeleter> sdl;
    Uint32 sdl_id = 0;
    unsigned long x_window = 0; // its X id on X11
    int scale = 1;              // window pixels a side per canvas pixel (see scale.cpp)
    bool close_ends_program = true;
    Canvas canvas;
    TextStyle text;
    std::array<bool, 10> pending{}; // one per mouse event kind, WM_MOUSEMOVE onwards
    int mouse_x = 0, mouse_y = 0;   // of the most recent mouse event taken in
    std::deque<int> keys;
    bool key_text_due = false;      // the newest key may still be replaced by the text it typed
    std::uint64_t presented_at = 0; // ms; 0 until the first present, which is then due at once
    std::uint64_t presents = 0;
    Unchanged unchanged;

    Window(int width, int height) : canvas(width, height) {}
};

// Every kit call that is paced, by operation; with its arguments it makes the call's signature.
enum class Op : std::uint64_t {
    IsMouseClick = 1,
    ClearMouseClick,
    MouseX,
    MouseY,
    Line,
    Rectangle,
    Circle,
    SetTextStyle,
    OutTextXY,
    ReadImageFile,
};

// What a kit call did, for pacing: `busy` when it changed pixels or had input to report;
// `asks_input` for the calls through which the program looks for input, where whatever it has
// drawn must be on the screen.
struct Call {
    std::uint64_t signature;
    bool busy;
    bool asks_input;
};

// The text face rendered for one cell size: every printable ASCII character as a finished cell
// of white on black, and a blank cell for anything else.
struct Glyphs {
    int width = 0, height = 0;
    std::vector<Pixel> cells; // ' ' to '~', then the blank one
    const Pixel* cell(unsigned char c) const {
        const std::size_t i = c >= 32 && c < 32 + kCellChars ? c - 32 : kCellChars;
        return &cells[i * static_cast<std::size_t>(width * height)];
    }
};

class Kit {
  public:
    std::map<int, Glyphs> glyphs; // by character size, filled on first use
    bool idle_waits = true;       // benchmarks turn them off to time the calls themselves
    std::uint64_t waits = 0;      // idle waits so far, for tests

    ~Kit();

    Window* current() { return current_; }
    Window& open(int width, int height, const char* title, int left, int top, bool closeflag);
    void close(int number);

    // Takes every queued window-system event. SDL wants this on the thread that made the
    // windows, which is the program's own: the kit only ever pumps from inside its calls.
    void pump();
    // Ends every kit call: shows changed pixels when due and, once a whole pass of the
    // program's loop has found nothing to do, waits briefly for input (see pacer.h).
    void pace(const Call& call);
    // Shows what was drawn, then blocks until the current window has a key queued.
    void wait_for_key();
    void present(Window& w);

  private:
    void start_video();
    void handle(const SDL_Event& e);
    Window* find(Uint32 sdl_id);
    void wait_for_input(int ms); // until input, or ms milliseconds (-1: no limit)

    bool video_ = false;
    std::string driver_; // SDL's video driver
    bool wayland_ = false;
    _XDisplay* x_display_ = nullptr; // the X server connection, when there is one
    std::vector<std::unique_ptr<Window>> windows_;
    Window* current_ = nullptr;
    int next_number_ = 0;

    Pacer pacer_;
    std::uint64_t pumped_at_ = 0; // ms
    std::uint64_t inputs_ = 0;    // events that may need the program's attention, ever
};

Kit& kit();

// Runs one drawing operation on the current window and paces the call. Its effect depends on
// nothing but the canvas and `call`, so repeating it on an unchanged canvas is skipped.
template <class Draw> void draw(const DrawCall& call, Draw&& op) {
    Kit& k = kit();
    Window* w = k.current();
    if (!w) return;
    const std::uint64_t hash = call.hash();
    const auto before = w->canvas.changes();
    if (w->unchanged.known(call, hash, before)) return k.pace(Call{hash, false, false});
    op(*w);
    const bool changed = w->canvas.changes() != before;
    if (!changed) w->unchanged.remember(call, hash, before);
    k.pace(Call{hash, changed, false});
}

// The same for an operation that depends on more than its arguments (the text style it sets, the
// file it reads): it is never skipped, and only its signature goes to the pacing.
template <class Draw> void draw(std::uint64_t signature, Draw&& op) {
    Kit& k = kit();
    Window* w = k.current();
    if (!w) return;
    const auto before = w->canvas.changes();
    op(*w);
    k.pace(Call{signature, w->canvas.changes() != before, false});
}

// FNV-1a of a text, for call signatures.
constexpr std::uint64_t text_hash(std::string_view s) {
    std::uint64_t h = 0xCBF29CE484222325ull;
    for (char c : s)
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return h;
}

// Mixes a call's operation and arguments into a signature that tells the calls of a loop apart.
constexpr std::uint64_t signature(Op op, std::initializer_list<long long> args) {
    std::uint64_t h = static_cast<std::uint64_t>(op) * 0x9E3779B97F4A7C15ull;
    for (long long a : args)
        h = (h ^ static_cast<std::uint64_t>(a)) * 0x100000001B3ull;
    return h;
}

inline std::uint64_t DrawCall::hash() const {
    return signature(op,
                     {args[0], args[1], args[2], args[3], static_cast<long long>(text_hash(text))});
}

} // namespace kit
