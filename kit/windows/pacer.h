#pragma once

// How the kit turns a program's polling loop into waiting, without the program's help.
//
// Take the game's loop. One pass asks `ismouseclick`, then redraws the board (nine `rectangle`
// calls and a `line` pair or a `circle` for each mark) and the status line (`settextstyle`,
// `outtextxy`). While nobody plays, every one of those calls finds nothing to do: no press is
// pending and every pixel drawn is already there. Each such quiet call is noted by its
// signature, the operation and its arguments. When a signature comes round a second time, here
// `ismouseclick` at the top of the next pass, a whole pass has found nothing to do, and the kit
// waits for input right there, until the wall clock's second turns: a loop may also change by
// the clock (the computer's move turns on the time in seconds), and any input ends it at once.
//
// Input, or a call that changes pixels, forgets the pass noted so far: after a press the loop
// runs at full speed until one whole pass has been quiet again, usually two passes later.
//
// The calls and their signatures are in calls.h; Kit::pace in pacing.cpp puts both to work.

#include <array>
#include <cstddef>
#include <cstdint>

namespace kit {

class Pacer {
  public:
    // Input arrived, or a call changed pixels: the program has work to do.
    void activity() { start_pass(); }

    // A call that found nothing to do. True when it closes a whole pass of quiet calls, so the
    // program should wait for input now; the call then opens the next pass.
    bool quiet(std::uint64_t signature);

  private:
    // A pass longer than this is cut short: a loop whose calls never repeat still waits.
    static constexpr int kMaxCallsPerPass = 512;
    static constexpr std::size_t kSlots = 1024; // a power of two, twice the longest pass

    struct Slot {
        std::uint64_t signature = 0;
        std::uint64_t pass = 0; // the slot is in use when this is the current pass
    };

    void start_pass() {
        ++pass_;
        calls_ = 0;
    }
    bool seen_or_add(std::uint64_t signature);

    std::array<Slot, kSlots> slots_{};
    std::uint64_t pass_ = 1;
    int calls_ = 0;
};

inline bool Pacer::seen_or_add(std::uint64_t signature) {
    std::size_t i = static_cast<std::size_t>(signature ^ signature >> 29) & (kSlots - 1);
    for (; slots_[i].pass == pass_; i = (i + 1) & (kSlots - 1))
        if (slots_[i].signature == signature) return true;
    slots_[i] = {signature, pass_};
    ++calls_;
    return false;
}

inline bool Pacer::quiet(std::uint64_t signature) {
    if (calls_ < kMaxCallsPerPass && !seen_or_add(signature)) return false;
    start_pass();
    seen_or_add(signature);
    return true;
}

} // namespace kit
