// Pictures from files: read defensively, decoded a row at a time by libjpeg-turbo, libpng or
// SDL's BMP reader under the limits those decoders offer, and scaled into a box of the current
// window.

#include "picture.h"

#include "graphics.h"
#include "drawing/draw.h"

#include <SDL.h>

// jpeglib.h needs size_t and FILE declared before it.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <csetjmp>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace kit {

void (*decoder_allocation)(std::uint64_t bytes) = nullptr;

namespace {

constexpr bool kLittleEndian = SDL_BYTEORDER == SDL_LIL_ENDIAN;
constexpr std::size_t kBudgetMiB = kPictureMemoryBudget >> 20;
// The rows of a progressive JPEG's coefficients kept in memory when the rest are on disk: the
// file is read and written a few MiB at a time.
constexpr std::uint64_t kSpillWindowBytes = 8u << 20;

std::uint32_t le16(const std::uint8_t* p) {
    return p[0] | p[1] << 8;
}
std::uint32_t le32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}

struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

struct SurfaceFree {
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using Surface = std::unique_ptr<SDL_Surface, SurfaceFree>;

enum class Kind { Jpeg, Png, Bmp };

// From the first bytes of `in`, which is left at its start.
std::optional<Kind> kind_of(std::FILE* in) {
    static const std::uint8_t png[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::uint8_t b[8] = {};
    std::rewind(in);
    const std::size_t n = std::fread(b, 1, sizeof b, in);
    std::rewind(in);
    if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return Kind::Jpeg;
    if (n >= 8 && !std::memcmp(b, png, 8)) return Kind::Png;
    if (n >= 2 && b[0] == 'B' && b[1] == 'M') return Kind::Bmp;
    return std::nullopt;
}

bool size_allowed(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width * height <= kMaxPicturePixels;
}

std::string over_size(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " x " + std::to_string(height) + " is over " +
           std::to_string(kMaxPicturePixels / 1'000'000) + " megapixels";
}

// In whole MiB, rounded up: just over the budget must not read as the budget.
std::string over_budget(const char* what, std::uint64_t bytes) {
    const std::uint64_t mib = (bytes + (1u << 20) - 1) >> 20;
    return std::string(what) + " would take " + std::to_string(mib) + " MiB, over the " +
           std::to_string(kBudgetMiB) + " MiB picture budget";
}

// ---- What the decoders allocate --------------------------------------------------------------
void allocating(std::uint64_t bytes) {
    if (decoder_allocation && bytes) decoder_allocation(bytes);
}

// A sample's size in libjpeg's arrays: two bytes over 8 bits (libjpeg-turbo 3's 12- and 16-bit
// pictures).
std::uint64_t sample_bytes(j_common_ptr c) {
    return c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->data_precision > 8 ? 2 : 1;
}

// ---- Where the rows go -----------------------------------------------------------------------
// The box a picture fills, and the part of it on the canvas. In long long: a box may run from
// INT_MIN to INT_MAX.
struct Target {
    long long left, top, width, height;
    int x0, y0, x1, y1; // on the canvas, inclusive
};

std::optional<Target> target_of(const Canvas& c, int left, int top, int right, int bottom) {
    const long long width = static_cast<long long>(right) - left + 1;
    const long long height = static_cast<long long>(bottom) - top + 1;
    const int x0 = std::max(left, 0), x1 = std::min(right, c.width() - 1);
    const int y0 = std::max(top, 0), y1 = std::min(bottom, c.height() - 1);
    if (width <= 0 || height <= 0 || x0 > x1 || y0 > y1) return std::nullopt;
    return Target{left, top, width, height, x0, y0, x1, y1};
}

// For a picture of w x h going into a target: each target pixel takes the picture pixel under
// its centre, worked out in exact integers so that the same picture always lands on the same
// pixels. The rows the target samples are kept, a target row's width each, as the decoder hands
// them over in any order; once all have come, draw() puts them on the canvas. So a picture never
// costs more than its box.
class Sampler {
  public:
    Sampler(const Target& t, std::uint32_t w, std::uint32_t h)
        : t_(t), columns_(static_cast<std::size_t>(t.x1 - t.x0) + 1),
          row_of_target_(static_cast<std::size_t>(t.y1 - t.y0) + 1) {
        for (std::size_t i = 0; i < columns_.size(); ++i)
            columns_[i] = static_cast<std::uint32_t>(
                ((2 * (t.x0 + static_cast<long long>(i) - t.left) + 1) * w) / (2 * t.width));
        for (int y = t.y0; y <= t.y1; ++y) {
            const auto sy = static_cast<std::uint32_t>(
                ((2 * (static_cast<long long>(y) - t.top) + 1) * h) / (2 * t.height));
            if (rows_.empty() || rows_.back() != sy) rows_.push_back(sy);
            row_of_target_[y - t.y0] = static_cast<std::uint32_t>(rows_.size() - 1);
        }
        kept_ = std::make_unique<PixelBuffer>(rows_.size() * columns_.size(), Pixel{0});
    }

    // The source column under each target column, left to right.
    const std::vector<std::uint32_t>& columns() const { return columns_; }
    // The source rows the target samples, top to bottom.
    const std::vector<std::uint32_t>& rows() const { return rows_; }

    // Where the pixels of source row y go, one per target column; null if no target row takes it.
    Pixel* kept(std::uint32_t y) {
        const auto at = std::lower_bound(rows_.begin(), rows_.end(), y);
        if (at == rows_.end() || *at != y) return nullptr;
        return kept_->data() + static_cast<std::size_t>(at - rows_.begin()) * columns_.size();
    }

    // Keeps what the target needs of source row y, given as 32-bit pixels; returns where.
    Pixel* take(std::uint32_t y, const std::uint8_t* row) {
        Pixel* out = kept(y);
        if (out)
            for (std::size_t i = 0; i < columns_.size(); ++i)
                std::memcpy(&out[i], row + 4 * static_cast<std::size_t>(columns_[i]), 4);
        return out;
    }

    // Each target row written whole; a translucent pixel is mixed with what is there.
    void draw(Canvas& c) const {
        const std::size_t n = columns_.size();
        std::vector<Pixel> out(n);
        for (int y = t_.y0; y <= t_.y1; ++y) {
            const Pixel* row = kept_->data() + row_of_target_[y - t_.y0] * n;
            for (std::size_t i = 0; i < n; ++i) {
                const Pixel s = row[i];
                const Pixel a = s >> 24;
                if (a == 255) {
                    out[i] = s;
                    continue;
                }
                const Pixel d = c.at(t_.x0 + static_cast<int>(i), y);
                auto mix = [&](int shift) {
                    const Pixel sc = (s >> shift) & 0xFF, dc = (d >> shift) & 0xFF;
                    return ((sc * a + dc * (255 - a) + 127) / 255) << shift;
                };
                out[i] = 0xFF000000u | mix(16) | mix(8) | mix(0);
            }
            c.put_row(t_.x0, y, out.data(), static_cast<int>(n));
        }
    }

  private:
    const Target& t_;
    std::vector<std::uint32_t> columns_;
    std::vector<std::uint32_t> rows_;
    std::vector<std::uint32_t> row_of_target_; // index into rows_ of each target row
    std::unique_ptr<PixelBuffer> kept_;        // rows_.size() x columns_.size()
};

// ---- A progressive JPEG's coefficients, on disk when they must be --------------------------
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
//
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
                                     JDIMENSION max_access) {
        const jvirt_sarray_ptr handle =
            libjpeg_.request_virt_sarray(c, pool, pre_zero, samples_per_row, rows, max_access);
        samples_ += std::uint64_t(samples_per_row) * rows * sample_bytes(c);
        return handle;
    }

