// Pacing the kit's calls: changed pixels shown once a frame, and the idle wait of a quiet pass of
// the program's loop (see pacer.h), itself a wait for input; and the wait for a key.

#include "kit.h"

#include <algorithm>
#include <cstdint>
#include <ctime>

namespace kit {
namespace {

// A frame at 60 Hz: the most often a window is updated while the program keeps drawing.
constexpr std::uint64_t kFrameMs = 16;

// An idle wait ends when the wall clock's second turns, if that comes first: programs go by
// time() in whole seconds (the computer draws its square from it), and should see it at once.
int idle_wait_ms() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    const int to_next_second = static_cast<int>((999'999'999 - now.tv_nsec) / 1'000'000) + 1;
    return std::min(kIdleWaitMs, to_next_second);
}

} // namespace

void Kit::pace(const Call& call) {
    Window* w = current_;
    if (!w) return;
    const std::uint64_t now = SDL_GetTicks64();
    if (!w->canvas.damage().empty() && (call.asks_input || now - w->presented_at >= kFrameMs))
        present(*w);
    if (!call.asks_input && now - pumped_at_ >= kFrameMs) pump(); // keep the window alive
    if (call.busy) {
        pacer_.activity();
        return;
    }
    if (idle_waits && pacer_.quiet(call.signature)) {
        ++waits;
        wait_for_input(idle_wait_ms());
    }
}

void Kit::wait_for_input(int ms) {
    if (current_ && !current_->canvas.damage().empty()) present(*current_);
    if (x_display_) {
        // Waiting on the X connection ourselves rather than with SDL_WaitEventTimeout: SDL
        // answers events that arrive during its wait by sending a wake-up message to one of our
        // windows, and a window closed right after makes that message an X error, which ends
        // the program with status 1.
        if (!wait_for_x_events(x_display_, ms)) { // nothing came: as good as a pump
            pumped_at_ = SDL_GetTicks64();
            return;
        }
        pump();
        return;
    }
    const std::uint64_t before = inputs_;
    pump();
    if (inputs_ != before) return; // input arrived
    SDL_Event e;
    if (SDL_WaitEventTimeout(&e, ms)) {
        handle(e);
        pump();
    }
}

void Kit::wait_for_key() {
    if (current_) present(*current_);
    pump();
    while (current_ && current_->keys.empty())
        wait_for_input(-1);
    pacer_.activity();
}

} // namespace kit
