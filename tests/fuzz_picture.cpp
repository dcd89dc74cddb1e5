// libFuzzer target for the picture loader: any bytes at all, as if read from a file, must be
// decoded or refused without a crash, a leak or an unbounded appetite, and whatever decodes must
// draw safely into a box that runs off the canvas on every side.

#include "picture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kit::Picture p = kit::decode_picture({data, size});
    if (p) {
        kit::Canvas canvas(40, 30);
        kit::draw_picture(canvas, *p, -7, -5, 52, 38); // scaled, clipped on all four sides
        kit::draw_picture(canvas, *p, 3, 2, 3 + p->w / 64, 2 + p->h / 64); // shrunk
    }
    return 0;
}