    jvirt_barray_ptr request(j_common_ptr c, int pool, boolean pre_zero, JDIMENSION blocks_per_row,
                             JDIMENSION rows, JDIMENSION max_access) {
        const jvirt_barray_ptr handle =
            libjpeg_.request_virt_barray(c, pool, pre_zero, blocks_per_row, rows, max_access);
        // One array per component, which libjpeg has at most MAX_COMPONENTS of.
        if (count_ == static_cast<int>(arrays_.size())) ERREXIT(c, JERR_VIRTUAL_BUG);
        arrays_[count_++] = Array{handle, pre_zero != FALSE, blocks_per_row, rows, max_access};
        return handle;
    }

    void realize(j_common_ptr c) {
        std::uint64_t total = 0, per_step = 0;
        for (int i = 0; i < count_; ++i) {
            total += arrays_[i].rows * arrays_[i].row_bytes();
            per_step += arrays_[i].max_access * arrays_[i].row_bytes();
        }
        if (total + samples_ <= kPictureMemoryBudget) {
            for (int i = 0; i < count_; ++i)
                allocating(arrays_[i].rows * arrays_[i].row_bytes());
            allocating(samples_);
            count_ = 0; // libjpeg's own from here
            libjpeg_.realize_virt_arrays(c);
            return;
        }
        if (samples_ > 0) refuse(c, Refusal::SamplesOverBudget, total + samples_);
        if (total > kMaxJpegSpillBytes) refuse(c, Refusal::FileOverLimit, total);
        rlimit limit{};
        if (::getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
            total > limit.rlim_cur)
            refuse(c, Refusal::FileOverUlimit, total);
        // As many rows as the decoder asks for at once, as many times over as the window holds.
        const std::uint64_t steps =
            std::max<std::uint64_t>(1, kSpillWindowBytes / std::max<std::uint64_t>(per_step, 1));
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
        for (int i = 0; i < count_; ++i) {
            Array& a = arrays_[i];
            a.at = at;
            at += a.rows * a.row_bytes();
            auto* blocks = static_cast<JBLOCKROW>(
                c->mem->alloc_large(c, JPOOL_IMAGE, std::size_t(a.window_rows * a.row_bytes())));
            a.window = static_cast<JBLOCKARRAY>(
                c->mem->alloc_small(c, JPOOL_IMAGE, a.window_rows * sizeof(JBLOCKROW)));
            for (JDIMENSION r = 0; r < a.window_rows; ++r)
                a.window[r] = blocks + std::size_t(r) * a.blocks_per_row;
            a.on_disk = true;
        }
    }

