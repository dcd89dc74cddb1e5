// The fuzzing run's settings (fuzz_picture.cpp is the entry point).
//
// The process runs under a file size limit of 64 MiB, which the loader checks before it makes a
// temporary file for a progressive JPEG's coefficients over the memory budget: those of up to
// 64 MiB are fuzzed, larger ones refused at once. Each such picture costs its scans' passes
// through the file, a tenth of a second or more, and without the limit the run's 30 s would go
// on a few mutations of the 50 megapixel seeds.

#include <sys/resource.h>

#include <algorithm>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_FSIZE, &limit) == 0) {
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, rlim_t{64} << 20);
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    return 0;
}
