#include "signature/JpegDecoder.h"

#include <malloc.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <csetjmp>
#include <cstdio>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include "signature/JpegErrors.h"
#include "util/FileIo.h"

namespace velmora {
namespace {

// A progressive file may hold any number of scans, and each one is a pass
// over the whole coefficient buffer; real encoders write a dozen at most.
constexpr int kMaxScans = 500;

// The large buffers of the decodes running at one time, in all at most the
// limit, whatever the number of threads: without it, a folder of small files
// claiming huge pictures would take the limit once per worker. A decode waits
// until its share is free; one that needs more than the whole runs alone.
class DecodeMemory {
  public:
    static DecodeMemory& Shared() {
        static DecodeMemory shared;
        return shared;
    }
    void Take(std::uint64_t bytes, std::uint64_t limit) {
        std::unique_lock lock(mutex_);
        released_.wait(lock, [&] { return inUse_ == 0 || inUse_ + bytes <= limit; });
        inUse_ += bytes;
    }
    void Give(std::uint64_t bytes) {
        {
            std::lock_guard lock(mutex_);
            inUse_ -= bytes;
        }
        released_.notify_all();
    }

  private:
    std::mutex mutex_;
    std::condition_variable released_;
    std::uint64_t inUse_ = 0;
};

class DecodeMemoryShare {
  public:
    DecodeMemoryShare(std::uint64_t bytes, std::uint64_t limit) : bytes_(bytes) {
        DecodeMemory::Shared().Take(bytes, limit);
    }
    ~DecodeMemoryShare() { DecodeMemory::Shared().Give(bytes_); }
    DecodeMemoryShare(const DecodeMemoryShare&) = delete;
    DecodeMemoryShare& operator=(const DecodeMemoryShare&) = delete;

  private:
    std::uint64_t bytes_;
};

// glibc raises its threshold for mapping a block of its own as large blocks
// are freed, and then keeps freed whole-image buffers (tens of MB each) in
// the arena of each thread that ever decoded one: resident, though no decode
// uses them. A fixed threshold maps each such buffer apart and unmaps it when
// libjpeg frees it; the smaller blocks of the decodes stay in the arenas.
bool ReturnLargeBuffersOnFree() {
    constexpr int kMapThreshold = 4 << 20;
    constexpr int kTrimThreshold = 32 << 20;
    return mallopt(M_MMAP_THRESHOLD, kMapThreshold) == 1 &&
           mallopt(M_TRIM_THRESHOLD, kTrimThreshold) == 1;
}

// Warnings (corrupt data that libjpeg decodes anyway) are counted in
// num_warnings and not printed; trace messages are dropped.
void CountWarning(j_common_ptr cinfo, int level) {
    if (level < 0) ++cinfo->err->num_warnings;
}

void LimitScans(j_common_ptr cinfo) {
    if (!cinfo->is_decompressor) return;
    if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number <= kMaxScans) return;
    auto* errors = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "More than %d scans", kMaxScans);
    errors->tooManyScans = true;
    std::longjmp(errors->jump, 1);
}

// libjpeg's data source over a file descriptor, as its stdio source behaves
// but for one thing: a failed read is the error JERR_FILE_READ with its errno,
// where stdio's would take it for the end of the file and decode the rest as
// grey, with no more than a warning.
// 64 KiB a read, where libjpeg's stdio source reads 4 KiB: fewer system calls.
constexpr std::size_t kSourceBytes = 64 * 1024;

struct FileSource {
    jpeg_source_mgr base;  // first member: libjpeg hands back its address
    int fd;
    int readError;
    bool startOfFile;
    JOCTET* buffer;
};

void StartSource(j_decompress_ptr cinfo) {
    reinterpret_cast<FileSource*>(cinfo->src)->startOfFile = true;
}

