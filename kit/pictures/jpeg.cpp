// JPEG pictures, decoded a row at a time by libjpeg-turbo at the smallest DCT scale that still
// covers the box, with a progressive picture's coefficients in a CoefficientStore.

#include "coefficient_store.h"
#include "decoders.h"

#include <csetjmp>
#include <cstdint>
#include <cstdio>

namespace kit {

namespace {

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

} // namespace

std::optional<Size> jpeg_size(std::FILE* in) {
    return JpegDecoder(in).header();
}

bool draw_jpeg(Canvas& c, std::FILE* in, const Target& t, std::string& why) {
    return draw_decoded<JpegDecoder>(c, in, t, why);
}

} // namespace kit
