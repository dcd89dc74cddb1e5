#pragma once

// How a drawing call runs: on the current window, skipped when it would change nothing, and
// paced like every kit call.

#include "windows/kit.h"
#include "windows/calls.h"
#include "unchanged.h"

#include <cstdint>

namespace kit {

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

} // namespace kit
