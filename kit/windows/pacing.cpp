// Pacing the kit's calls: changed pixels shown once a frame, and the idle wait of a quiet pass of
// the program's loop (see pacer.h), itself a wait for input; and the wait for a key.

#include "kit.h"

#include <cstdint>
#include <ctime>
#include <optional>

namespace kit {
namespace {

// A frame at 60 Hz: the most often a window is updated while the program keeps drawing.
constexpr std::uint64_t kFrameMs = 16;

// An idle wait ends when the wall clock's second turns: programs go by time() in whole seconds
// (the computer draws its square from it), and should see it at once. Nothing else can change
// for a loop that has found nothing to do, so waking any sooner would be waking for nothing.
// time() is the seconds of the system's own clock (seconds_clock: on Linux the coarse one, which
// moves on a kernel tick at a time and may lag the precise one by up to a tick): the second and
// the time left in it are both read off that clock, and the wait runs a tick longer so that it
// has surely turned. `now` is a reading of that clock, `tick` its resolution.
int idle_wait_ms(const timespec& now, const timespec& tick) {
    const long ns = 1'000'000'000 - now.tv_nsec + tick.tv_nsec;
    return static_cast<int>((ns + 999'999) / 1'000'000);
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
        timespec now{}, tick{};
        const clockid_t clock = seconds_clock();
        ::clock_getres(clock, &tick);
        ::clock_gettime(clock, &now);
        const std::time_t second = now.tv_sec;
        waited_in = second;
        while (!wait_for_input(idle_wait_ms(now, tick))) {
            ::clock_gettime(clock, &now);
            if (now.tv_sec != second) break;
        }
    }
}

bool Kit::wait_for_input(int ms) {
    if (current_ && !current_->canvas.damage().empty()) present(*current_);
    // The platform's own wait, where SDL's will not do.
    if (const std::optional<bool> came = platform_->wait(ms)) {
        if (!*came) { // nothing came: as good as a pump
            pumped_at_ = SDL_GetTicks64();
            return false;
        }
        pump();
        return true;
    }
    const std::uint64_t before = inputs_;
    pump();
    if (inputs_ != before) return true; // input arrived
    SDL_Event e;
    if (!SDL_WaitEventTimeout(&e, ms)) return false;
    handle(e);
    pump();
    return true;
}

void Kit::wait_for_key() {
    if (current_) present(*current_);
    pump();
    while (current_ && current_->keys.empty())
        wait_for_input(-1);
    pacer_.activity();
}

} // namespace kit
