// libFuzzer target for the picture loader: any bytes at all, as if read from a file, must be
// drawn or refused without a crash, a leak or an unbounded appetite, into a box that runs off the
// canvas on every side and into one so much smaller than the picture that a JPEG is decoded at a
// reduced scale. The fuzzer's own settings are in fuzz_limit.cpp; fuzz_seeds.cpp feeds the seeds
// alone to the same entry point where there is no libFuzzer.

#include "pictures/picture.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kit::File f = kit::open_picture_bytes({data, size});
    if (!f) return 0;
    kit::Canvas canvas(40, 30);
    std::string why;
    kit::draw_picture(canvas, f.get(), -7, -5, 52, 38, why); // scaled, clipped on all four sides
    if (const auto s = kit::picture_size(f.get()))
        kit::draw_picture(canvas, f.get(), 3, 2, 3 + int(s->width / 64), 2 + int(s->height / 64),
                          why); // shrunk
    return 0;
}
