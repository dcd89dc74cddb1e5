// The on-disk store of a progressive JPEG's coefficients over the memory budget, in place of
// libjpeg's own virtual arrays: see coefficient_store.h.

#include "coefficient_store.h"

#include "decoders.h"

#include <jerror.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace kit {

namespace {

// The rows of a progressive JPEG's coefficients kept in memory when the rest are on disk: the
// file is read and written a few MiB at a time.
constexpr std::uint64_t kSpillWindowBytes = 8u << 20;

} // namespace

// The cast holds only for a decompressor, so `is_decompressor` is tested first; a compressor
// counts one byte per sample.
std::uint64_t sample_bytes(j_common_ptr c) {
    return c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->data_precision > 8 ? 2 : 1;
}

// Sample arrays stay libjpeg's own. Only their size is added up here, for realize() to weigh
// together with the coefficients.
jvirt_sarray_ptr CoefficientStore::request_samples(j_common_ptr c, int pool, boolean pre_zero,
                                                   JDIMENSION samples_per_row, JDIMENSION rows,
                                                   JDIMENSION max_access) {
    const jvirt_sarray_ptr handle =
        libjpeg_.request_virt_sarray(c, pool, pre_zero, samples_per_row, rows, max_access);
    samples_ += std::uint64_t(samples_per_row) * rows * sample_bytes(c);
    return handle;
}

// libjpeg is still asked for each array: its handle is the key access() looks up, and realize()
// can leave the arrays to libjpeg when they fit in memory.
jvirt_barray_ptr CoefficientStore::request(j_common_ptr c, int pool, boolean pre_zero,
                                           JDIMENSION blocks_per_row, JDIMENSION rows,
                                           JDIMENSION max_access) {
    const jvirt_barray_ptr handle =
        libjpeg_.request_virt_barray(c, pool, pre_zero, blocks_per_row, rows, max_access);
    // One array per component, which libjpeg has at most MAX_COMPONENTS of.
    if (count_ == static_cast<int>(arrays_.size())) ERREXIT(c, JERR_VIRTUAL_BUG);
    // Assigning a whole Array also resets the members not listed, which a slot reused after
    // forget() would otherwise keep.
    arrays_[count_++] = Array{handle, pre_zero != FALSE, blocks_per_row, rows, max_access};
    return handle;
}

