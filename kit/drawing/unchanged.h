#pragma once

// The kit's memory of drawing calls that changed nothing, so that drawing the same again is
// skipped (see draw.h).

#include "windows/calls.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace kit {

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

// The call's signature for the pacing, which also picks its slot here.
inline std::uint64_t DrawCall::hash() const {
    return signature(op,
                     {args[0], args[1], args[2], args[3], static_cast<long long>(text_hash(text))});
}

} // namespace kit