    // Rows start .. start + n of the array, in memory; `writable` if the caller changes them.
    JBLOCKARRAY access(j_common_ptr c, jvirt_barray_ptr handle, JDIMENSION start, JDIMENSION n,
                       boolean writable) {
        Array* found = nullptr;
        for (int i = 0; i < count_ && !found; ++i)
            if (arrays_[i].handle == handle && arrays_[i].on_disk) found = &arrays_[i];
        if (!found) return libjpeg_.access_virt_barray(c, handle, start, n, writable);
        Array& a = *found;
        const JDIMENSION end = start + n;
        if (end < start || end > a.rows || n > a.max_access) ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
        if (start < a.first || end > a.first + a.window_rows) {
            if (a.dirty) transfer(c, a, true);
            a.dirty = false;
            // Going forward the window starts at the rows asked for; going back it ends there.
            a.first = start > a.first ? start : end > a.window_rows ? end - a.window_rows : 0;
            transfer(c, a, false);
        }
        // Rows never written are zeros, where the array was asked for so; a writer may not skip
        // any, a reader may look ahead.
        if (a.first_undefined < end) {
            if (a.first_undefined < start && writable) ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
            if (!a.pre_zero && !writable) ERREXIT(c, JERR_BAD_VIRTUAL_ACCESS);
            const JDIMENSION from = std::max(a.first_undefined, start);
            if (a.pre_zero)
                for (JDIMENSION r = from; r < end; ++r)
                    std::memset(a.window[r - a.first], 0, std::size_t(a.row_bytes()));
            if (writable) a.first_undefined = end;
        }
        if (writable) a.dirty = true;
        return a.window + (start - a.first);
    }

    // The arrays go with the image pool, and all of it with the decoder.
    void free_pool(j_common_ptr c, int pool) {
        if (pool == JPOOL_IMAGE) forget();
        libjpeg_.free_pool(c, pool);
    }
    void self_destruct(j_common_ptr c) {
        forget();
        libjpeg_.self_destruct(c);
    }