// Chooses between memory and disk once all arrays are requested. The size checks come before the
// file is opened and the windows are allocated, so a picture refused by them leaves neither
// behind.
void CoefficientStore::realize(j_common_ptr c) {
    std::uint64_t total = 0, per_step = 0;
    for (int i = 0; i < count_; ++i) {
        total += arrays_[i].rows * arrays_[i].row_bytes();
        per_step += arrays_[i].max_access * arrays_[i].row_bytes();
    }
    if (total + samples_ <= kPictureMemoryBudget) {
        for (int i = 0; i < count_; ++i)
            allocating(arrays_[i].rows * arrays_[i].row_bytes());
        allocating(samples_);
        // With no arrays listed, access() passes every handle on to libjpeg.
        count_ = 0; // libjpeg's own from here
        libjpeg_.realize_virt_arrays(c);
        return;
    }
    // Only coefficients can go to disk, so any samples at all rule out the file, even if they
    // would fit the budget alone.
    if (samples_ > 0) refuse(c, Refusal::SamplesOverBudget, total + samples_);
    if (total > kMaxJpegSpillBytes) refuse(c, Refusal::FileOverLimit, total);
    if (const auto limit = file_size_limit(); limit && total > *limit)
        refuse(c, Refusal::FileOverUlimit, total);
    // As many rows as the decoder asks for at once, as many times over as the window holds.
    const std::uint64_t steps =
        std::max<std::uint64_t>(1, kSpillWindowBytes / std::max<std::uint64_t>(per_step, 1));
    // At 1 MiB per step there are 8 steps, so an array with a `max_access` of 2 gets 16 rows, or
    // all its rows if it has fewer. One step is the least, so a window always holds the largest
    // request access() lets through, and the sum may pass 8 MiB.
    std::uint64_t window = 0;
    for (int i = 0; i < count_; ++i) {
        Array& a = arrays_[i];
        a.window_rows =
            static_cast<JDIMENSION>(std::min<std::uint64_t>(a.rows, steps * a.max_access));
        window += a.window_rows * a.row_bytes();
    }
    if (window > kPictureMemoryBudget) refuse(c, Refusal::WindowOverBudget, window);
    open_file(c);
    std::uint64_t at = 0;
    // The arrays lie end to end in the file: sizes of 40, 10 and 10 MiB start at 0, 40 and 50 MiB.
    for (int i = 0; i < count_; ++i) {
        Array& a = arrays_[i];
        a.at = at;
        at += a.rows * a.row_bytes();
        // One contiguous block per window, so transfer() can move it in a single read or write
        // from `window[0]`. It belongs to libjpeg's image pool and is freed with it.
        auto* blocks = static_cast<JBLOCKROW>(
            c->mem->alloc_large(c, JPOOL_IMAGE, std::size_t(a.window_rows * a.row_bytes())));
        a.window = static_cast<JBLOCKARRAY>(
            c->mem->alloc_small(c, JPOOL_IMAGE, a.window_rows * sizeof(JBLOCKROW)));
        for (JDIMENSION r = 0; r < a.window_rows; ++r)
            a.window[r] = blocks + std::size_t(r) * a.blocks_per_row;
        a.on_disk = true;
    }
}

// The rows returned lie in the array's window, so they hold good only until a later call moves
// that window.
JBLOCKARRAY CoefficientStore::access(j_common_ptr c, jvirt_barray_ptr handle, JDIMENSION start,
                                     JDIMENSION n, boolean writable) {
    Array* found = nullptr;
    for (int i = 0; i < count_ && !found; ++i)
        if (arrays_[i].handle == handle && arrays_[i].on_disk) found = &arrays_[i];
    if (!found) return libjpeg_.access_virt_barray(c, handle, start, n, writable);
    Array& a = *found;
    const JDIMENSION end = start + n;
    // `end < start` catches a sum that wrapped round.
    if (end < start || end > a.rows || n > a.max_access) ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
    if (start < a.first || end > a.first + a.window_rows) {
        // Written back before `first` changes, since transfer() works out the place in the file
        // from it.
        if (a.dirty) transfer(c, a, true);
        a.dirty = false;
        // Going forward the window starts at the rows asked for; going back it ends there.
        a.first = start > a.first ? start : end > a.window_rows ? end - a.window_rows : 0;
        // With 16-row windows, asking for rows 16-17 from a window at 0 moves it to 16; asking for
        // 30-31 from one at 32 also moves it to 16, leaving the rows before them at hand for a
        // backward walk.
        transfer(c, a, false);
    }
    // Rows never written are zeros, where the array was asked for so; a writer may not skip
    // any, a reader may look ahead.
    if (a.first_undefined < end) {
        if (a.first_undefined < start && writable) ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
        if (!a.pre_zero && !writable) ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
        // Rows below `first_undefined` hold data and must not be cleared: if it is 6 and rows 4-7
        // are asked for, only 6 and 7 are zeroed.
        const JDIMENSION from = std::max(a.first_undefined, start);
        if (a.pre_zero)
            for (JDIMENSION r = from; r < end; ++r)
                std::memset(a.window[r - a.first], 0, std::size_t(a.row_bytes()));
        // Looking ahead defines nothing: rows only read stay undefined, are zeroed again next time
        // and are not written to the file.
        if (writable) a.first_undefined = end;
    }
    if (writable) a.dirty = true;
    return a.window + (start - a.first);
}

