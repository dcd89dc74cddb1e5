// libFuzzer target for the picture loader: any bytes at all, as if read from a file, must be
// drawn or refused without a crash, a leak or an unbounded appetite, into a box that runs off the
// canvas on every side and into one so much smaller than the picture that a JPEG is decoded at a
// reduced scale.
//
// The process runs under a file size limit of 64 MiB, which the loader checks before it makes a
// temporary file for a progressive JPEG's coefficients over the memory budget: those of up to
// 64 MiB are fuzzed, larger ones refused at once. Each such picture costs its scans' passes
// through the file, a tenth of a second or more, and without the limit the run's 30 s would go
// on a few mutations of the 50 megapixel seeds.

#include "pictures/picture.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t{64} << 20);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    return 0;
}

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