    bool refused() const { return refusal_ != Refusal::None; }
    // Why, when refused().
    std::string why() const {
        const std::string mib = std::to_string((figure_ + (1u << 20) - 1) >> 20) + " MiB";
        const std::string in = std::string(" in ") + folder_ + ": " + std::strerror(errno_);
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

    [[noreturn]] void refuse(j_common_ptr c, Refusal why, std::uint64_t figure = 0) {
        refusal_ = why;
        figure_ = figure;
        ERREXIT(c, why == Refusal::WriteFailed  ? JERR_TFILE_WRITE
                   : why == Refusal::ReadFailed ? JERR_TFILE_READ
                                                : JERR_NO_BACKING_STORE);
        std::abort(); // error_exit does not return
    }

    // An unnamed file in $TMPDIR if set, else in /var/tmp (on disk where /tmp may be in memory),
    // else in /tmp.
    void open_file(j_common_ptr c) {
        const char* tmpdir = std::getenv("TMPDIR");
        const bool asked = tmpdir && *tmpdir;
        for (const char* folder : {asked ? tmpdir : "/var/tmp", asked ? nullptr : "/tmp"}) {
            if (!folder) break;
            std::snprintf(folder_, sizeof folder_, "%s", folder);
            fd_ = unnamed_file(folder);
            errno_ = errno;
            if (fd_ >= 0) return;
        }
        refuse(c, Refusal::NoFile);
    }

    // -1 with errno set when there is none. A file system without unnamed files gets a named
    // one, unlinked at once.
    static int unnamed_file(const char* folder) {
        const int fd = ::open(folder, O_TMPFILE | O_RDWR | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
        char path[PATH_MAX];
        if (std::snprintf(path, sizeof path, "%s/xsi0-XXXXXX", folder) >= int(sizeof path)) {
            errno = ENAMETOOLONG;
            return -1;
        }
        const int named = ::mkostemp(path, O_CLOEXEC);
        if (named >= 0) ::unlink(path);
        return named;
    }

    void close_file() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    void forget() {
        close_file();
        count_ = 0;
        samples_ = 0;
    }

    // Writes the window's defined rows to the file, or reads them from it.
    void transfer(j_common_ptr c, const Array& a, bool writing) {
        if (a.first_undefined <= a.first) return;
        const JDIMENSION rows = std::min(a.window_rows, a.first_undefined - a.first);
        std::size_t left = std::size_t(rows * a.row_bytes());
        auto* p = reinterpret_cast<char*>(a.window[0]);
        off_t at = off_t(a.at + a.first * a.row_bytes());
        moved_ += left;
        if (moved_ > kMaxJpegSpillTraffic) refuse(c, Refusal::TrafficOverLimit);
        while (left > 0) {
            const ssize_t n = writing ? ::pwrite(fd_, p, left, at) : ::pread(fd_, p, left, at);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                errno_ = n < 0 ? errno : writing ? ENOSPC : EIO; // nothing more: the end
                refuse(c, writing ? Refusal::WriteFailed : Refusal::ReadFailed);
            }
            p += n;
            at += n;
            left -= std::size_t(n);
        }
    }

    jpeg_memory_mgr libjpeg_{};
    std::array<Array, MAX_COMPONENTS> arrays_{};
    int count_ = 0;
    std::uint64_t samples_ = 0; // in bytes, of every sample array asked for
    int fd_ = -1;
    std::uint64_t moved_ = 0; // through the file, either way
    Refusal refusal_ = Refusal::None;
    std::uint64_t figure_ = 0;
    int errno_ = 0;
    char folder_[256] = {};
};

// ---- JPEG ----------------------------------------------------------------------------------
// libjpeg reports a failure by calling error_exit, which must not return: ours keeps the
// library's message and jumps back into the member function that called the library. Those
// functions hold nothing with a destructor between their setjmp and the library calls, so the
// jump skips no cleanup; the decoder itself is released by this object's destructor. The
// callbacks allocate nothing: what they note is put into words by why().
class JpegDecoder {
  public:
    explicit JpegDecoder(std::FILE* in) : in_(in) {
        info_.err = jpeg_std_error(&errors_);
        errors_.error_exit = [](j_common_ptr c) {
            auto& self = *static_cast<JpegDecoder*>(c->client_data);
            c->err->format_message(c, self.message_);
            self.fail();
        };
        // Warnings (data cut short, or damaged) are what every viewer lives with: libjpeg fills in
        // what it cannot read and goes on, and so does the picture. They go nowhere.
        errors_.output_message = [](j_common_ptr) {};
        // Called between the passes over the input: every scan costs a pass over the whole
        // picture, however little it holds, so their number is capped where they come in.
        progress_.progress_monitor = [](j_common_ptr c) {
            if (reinterpret_cast<j_decompress_ptr>(c)->input_scan_number <= kMaxJpegScans) return;
            auto& self = *static_cast<JpegDecoder*>(c->client_data);
            self.too_many_scans_ = true;
            self.fail();
        };
        info_.client_data = this;
    }
    ~JpegDecoder() { jpeg_destroy_decompress(&info_); }
    JpegDecoder(const JpegDecoder&) = delete;
    JpegDecoder& operator=(const JpegDecoder&) = delete;

    // Why the decoder gave up.
    std::string why() const {
        if (too_many_scans_) return "over " + std::to_string(kMaxJpegScans) + " scans";
        if (store_.refused()) return store_.why();
        return message_;
    }

    // Reads up to the first scan; nothing is allocated for the pixels yet.
    std::optional<Size> header() {
        if (setjmp(failed_)) return std::nullopt;
        jpeg_create_decompress(&info_);
        // A progressive picture is held whole, as coefficients, until its last scan: in memory
        // within the budget, else on disk. The store decides, so libjpeg is told of no limit of
        // its own (nor of one from the JPEGMEM variable it reads), which it would keep by
        // refusing the picture.
        jpeg_memory_mgr& mem = *info_.mem;
        mem.max_memory_to_use = 0;
        store_.keep(mem);
        mem.request_virt_barray = [](j_common_ptr c, int pool, boolean pre_zero,
                                     JDIMENSION blocks_per_row, JDIMENSION rows,
                                     JDIMENSION max_access) {
            return store_of(c).request(c, pool, pre_zero, blocks_per_row, rows, max_access);
        };
        mem.request_virt_sarray = [](j_common_ptr c, int pool, boolean pre_zero,
                                     JDIMENSION samples_per_row, JDIMENSION rows,
                                     JDIMENSION max_access) {
            return store_of(c).request_samples(c, pool, pre_zero, samples_per_row, rows,
                                               max_access);
        };
        mem.realize_virt_arrays = [](j_common_ptr c) { store_of(c).realize(c); };
        mem.access_virt_barray = [](j_common_ptr c, jvirt_barray_ptr a, JDIMENSION start,
                                    JDIMENSION n, boolean writable) {
            return store_of(c).access(c, a, start, n, writable);
        };
        mem.free_pool = [](j_common_ptr c, int pool) { store_of(c).free_pool(c, pool); };
        mem.self_destruct = [](j_common_ptr c) { store_of(c).self_destruct(c); };
        // What the decoder asks for outside the virtual arrays, told as it asks.
        mem.alloc_small = [](j_common_ptr c, int pool, std::size_t n) {
            allocating(n);
            return store_of(c).libjpeg().alloc_small(c, pool, n);
        };
        mem.alloc_large = [](j_common_ptr c, int pool, std::size_t n) {
            allocating(n);
            return store_of(c).libjpeg().alloc_large(c, pool, n);
        };
        mem.alloc_sarray = [](j_common_ptr c, int pool, JDIMENSION per_row, JDIMENSION rows) {
            allocating(std::uint64_t(per_row) * rows * sample_bytes(c));
            return store_of(c).libjpeg().alloc_sarray(c, pool, per_row, rows);
        };
        mem.alloc_barray = [](j_common_ptr c, int pool, JDIMENSION per_row, JDIMENSION rows) {
            allocating(std::uint64_t(per_row) * rows * sizeof(JBLOCK));
            return store_of(c).libjpeg().alloc_barray(c, pool, per_row, rows);
        };
        info_.progress = &progress_;
        jpeg_stdio_src(&info_, in_);
        jpeg_read_header(&info_, TRUE);
        return Size{info_.image_width, info_.image_height};
    }