// Handles and windows die with the image pool, so they are forgotten before it goes; unwritten
// rows are dropped, not flushed.
void CoefficientStore::free_pool(j_common_ptr c, int pool) {
    if (pool == JPOOL_IMAGE) forget();
    libjpeg_.free_pool(c, pool);
}

void CoefficientStore::self_destruct(j_common_ptr c) {
    forget();
    libjpeg_.self_destruct(c);
}

std::string CoefficientStore::why() const {
    // Rounded up, so a figure one byte over 100 MiB reads as 101 and not as the limit itself.
    const std::string mib = std::to_string((figure_ + (1u << 20) - 1) >> 20) + " MiB";
    const std::string in =
        std::string(" in ") + file_.folder() + ": " + std::strerror(file_.error());
    switch (refusal_) {
    case Refusal::None:
        break;
    case Refusal::FileOverLimit:
        return "its coefficients would take " + mib + " in a temporary file, over the " +
               std::to_string(kMaxJpegSpillBytes >> 20) + " MiB limit";
    case Refusal::FileOverUlimit:
        return "its coefficients would take " + mib +
               " in a temporary file, over the file size limit";
    case Refusal::WindowOverBudget:
        return over_budget("the rows of coefficients it works on at once", figure_);
    case Refusal::SamplesOverBudget:
        return over_budget("its samples, held whole for its scans,", figure_);
    case Refusal::TrafficOverLimit:
        return "its scans would move over " + std::to_string(kMaxJpegSpillTraffic >> 30) +
               " GiB through its temporary file";
    case Refusal::NoFile:
        return "no temporary file for its coefficients" + in;
    case Refusal::WriteFailed:
        return "writing its coefficients to a temporary file" + in;
    case Refusal::ReadFailed:
        return "reading its coefficients back from a temporary file" + in;
    }
    return {};
}

// The reason is stored first because ERREXIT does not come back, and libjpeg's three codes are too
// coarse for why() to tell the cases apart.
[[noreturn]] void CoefficientStore::refuse(j_common_ptr c, Refusal why, std::uint64_t figure) {
    refusal_ = why;
    figure_ = figure;
    ERREXIT(c, why == Refusal::WriteFailed  ? JERR_TFILE_WRITE
               : why == Refusal::ReadFailed ? JERR_TFILE_READ
                                            : JERR_NO_BACKING_STORE);
    std::abort(); // error_exit does not return
}

void CoefficientStore::open_file(j_common_ptr c) {
    if (!file_.open()) refuse(c, Refusal::NoFile);
}

void CoefficientStore::close_file() {
    file_.close();
}

// `refusal_` and `figure_` are left alone, so why() can still name the reason afterwards.
void CoefficientStore::forget() {
    close_file();
    count_ = 0;
    samples_ = 0;
}

void CoefficientStore::transfer(j_common_ptr c, const Array& a, bool writing) {
    // Nothing in the window has been written yet; going on would also wrap the unsigned
    // subtraction below.
    if (a.first_undefined <= a.first) return;
    // A window of 16 rows at 32 with `first_undefined` at 40 moves 8 rows. As that mark never
    // passes `rows`, a window hanging over the array's end does not touch the next array's part of
    // the file.
    const JDIMENSION rows = std::min(a.window_rows, a.first_undefined - a.first);
    const std::size_t left = std::size_t(rows * a.row_bytes());
    auto* p = reinterpret_cast<char*>(a.window[0]);
    const std::uint64_t at = a.at + a.first * a.row_bytes();
    // Reads and writes both count, before they happen, so many scans over a large file are stopped
    // by their sum.
    moved_ += left;
    if (moved_ > kMaxJpegSpillTraffic) refuse(c, Refusal::TrafficOverLimit);
    if (!(writing ? file_.write(p, left, at) : file_.read(p, left, at)))
        refuse(c, writing ? Refusal::WriteFailed : Refusal::ReadFailed);
}

} // namespace kit
