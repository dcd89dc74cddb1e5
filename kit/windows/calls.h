#pragma once

// The kit calls that are paced, and their signatures: the operation and its arguments, mixed into
// one number that tells the calls of a loop apart (see pacer.h), and that picks a drawing call's
// slot in the memory of calls that changed nothing (see drawing/unchanged.h).

#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace kit {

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

} // namespace kit