    // After header(): starts decoding at the smallest DCT scale, n/8, that still covers the box;
    // returns the size the rows come at.
    std::optional<Size> start(const Target& t) {
        if (setjmp(failed_)) return std::nullopt;
        // CMYK comes out as it is stored and is turned into colours as rows are kept.
        cmyk_ = info_.jpeg_color_space == JCS_CMYK || info_.jpeg_color_space == JCS_YCCK;
        info_.out_color_space = cmyk_ ? JCS_CMYK : kLittleEndian ? JCS_EXT_BGRA : JCS_EXT_ARGB;
        info_.scale_denom = 8;
        for (info_.scale_num = 1; info_.scale_num < 8; ++info_.scale_num) {
            jpeg_calc_output_dimensions(&info_);
            if (info_.output_width >= t.width && info_.output_height >= t.height) break;
        }
        jpeg_start_decompress(&info_);
        return Size{info_.output_width, info_.output_height};
    }
    std::size_t row_bytes() const {
        return std::size_t(info_.output_width) * static_cast<std::size_t>(info_.output_components);
    }

    // After start(): decodes every row into `scratch` (row_bytes()), keeps what `s` needs of
    // it, then reads on to the end marker.
    bool rows(Sampler& s, std::uint8_t* scratch) {
        if (setjmp(failed_)) return false;
        while (info_.output_scanline < info_.output_height) {
            const JDIMENSION y = info_.output_scanline;
            JSAMPROW row = scratch;
            if (jpeg_read_scanlines(&info_, &row, 1) != 1) {
                std::snprintf(message_, sizeof message_, "no row %u", y);
                return false;
            }
            Pixel* kept = s.take(y, scratch);
            if (kept && cmyk_) cmyk_to_rgb(kept, s.columns().size(), info_.saw_Adobe_marker);
        }
        jpeg_finish_decompress(&info_);
        return true;
    }

  private:
    [[noreturn]] void fail() { std::longjmp(failed_, 1); }

    static CoefficientStore& store_of(j_common_ptr c) {
        return static_cast<JpegDecoder*>(c->client_data)->store_;
    }

    // Ink to light, in place; Adobe's files store the ink inverted.
    static void cmyk_to_rgb(Pixel* pixels, std::size_t n, bool inverted) {
        for (std::size_t x = 0; x < n; ++x) {
            const auto* s = reinterpret_cast<const std::uint8_t*>(&pixels[x]);
            auto light = [&](int k) -> Pixel { return inverted ? s[k] : 255 - s[k]; };
            const Pixel k = light(3);
            const Pixel rgb = (light(0) * k + 127) / 255 << 16 | (light(1) * k + 127) / 255 << 8 |
                              (light(2) * k + 127) / 255;
            pixels[x] = 0xFF000000u | rgb;
        }
    }

