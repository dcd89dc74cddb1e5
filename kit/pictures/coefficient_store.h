#pragma once

// A progressive JPEG's coefficients, on disk when they must be.
//
// libjpeg keeps every coefficient of a progressive (or otherwise many-scan) JPEG until its last
// scan has come, in "virtual arrays" of its memory manager, one per component. Within the budget
// they stay libjpeg's own, in memory. Over it they go to a temporary file, as the IJG library's
// backing store does: each array keeps a window of rows in memory and the decoder, which goes
// through the rows in order in every scan and in the output pass, moves it along; rows it may
// have changed are written back first. The arrays and the file live as long as libjpeg's image
// pool, which goes at the end of the picture, on jpeg_abort and on jpeg_destroy, so however the
// decoder is left, a jump out of it included, the file is closed and with it gone.
//
// A lossless JPEG of many scans (libjpeg-turbo 3 reads them) is held whole as samples, in arrays
// of the same kind. Those count against the same budget but have no file to go to: over it the
// picture is refused.

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>

#include "platform/system.h"

#include <array>
#include <cstdint>
#include <string>

namespace kit {

// A sample's size in libjpeg's arrays: two bytes over 8 bits (libjpeg-turbo 3's 12- and 16-bit
// pictures).
std::uint64_t sample_bytes(j_common_ptr c);

// These are the methods of libjpeg's memory manager this takes over; each errors out through
// libjpeg's error manager, with its own words kept for why().
class CoefficientStore {
  public:
    CoefficientStore() = default;
    ~CoefficientStore() { close_file(); }
    CoefficientStore(const CoefficientStore&) = delete;
    CoefficientStore& operator=(const CoefficientStore&) = delete;

    // libjpeg's own methods, before they are replaced, to hand over to.
    void keep(const jpeg_memory_mgr& libjpeg) { libjpeg_ = libjpeg; }
    const jpeg_memory_mgr& libjpeg() const { return libjpeg_; }

    jvirt_sarray_ptr request_samples(j_common_ptr c, int pool, boolean pre_zero,
                                     JDIMENSION samples_per_row, JDIMENSION rows,
                                     JDIMENSION max_access);
    jvirt_barray_ptr request(j_common_ptr c, int pool, boolean pre_zero, JDIMENSION blocks_per_row,
                             JDIMENSION rows, JDIMENSION max_access);
    void realize(j_common_ptr c);

    // Rows start .. start + n of the array, in memory; `writable` if the caller changes them.
    JBLOCKARRAY access(j_common_ptr c, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION n,
                       boolean writable);

    // The arrays go with the image pool, and all of it with the decoder.
    void free_pool(j_common_ptr c, int pool);
    void self_destruct(j_common_ptr c);

    bool refused() const { return refusal_ != Refusal::None; }
    // Why, when refused().
    std::string why() const;

  private:
    struct Array {
        jvirt_barray_ptr handle; // libjpeg's
        bool pre_zero;
        JDIMENSION blocks_per_row, rows, max_access;
        // On disk: the file from `at` holds its rows; `window` holds rows first ..
        // first + window_rows, changed since they were read if `dirty`. Rows from
        // first_undefined on were never written.
        bool on_disk = false;
        std::uint64_t at = 0;
        JBLOCKARRAY window = nullptr;
        JDIMENSION window_rows = 0, first = 0, first_undefined = 0;
        bool dirty = false;

        std::uint64_t row_bytes() const { return std::uint64_t(blocks_per_row) * sizeof(JBLOCK); }
    };
    enum class Refusal {
        None,
        FileOverLimit,
        FileOverUlimit,
        WindowOverBudget,
        SamplesOverBudget,
        TrafficOverLimit,
        NoFile,
        WriteFailed,
        ReadFailed
    };

    [[noreturn]] void refuse(j_common_ptr c, Refusal why, std::uint64_t figure = 0);

    // An unnamed file in the system's folder for temporary files (system.h).
    void open_file(j_common_ptr c);

    void close_file();

    void forget();

    // Writes the window's defined rows to the file, or reads them from it.
    void transfer(j_common_ptr c, const Array& a, bool writing);

    jpeg_memory_mgr libjpeg_{};
    std::array<Array, MAX_COMPONENTS> arrays_{};
    int count_ = 0;
    std::uint64_t samples_ = 0; // in bytes, of every sample array asked for
    ScratchFile file_;
    std::uint64_t moved_ = 0; // through the file, either way
    Refusal refusal_ = Refusal::None;
    std::uint64_t figure_ = 0;
};

} // namespace kit