boolean FillSource(j_decompress_ptr cinfo) {
    auto* source = reinterpret_cast<FileSource*>(cinfo->src);
    ssize_t got = 0;
    do {
        got = ::read(source->fd, source->buffer, kSourceBytes);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        source->readError = errno;
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (got == 0) {
        if (source->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        // As libjpeg's own sources: a fake end of image, and a warning.
        WARNMS(cinfo, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->base.next_input_byte = source->buffer;
    source->base.bytes_in_buffer = static_cast<std::size_t>(got);
    source->startOfFile = false;
    return TRUE;
}

void SkipSource(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = cinfo->src;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        FillSource(cinfo);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<std::size_t>(count);
}

void EndSource(j_decompress_ptr) {}

// One libjpeg decompressor reading one open file. Both are released when the
// object goes away, on every path. The steps below touch it only through
// libjpeg calls and plain data, each under its own setjmp, so that no C++
// object with a destructor lives in a frame a longjmp leaves, and no C++
// exception passes through libjpeg's frames.
struct Decompressor {
    explicit Decompressor(int input) {
        source.fd = input;
        try {
            buffer.reset(new JOCTET[kSourceBytes]);  // not cleared: read into
        } catch (...) {
            ::close(input);
            throw;
        }
        source.buffer = buffer.get();
    }
    ~Decompressor() {
        jpeg_destroy_decompress(&cinfo);  // safe on the zeroed struct, too
        ::close(source.fd);
    }
    Decompressor(const Decompressor&) = delete;
    Decompressor& operator=(const Decompressor&) = delete;

    jpeg_decompress_struct cinfo{};
    JpegErrorManager errors{};
    jpeg_progress_mgr progress{};
    FileSource source{};
    std::unique_ptr<JOCTET[]> buffer;
};

// Creates the decompressor over the file and reads the header up to the first
// scan. Returns false after a libjpeg error.
bool ReadHeader(Decompressor& d, std::uint64_t memoryLimit) {
    // A fatal error jumps back to the setjmp of the step that called libjpeg.
    d.cinfo.err = UseJumpingErrors(&d.errors);
    d.errors.base.emit_message = CountWarning;
    if (setjmp(d.errors.jump) != 0) return false;
    jpeg_create_decompress(&d.cinfo);
    // Bounds the whole-image coefficient buffer of progressive files; libjpeg
    // fails ("backing store") rather than allocate more.
    // (0 would mean no limit to libjpeg.)
    d.cinfo.mem->max_memory_to_use = static_cast<long>(
        std::clamp<std::uint64_t>(memoryLimit, 1, std::numeric_limits<long>::max()));
    d.progress.progress_monitor = LimitScans;
    d.cinfo.progress = &d.progress;
    d.source.base.init_source = StartSource;
    d.source.base.fill_input_buffer = FillSource;
    d.source.base.skip_input_data = SkipSource;
    d.source.base.resync_to_restart = jpeg_resync_to_restart;
    d.source.base.term_source = EndSource;
    d.cinfo.src = &d.source.base;
    jpeg_read_header(&d.cinfo, TRUE);
    return true;
}

// Sets up RGB output at 1/`scale` and computes the output size; tells whether
// libjpeg will buffer the whole image (a file of several scans).
bool SetUpOutput(Decompressor& d, int scale, bool* wholeImage) {
    if (setjmp(d.errors.jump) != 0) return false;
    d.cinfo.out_color_space = JCS_RGB;
    d.cinfo.quantize_colors = FALSE;
    d.cinfo.dct_method = JDCT_ISLOW;
    d.cinfo.buffered_image = FALSE;
    d.cinfo.scale_num = 1;
    d.cinfo.scale_denom = static_cast<unsigned int>(scale);
    jpeg_calc_output_dimensions(&d.cinfo);
    *wholeImage = jpeg_has_multiple_scans(&d.cinfo);
    return true;
}

// libjpeg's whole-image buffer: one block of 64 coefficients per 8 × 8
// samples of each component, in whole MCUs.
std::uint64_t WholeImageBytes(const jpeg_decompress_struct& cinfo) {
    std::uint64_t bytes = 0;
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info& c = cinfo.comp_info[i];
        const auto roundUp = [](std::uint64_t n, std::uint64_t m) { return (n + m - 1) / m * m; };
        bytes += roundUp(c.width_in_blocks, static_cast<std::uint64_t>(c.h_samp_factor)) *
                 roundUp(c.height_in_blocks, static_cast<std::uint64_t>(c.v_samp_factor)) *
                 sizeof(JBLOCK);
    }
    return bytes;
}

// Starts decompression: libjpeg takes its working memory (for a progressive
// file the whole-image buffer, refused over the limit) and, for a file of
// several scans, reads them all.
bool StartDecompress(Decompressor& d) {
    if (setjmp(d.errors.jump) != 0) return false;
    jpeg_start_decompress(&d.cinfo);
    return true;
}

// Decodes every row into `pixels` (output_width by output_height colour
// values), using `row` (output_width × 3 samples) for one RGB row.
bool DecodeRows(Decompressor& d, std::uint32_t* pixels, JSAMPLE* row) {
    if (setjmp(d.errors.jump) != 0) return false;
    const std::size_t width = d.cinfo.output_width;
    while (d.cinfo.output_scanline < d.cinfo.output_height) {
        std::uint32_t* out = pixels + static_cast<std::size_t>(d.cinfo.output_scanline) * width;
        JSAMPROW rows[1] = {row};
        if (jpeg_read_scanlines(&d.cinfo, rows, 1) != 1) {
            // Only a suspending data source returns no row; this one never does.
            std::snprintf(d.errors.message, sizeof d.errors.message, "No scanline returned");
            return false;
        }
        for (std::size_t x = 0; x < width; ++x) {
            out[x] = MakeColor(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
        }
    }
    // Once every row is out, whatever follows the image in the file does not
    // matter; destroying the decompressor ends it.
    return true;
}

// The failure by libjpeg's message code, never by its text: a read that
// failed, and memory, are this read's; every other error is the file's.
[[noreturn]] void ThrowLibjpegError(const std::string& path, const Decompressor& d) {
    const std::string message = std::string(" (") + d.errors.message + ")";
    if (d.errors.tooManyScans) {
        throw DecodeError(DecodeFailure::kTooManyScans,
                          "JPEG ファイルを読めません: " + path + message);
    }
    switch (d.errors.base.msg_code) {
        case JERR_FILE_READ:
            throw DecodeError(DecodeFailure::kUnreadable,
                              SystemErrorText("ファイルを読めません", path, d.source.readError));
        case JERR_NO_BACKING_STORE:
            throw DecodeError(DecodeFailure::kTooLarge,
                              "画像が大きすぎて読めません: " + path +
                                  " (JPEG の展開に必要なメモリが上限を超えます)");
        case JERR_OUT_OF_MEMORY:
            throw DecodeError(DecodeFailure::kTooLarge,
                              "JPEG ファイルを読めません: " + path + message);
        default:
            throw DecodeError(DecodeFailure::kUndecodable,
                              "JPEG ファイルを読めません: " + path + message);
    }
}

int OpenForDecoding(const std::string& path) {
    std::uint64_t size = 0;
    const int fd = OpenRegularFileDescriptor(path, &size);
    if (fd < 0) {
        throw DecodeError(DecodeFailure::kUnreadable,
                          SystemErrorText("ファイルを開けません", path, errno));
    }
    return fd;
}

const char* ColorSpaceName(J_COLOR_SPACE space) {
    switch (space) {
        case JCS_CMYK:
            return "CMYK";
        case JCS_YCCK:
            return "YCCK";
        default:
            return "unknown";
    }
}

}  // namespace

PictureSize ProbeJpegSize(const std::string& path, std::uint64_t maxBitmapBytes) {
    Decompressor d(OpenForDecoding(path));
    if (!ReadHeader(d, maxBitmapBytes)) ThrowLibjpegError(path, d);
    return PictureSize{static_cast<int>(d.cinfo.image_width),
                       static_cast<int>(d.cinfo.image_height)};
}

DecodeCost ProbeDecodeCost(const std::string& path, DecodeScale scale,
                           std::uint64_t maxBitmapBytes) {
    try {
        Decompressor d(OpenForDecoding(path));
        bool wholeImage = false;
        if (!ReadHeader(d, maxBitmapBytes) ||
            !SetUpOutput(d, static_cast<int>(scale), &wholeImage)) {
            return {};
        }
        return DecodeCost{
            std::uint64_t{d.cinfo.image_width} * d.cinfo.image_height,
            wholeImage ? WholeImageBytes(d.cinfo) : 0,
            std::uint64_t{d.cinfo.output_width} * d.cinfo.output_height * sizeof(std::uint32_t)};
    } catch (const std::exception&) {
        return {};
    }
}

int LoadScaledPicture(const std::string& path, DecodeScale scale, Bitmap& bitmap,
                      std::uint64_t maxBitmapBytes) {
    [[maybe_unused]] static const bool allocatorSet = ReturnLargeBuffersOnFree();
    const std::uint64_t limit = maxBitmapBytes;
    std::optional<DecodeMemoryShare> share;  // given back after libjpeg's memory
    Decompressor d(OpenForDecoding(path));
    if (!ReadHeader(d, limit)) ThrowLibjpegError(path, d);

    const J_COLOR_SPACE space = d.cinfo.jpeg_color_space;
    if (space != JCS_GRAYSCALE && space != JCS_YCbCr && space != JCS_RGB) {
        throw DecodeError(DecodeFailure::kColorSpace,
                          "対応していない色空間の JPEG ファイルです: " + path + " (" +
                              ColorSpaceName(space) + ")");
    }
    bool wholeImage = false;
    if (!SetUpOutput(d, static_cast<int>(scale), &wholeImage)) ThrowLibjpegError(path, d);

    const std::uint64_t width = d.cinfo.output_width;
    const std::uint64_t height = d.cinfo.output_height;
    if (width * height * sizeof(std::uint32_t) > limit) {
        throw DecodeError(DecodeFailure::kTooLarge, "画像が大きすぎて読めません: " + path + " (" +
                                                        std::to_string(width) + " x " +
                                                        std::to_string(height) + ")");
    }
    if (d.cinfo.output_components != 3) {
        throw DecodeError("JPEG ファイルを読めません: " + path + " (unexpected output components)");
    }

    share.emplace(
        width * height * sizeof(std::uint32_t) + (wholeImage ? WholeImageBytes(d.cinfo) : 0),
        limit);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    // libjpeg first, so that a file it refuses costs no bitmap memory.
    if (!StartDecompress(d)) ThrowLibjpegError(path, d);
    bitmap.Resize(static_cast<int>(width), static_cast<int>(height));
    if (!DecodeRows(d, bitmap.Row(0), row.data())) ThrowLibjpegError(path, d);
    return static_cast<int>(d.errors.base.num_warnings);
}

int LoadReducedPicture(const std::string& path, Bitmap& bitmap, std::uint64_t maxBitmapBytes) {
    return LoadScaledPicture(path, DecodeScale::kEighth, bitmap, maxBitmapBytes);
}

int LoadFullPicture(const std::string& path, Bitmap& bitmap, std::uint64_t maxBitmapBytes) {
    return LoadScaledPicture(path, DecodeScale::kFull, bitmap, maxBitmapBytes);
}

std::uint64_t WholeImageShare(std::uint64_t maxBitmapBytes) {
    return maxBitmapBytes / 4;
}

}  // namespace velmora