    std::FILE* in_;
    CoefficientStore store_;
    jpeg_decompress_struct info_{};
    jpeg_error_mgr errors_{};
    jpeg_progress_mgr progress_{};
    std::jmp_buf failed_;
    bool cmyk_ = false;
    char message_[JMSG_LENGTH_MAX] = {};
    bool too_many_scans_ = false;
};

// ---- PNG -----------------------------------------------------------------------------------
// libpng jumps back on errors the same way, to the jmp_buf it keeps, with its message kept.
// Its warnings, benign errors among them, go nowhere: all but those about the limits set below.
// The callbacks allocate nothing.
class PngDecoder {
  public:
    explicit PngDecoder(std::FILE* in) : in_(in) {
        png_ = png_create_read_struct_2(
            PNG_LIBPNG_VER_STRING, this,
            [](png_structp png, png_const_charp message) {
                static_cast<PngDecoder*>(png_get_error_ptr(png))->fail(message);
            },
            [](png_structp png, png_const_charp message) {
                if (over_a_limit(message))
                    static_cast<PngDecoder*>(png_get_error_ptr(png))->fail(message);
            },
            nullptr,
            [](png_structp, png_alloc_size_t n) -> png_voidp {
                allocating(n);
                return std::malloc(n);
            },
            [](png_structp, png_voidp p) { std::free(p); });
        if (png_) info_ = png_create_info_struct(png_);
    }
    ~PngDecoder() { png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr); }
    PngDecoder(const PngDecoder&) = delete;
    PngDecoder& operator=(const PngDecoder&) = delete;

    // Why the decoder gave up.
    std::string why() const { return why_.empty() ? message_ : why_; }

    // Reads the chunks before the image data; nothing is allocated for the pixels yet.
    std::optional<Size> header() {
        if (!info_) {
            why_ = "out of memory";
            return std::nullopt;
        }
        if (setjmp(png_jmpbuf(png_))) return std::nullopt;
        // Width and height each up to the whole pixel budget; their product is checked after.
        png_set_user_limits(png_, kMaxPicturePixels, kMaxPicturePixels);
        // libpng stops keeping text chunks two before this count.
        png_set_chunk_cache_max(png_, kMaxPngTextChunks + 2);
        png_set_chunk_malloc_max(png_, kMaxPngChunkBytes);
        // The end of the file is an error, so a picture cut short cannot be read past or round
        // again.
        png_init_io(png_, in_);
        png_read_info(png_, info_);
        return Size{png_get_image_width(png_, info_), png_get_image_height(png_, info_)};
    }

    // After header(): sets the rows to come out as ARGB8888; returns their size.
    std::optional<Size> start(const Target&) {
        if (setjmp(png_jmpbuf(png_))) return std::nullopt;
        const png_uint_32 width = png_get_image_width(png_, info_);
        // libpng keeps two rows of up to 8 bytes a pixel as it decodes, and we one of 4.
        if (std::uint64_t(width) * 20 > kPictureMemoryBudget) {
            why_ = over_budget("rows this wide", std::uint64_t(width) * 20);
            return std::nullopt;
        }
        // Any layout to 8-bit BGRA in memory, i.e. ARGB8888: palettes, grey and transparency
        // expanded, 16-bit channels cut to their high byte, opaque where there is no alpha.
        png_set_expand(png_);
        png_set_strip_16(png_);
        png_set_gray_to_rgb(png_);
        png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
        if (kLittleEndian)
            png_set_bgr(png_);
        else
            png_set_swap_alpha(png_);
        passes_ = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        if (png_get_rowbytes(png_, info_) != std::size_t(width) * 4) {
            why_ = "rows of an unexpected layout";
            return std::nullopt;
        }
        return Size{width, png_get_image_height(png_, info_)};
    }
    std::size_t row_bytes() const { return std::size_t(png_get_image_width(png_, info_)) * 4; }

    // After start(): decodes every row, in `scratch` (row_bytes()) where `s` needs it, then
    // reads on to the end chunk. An interlaced picture comes in libpng's seven passes, each
    // giving some of the pixels of some rows; only those are taken from each.
    bool rows(Sampler& s, std::uint8_t* scratch) {
        if (setjmp(png_jmpbuf(png_))) return false;
        const png_uint_32 height = png_get_image_height(png_, info_);
        const auto& columns = s.columns();
        for (int pass = 0; pass < passes_; ++pass)
            for (png_uint_32 y = 0; y < height; ++y) {
                const bool in_pass = passes_ == 1 || PNG_ROW_IN_INTERLACE_PASS(y, pass);
                Pixel* kept = in_pass ? s.kept(y) : nullptr;
                png_read_row(png_, kept ? scratch : nullptr, nullptr);
                if (!kept) continue;
                for (std::size_t i = 0; i < columns.size(); ++i)
                    if (passes_ == 1 || PNG_COL_IN_INTERLACE_PASS(columns[i], pass))
                        std::memcpy(&kept[i], scratch + 4 * std::size_t(columns[i]), 4);
            }
        png_read_end(png_, info_);
        return true;
    }

  private:
    [[noreturn]] void fail(const char* message) {
        std::snprintf(message_, sizeof message_, "%s", message);
        png_longjmp(png_, 1);
    }

