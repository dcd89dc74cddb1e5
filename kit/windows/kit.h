#pragma once

// The kit's one state object, shared by its source files; not part of the public API. Its work
// is spread a concern a file, as marked below.

#include "calls.h"
#include "pacer.h"
#include "window.h"

#include <SDL.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace kit {

class Kit {
  public:
    bool idle_waits = true;  // benchmarks turn them off to time the calls themselves
    std::uint64_t waits = 0; // idle waits so far, for tests
    long long waited_in = 0; // the second of time() the latest idle wait began in, for tests

    // ---- window.cpp: opening and closing windows
    ~Kit();
    Window* current() { return current_; }
    Window& open(int width, int height, const char* title, int left, int top, bool closeflag);
    void close(int number);

    // ---- events.cpp: the window system's events taken in
    // Takes every queued window-system event. SDL wants this on the thread that made the
    // windows, which is the program's own: the kit only ever pumps from inside its calls.
    void pump();
    // hooks/hooks.cpp: takes `e` as if from the window system, after every event queued before it.
    // For events SDL cannot queue: sdl2-compat turns no SDL 2 text event into one of SDL 3's.
    void take(const SDL_Event& e);

    // ---- pacing.cpp: pacing calls, and waiting
    // Ends every kit call: shows changed pixels when due and, once a whole pass of the
    // program's loop has found nothing to do, waits briefly for input (see pacer.h).
    void pace(const Call& call);
    // Shows what was drawn, then blocks until the current window has a key queued.
    void wait_for_key();

    // ---- present.cpp: showing a window's canvas on the screen
    void present(Window& w);

  private:
    void start_video();          // window.cpp, with the first window
    Window* find(Uint32 sdl_id); // window.cpp
    void start_events();         // events.cpp: the events the kit takes
    void handle(const SDL_Event& e);
    bool continues_other_click(const SDL_MouseButtonEvent& b); // events.cpp
    // pacing.cpp: until input, or ms milliseconds (-1: no limit); false when the time ran out.
    bool wait_for_input(int ms);

    Platform* platform_ = nullptr; // the window system's side, once video has started
    std::vector<std::unique_ptr<Window>> windows_;
    Window* current_ = nullptr;
    int next_number_ = 0;

    Pacer pacer_;
    std::uint64_t pumped_at_ = 0; // ms
    std::uint64_t inputs_ = 0;    // events that may need the program's attention, ever
    // By SDL's button number: the window where the latest first press of a click was made, and
    // the window whose next release of the button goes with a press not taken.
    std::array<Uint32, 4> click_began_in_{};
    std::array<Uint32, 4> release_not_taken_in_{};
};

Kit& kit();

} // namespace kit
