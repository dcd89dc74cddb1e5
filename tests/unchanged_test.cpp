// The kit's memory of drawing calls that changed nothing: a call is skipped only when it is the
// very call remembered, however its hash falls.

#include "drawing/unchanged.h"

#include <gtest/gtest.h>

namespace {

using kit::DrawCall;
using kit::Op;

const DrawCall kTurn{Op::OutTextXY, {320, 550, 3}, "Este randul jucatorului 1"};

TEST(Unchanged, OnlyTheCallRememberedIsKnownEvenWhenAnotherSharesItsHash) {
    const struct {
        const char* name;
        DrawCall asked;
        std::uint64_t changes;
        bool known;
    } cases[] = {
        {"the same call", {Op::OutTextXY, {320, 550, 3}, "Este randul jucatorului 1"}, 7, true},
        {"the same call on a changed canvas", kTurn, 8, false},
        {"another text", {Op::OutTextXY, {320, 550, 3}, "Este randul jucatorului 2"}, 7, false},
        {"a longer text", {Op::OutTextXY, {320, 550, 3}, "Este randul jucatorului 1 "}, 7, false},
        {"another place", {Op::OutTextXY, {320, 551, 3}, "Este randul jucatorului 1"}, 7, false},
        {"another size", {Op::OutTextXY, {320, 550, 2}, "Este randul jucatorului 1"}, 7, false},
        {"another operation", {Op::Line, {320, 550, 3}, "Este randul jucatorului 1"}, 7, false},
    };
    for (const auto& c : cases) {
        kit::Unchanged u;
        u.remember(kTurn, 42, 7);
        // The same hash for every call: the slot is shared, so only the comparison tells them
        // apart.
        EXPECT_EQ(u.known(c.asked, 42, c.changes), c.known) << c.name;
    }
}

TEST(Unchanged, ANewMemoryKnowsNoCallNotEvenOneOfZeros) {
    const kit::Unchanged u;
    for (Op op : {Op::Line, Op::Rectangle, Op::Circle, Op::OutTextXY})
        EXPECT_FALSE(u.known(DrawCall{op}, 0, 0)) << static_cast<int>(op);
}

} // namespace