    // Over the limits set in header() libpng skips the chunk and calls it a benign error; a
    // picture built to hit them is refused. These are libpng's words for them. A text chunk
    // that would inflate past the limit is "truncated", as one whose stream is cut short is:
    // both are refused.
    static bool over_a_limit(const char* message) {
        for (const char* words :
             {"no space in chunk cache", "chunk data is too large", "exceeds application limits"})
            if (std::strstr(message, words)) return true;
        return (!std::strncmp(message, "zTXt: ", 6) || !std::strncmp(message, "iTXt: ", 6)) &&
               std::strstr(message, "truncated");
    }

    std::FILE* in_;
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    int passes_ = 1;
    char message_[200] = {};
    std::string why_;
};

// Runs a decoder of the two above from the header to the canvas.
template <class Decoder>
bool draw_decoded(Canvas& c, std::FILE* in, const Target& t, std::string& why) {
    Decoder d(in);
    std::optional<Size> size = d.header();
    if (size && !size_allowed(size->width, size->height)) {
        why = over_size(size->width, size->height);
        return false;
    }
    if (size) size = d.start(t);
    if (!size) {
        why = d.why();
        return false;
    }
    Sampler s(t, size->width, size->height);
    std::vector<std::uint8_t> scratch(d.row_bytes());
    if (!d.rows(s, scratch.data())) {
        why = d.why();
        return false;
    }
    s.draw(c);
    return true;
}

// ---- BMP -----------------------------------------------------------------------------------
struct BmpHeader {
    Size size;
    int bits; // per pixel
};

std::optional<BmpHeader> bmp_header(std::span<const std::uint8_t> b) {
    if (b.size() < 30) return std::nullopt;
    if (le32(&b[14]) == 12) return BmpHeader{{le16(&b[18]), le16(&b[20])}, int(le16(&b[24]))};
    const auto w = static_cast<std::int32_t>(le32(&b[18]));
    const auto h = static_cast<std::int32_t>(le32(&b[22]));
    if (w <= 0 || h == INT32_MIN) return std::nullopt;
    return BmpHeader{{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h < 0 ? -h : h)},
                     int(le16(&b[28]))};
}

std::optional<BmpHeader> bmp_header(std::FILE* in) {
    std::uint8_t b[30];
    std::rewind(in);
    const std::size_t n = std::fread(b, 1, sizeof b, in);
    std::rewind(in);
    return bmp_header({b, n});
}

// Whether the file ends before the pixels its header promises; told for uncompressed pictures
// only, whose pixels take a size known beforehand.
bool ends_early(std::FILE* in, const BmpHeader& h) {
    std::uint8_t b[34];
    std::rewind(in);
    if (std::fread(b, 1, sizeof b, in) != sizeof b) return true; // not even a whole header
    const std::uint32_t compression = le32(&b[14]) == 12 ? 0 : le32(&b[30]);
    if (compression != 0 && compression != 3) return false; // none, or bit fields
    const std::uint64_t row = (std::uint64_t{h.size.width} * std::uint64_t(h.bits) + 31) / 32 * 4;
    const std::uint64_t needed = le32(&b[10]) + row * h.size.height;
    if (std::fseek(in, 0, SEEK_END) != 0) return false;
    const long size = std::ftell(in);
    return size >= 0 && static_cast<std::uint64_t>(size) < needed;
}

// SDL reads the whole picture into a surface of its own depth (under 8 bits made 8), whose
// rows are padded to 4 bytes; the kept pixels are converted to ARGB8888 row by row from it, by
// SDL's own blitter, as a whole conversion would.
bool draw_bmp(Canvas& c, std::FILE* in, const Target& t, std::string& why) {
    const auto header = bmp_header(in);
    if (!header) {
        why = "not a BMP header SDL reads";
        return false;
    }
    const auto [width, height] = header->size;
    if (!size_allowed(width, height)) {
        why = over_size(width, height);
        return false;
    }
    const std::uint64_t depth = std::max((header->bits + 7) / 8, 1);
    const std::uint64_t surface_bytes = (width * depth + 3) / 4 * 4 * height;
    if (surface_bytes > kPictureMemoryBudget) {
        why = over_budget("its pixels", surface_bytes);
        return false;
    }
    SDL_RWops* rw = SDL_RWFromFP(in, SDL_FALSE);
    const Surface raw(rw ? SDL_LoadBMP_RW(rw, 1) : nullptr);
    if (!raw) {
        // SDL 3 sets no error when the file runs out, and SDL 2's says only that a read failed.
        why = ends_early(in, *header) ? "the file ends before its pixels do" : SDL_GetError();
        if (why.empty()) why = "SDL could not read it";
        return false;
    }
    if (!size_allowed(std::uint64_t(raw->w), std::uint64_t(raw->h)) ||
        std::uint64_t(raw->pitch) * std::uint64_t(raw->h) > kPictureMemoryBudget) {
        why = "SDL read it larger than its header said";
        return false;
    }
    Sampler s(t, static_cast<std::uint32_t>(raw->w), static_cast<std::uint32_t>(raw->h));
    const int n = static_cast<int>(s.columns().size());
    const int bpp = raw->format->BytesPerPixel;
    // The kept pixels of a row, gathered in SDL's layout, then converted.
    const Surface picked(
        SDL_CreateRGBSurfaceWithFormat(0, n, 1, raw->format->BitsPerPixel, raw->format->format));
    const Surface argb(SDL_CreateRGBSurfaceWithFormat(0, n, 1, 32, SDL_PIXELFORMAT_ARGB8888));
    if (!picked || !argb ||
        (raw->format->palette && SDL_SetSurfacePalette(picked.get(), raw->format->palette) != 0)) {
        why = SDL_GetError();
        return false;
    }
    SDL_SetSurfaceBlendMode(picked.get(), SDL_BLENDMODE_NONE);
    for (const std::uint32_t y : s.rows()) {
        const auto* from =
            static_cast<const std::uint8_t*>(raw->pixels) + y * std::size_t(raw->pitch);
        auto* to = static_cast<std::uint8_t*>(picked->pixels);
        for (int i = 0; i < n; ++i)
            std::memcpy(to + i * bpp, from + std::size_t(s.columns()[i]) * bpp, bpp);
        if (SDL_BlitSurface(picked.get(), nullptr, argb.get(), nullptr) != 0) {
            why = SDL_GetError();
            return false;
        }
        std::memcpy(s.kept(y), argb->pixels, std::size_t(n) * 4);
    }
    s.draw(c);
    return true;
}

bool debugging() {
    const char* v = std::getenv("XSI0_DEBUG");
    return v && *v && std::strcmp(v, "0") != 0;
}

} // namespace

File open_picture_file(const char* path, std::string& why) {
    struct stat st;
    if (!path) {
        why = "no file name";
        return nullptr;
    }
    if (::stat(path, &st) != 0) {
        why = std::strerror(errno);
        return nullptr;
    }
    // O_NONBLOCK: should the name be swapped for a FIFO after the check, opening still returns.
    Fd f{S_ISREG(st.st_mode) ? ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC) : -1};
    if (S_ISREG(st.st_mode) && (f.fd < 0 || ::fstat(f.fd, &st) != 0)) {
        why = std::strerror(errno);
        return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
        why = "not a regular file";
        return nullptr;
    }
    if (st.st_size <= 0) {
        why = "empty";
        return nullptr;
    }
    if (static_cast<std::uint64_t>(st.st_size) > kMaxPictureFileBytes) {
        why = "over " + std::to_string(kMaxPictureFileBytes >> 20) + " MiB";
        return nullptr;
    }
    File file(::fdopen(f.fd, "rb"));
    if (!file) {
        why = std::strerror(errno);
        return nullptr;
    }
    f.fd = -1; // the stream owns it now
    return file;
}

File open_picture_bytes(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return nullptr;
    // Opened for reading only: the bytes are never written.
    return File(::fmemopen(const_cast<std::uint8_t*>(bytes.data()), bytes.size(), "rb"));
}

std::optional<Size> picture_size(std::FILE* in) {
    const auto kind = kind_of(in);
    if (!kind) return std::nullopt;
    switch (*kind) {
    case Kind::Jpeg:
        return JpegDecoder(in).header();
    case Kind::Png:
        return PngDecoder(in).header();
    case Kind::Bmp:
        if (const auto h = bmp_header(in)) return h->size;
        return std::nullopt;
    }
    return std::nullopt;
}

bool draw_picture(Canvas& c, std::FILE* in, int left, int top, int right, int bottom,
                  std::string& why) {
    const auto t = target_of(c, left, top, right, bottom);
    if (!t) return true; // nothing of the box is on the canvas
    const auto kind = kind_of(in);
    if (!kind) {
        why = "not a JPEG, PNG or BMP file";
        return false;
    }
    try {
        switch (*kind) {
        case Kind::Jpeg:
            return draw_decoded<JpegDecoder>(c, in, *t, why);
        case Kind::Png:
            return draw_decoded<PngDecoder>(c, in, *t, why);
        case Kind::Bmp:
            return draw_bmp(c, in, *t, why);
        }
    } catch (const std::bad_alloc&) {
        why = "out of memory";
    }
    return false;
}

} // namespace kit

void readimagefile(const char* filename, int left, int top, int right, int bottom) {
    // The file may change between calls, so this is never skipped.
    kit::draw(kit::signature(kit::Op::ReadImageFile, {left, top, right, bottom}),
              [&](kit::Window& w) {
                  std::string why;
                  const kit::File f = kit::open_picture_file(filename, why);
                  if (f && kit::draw_picture(w.canvas, f.get(), left, top, right, bottom, why))
                      return;
                  // Silent unless asked: a missing or bad picture is no error for the program.
                  if (kit::debugging())
                      std::fprintf(stderr, "readimagefile: %s: %s\n",
                                   filename ? filename : "(null)", why.c_str());
              });
}
