/*
 * Boils a reduced picture down to block means and uses them to show, without its pixels, that two
 * pictures differ by more than the allowance. PixelSummaryOf makes the fine summary and
 * CoarseSummaryOf derives the coarse one from it. Each has a function that adds up a lower bound
 * of the excess and one that weighs this bound against MatchAllowance. The proofs go one way:
 * false means undecided, not that the pictures match. Encoding and decoding carry the fine summary
 * to bytes and back.
 */
#include "signature/PixelSummary.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "signature/PixelDifference.h"

namespace velmora {
namespace {

// The first pixel of block `part` of a side of `length` pixels.
int PartStart(int part, int length) {
    // Neighbouring blocks meet without gap or overlap, as part 8 starts at `length`. A side of 10
    // has the starts 0, 1, 2, 3, 5, 6, 7, 8 and the end 10; a side of 5 leaves parts 0, 2 and 5
    // empty.
    return static_cast<int>(static_cast<std::int64_t>(part) * length / kPixelSummarySide);
}

// Width and height fit two bytes each: a JPEG side is at most 65535, 8192 at 1/8.
constexpr int kLargestSide = 0xFFFF;
// Two bytes for each side and one for each channel of the 64 blocks: 4 + 192 = 196.
constexpr std::size_t kEncodedBytes = 4 + kPixelSummaryBlocks * 3;

}  // namespace

PixelSummary PixelSummaryOf(const Bitmap& reduced) {
    PixelSummary summary;
    const int width = reduced.Width();
    const int height = reduced.Height();
    if (width <= 0 || height <= 0 || width > kLargestSide || height > kLargestSide) return summary;
    summary.present = true;
    summary.width = width;
    summary.height = height;
    // The block column of each x is worked out once here, which spares a division for every pixel
    // in the loop below.
    std::vector<int> column(static_cast<std::size_t>(width));
    for (int part = 0; part < kPixelSummarySide; ++part) {
        for (int x = PartStart(part, width); x < PartStart(part + 1, width); ++x) {
            column[static_cast<std::size_t>(x)] = part;
        }
    }
    // The sums need 64 bits: a block of 8192 by 8192 white pixels adds up to about 17 thousand
    // million per channel.
    std::array<std::uint64_t, kPixelSummaryBlocks * 3> sums{};
    for (int partY = 0; partY < kPixelSummarySide; ++partY) {
        for (int y = PartStart(partY, height); y < PartStart(partY + 1, height); ++y) {
            const std::uint32_t* row = reduced.Row(y);
            std::uint64_t* blocks =
                sums.data() + static_cast<std::size_t>(partY) * kPixelSummarySide * 3;
            for (int x = 0; x < width; ++x) {
                const std::uint32_t color = row[x];
                std::uint64_t* block = blocks + 3 * column[static_cast<std::size_t>(x)];
                block[0] += color & 0xFFu;
                block[1] += (color >> 8) & 0xFFu;
                block[2] += (color >> 16) & 0xFFu;
            }
        }
    }
    for (int partY = 0; partY < kPixelSummarySide; ++partY) {
        // These pixel counts must come from the same PartStart borders as the sums, or the means
        // would be wrong and the bound could pass the true excess.
        const std::uint64_t rows = PartStart(partY + 1, height) - PartStart(partY, height);
        for (int partX = 0; partX < kPixelSummarySide; ++partX) {
            const std::uint64_t pixels =
                rows *
                static_cast<std::uint64_t>(PartStart(partX + 1, width) - PartStart(partX, width));
            // A side shorter than 8 gives blocks without pixels; skipping them avoids a division
            // by zero and leaves their means at 0.
            if (pixels == 0) continue;
            const std::size_t block = static_cast<std::size_t>(partY * kPixelSummarySide + partX);
            for (std::size_t channel = 0; channel < 3; ++channel) {
                summary.means[3 * block + channel] =
                    static_cast<std::uint8_t>(sums[3 * block + channel] / pixels);
            }
        }
    }
    return summary;
}

namespace {

// The least colour distance the true means of block `block` of `a` and `b`
// can lie apart when each kept mean hides less than `hidden` of its
// channel's true difference.
template <typename Means>
std::int64_t LeastBlockDistance(const Means& a, const Means& b, std::size_t block, int hidden) {
    std::int64_t distance = 0;
    for (std::size_t channel = 0; channel < 3; ++channel) {
        const int apart = std::abs(static_cast<int>(a[3 * block + channel]) -
                                   static_cast<int>(b[3 * block + channel]));
        // With `hidden` 1, kept means of 100 and 130 stand for true means below 101 and from 130
        // up, so only 29 is certain. A gap no larger than `hidden` may be rounding alone and adds
        // nothing.
        if (apart > hidden) distance += apart - hidden;
    }
    return distance;
}

}  // namespace

std::int64_t ExcessLowerBound(const PixelSummary& a, const PixelSummary& b, std::int32_t sameColor,
                              std::int64_t enough) {
    std::int64_t bound = 0;
    for (int partY = 0; partY < kPixelSummarySide; ++partY) {
        const std::int64_t rows = PartStart(partY + 1, a.height) - PartStart(partY, a.height);
        if (rows == 0) continue;
        for (int partX = 0; partX < kPixelSummarySide; ++partX) {
            const std::size_t block = static_cast<std::size_t>(partY * kPixelSummarySide + partX);
            // The rounded means hide less than 1 of each channel's true difference.
            const std::int64_t distance = LeastBlockDistance(a.means, b.means, block, 1);
            // A block's excess is never negative, so a block within the tolerance adds 0; a
            // negative term would eat into what other blocks have proved.
            if (distance <= sameColor) continue;
            const std::int64_t columns = PartStart(partX + 1, a.width) - PartStart(partX, a.width);
            // A block of 100 pixels with a distance of 29 under a tolerance of 20 adds 100 × 9 =
            // 900.
            bound += rows * columns * (distance - sameColor);
            // Each added term is zero or more, so later blocks cannot bring the bound back below
            // `enough`.
            if (bound > enough) return bound;
        }
    }
    return bound;
}

bool ProvesNoMatch(const PixelSummary& a, const PixelSummary& b, std::int32_t sameColor,
                   std::int32_t diffColorVol) {
    // The blocks of two pictures cover the same pixels only when both sides agree; otherwise their
    // means say nothing about the pixel-by-pixel excess.
    if (!a.present || !b.present || a.width != b.width || a.height != b.height) return false;
    const std::int64_t pixels = static_cast<std::int64_t>(a.width) * a.height;
    const std::int64_t allowance = MatchAllowance(pixels, diffColorVol);
    // The allowance also serves as the stopping point, so an early return already settles the
    // comparison. With a negative allowance even a bound of 0 lies above it, and equal summaries
    // count as proof.
    return ExcessLowerBound(a, b, sameColor, allowance) > allowance;
}

namespace {

// The pixels of coarse block (partX, partY) of a picture of `width` by `height`.
std::int64_t CoarsePixels(int partX, int partY, int width, int height) {
    // A coarse block spans four fine ones each way, so its borders are always fine borders too.
    // This keeps the count equal to the `pixels` that CoarseSummaryOf divides by.
    constexpr int kStep = kPixelSummarySide / kCoarseSummarySide;
    const std::int64_t columns =
        PartStart((partX + 1) * kStep, width) - PartStart(partX * kStep, width);
    const std::int64_t rows =
        PartStart((partY + 1) * kStep, height) - PartStart(partY * kStep, height);
    return columns * rows;
}

}  // namespace

CoarseSummary CoarseSummaryOf(const PixelSummary& summary) {
    CoarseSummary coarse;
    if (!summary.present) return coarse;
    coarse.present = true;
    constexpr int kStep = kPixelSummarySide / kCoarseSummarySide;
    for (int partY = 0; partY < kCoarseSummarySide; ++partY) {
        for (int partX = 0; partX < kCoarseSummarySide; ++partX) {
            std::array<std::int64_t, 3> sums{};
            std::int64_t pixels = 0;
            for (int y = partY * kStep; y < (partY + 1) * kStep; ++y) {
                const std::int64_t rows =
                    PartStart(y + 1, summary.height) - PartStart(y, summary.height);
                for (int x = partX * kStep; x < (partX + 1) * kStep; ++x) {
                    // Fine blocks differ in size, as a side of 10 has parts of one and of two
                    // pixels. Without the weight the result could stray further from the true mean
                    // than the 2 that CoarseExcessLowerBound allows for.
                    const std::int64_t weight =
                        rows * (PartStart(x + 1, summary.width) - PartStart(x, summary.width));
                    const std::size_t block = static_cast<std::size_t>(y * kPixelSummarySide + x);
                    for (std::size_t channel = 0; channel < 3; ++channel) {
                        sums[channel] += weight * summary.means[3 * block + channel];
                    }
                    pixels += weight;
                }
            }
            // Happens when a side is 1 pixel long: its first half is then empty. The means stay 0,
            // and CoarsePixels gives such a block no weight in the bound.
            if (pixels == 0) continue;
            const std::size_t block = static_cast<std::size_t>(partY * kCoarseSummarySide + partX);
            for (std::size_t channel = 0; channel < 3; ++channel) {
                coarse.means[3 * block + channel] =
                    static_cast<std::uint8_t>(sums[channel] / pixels);
            }
        }
    }
    return coarse;
}

std::int64_t CoarseExcessLowerBound(const CoarseSummary& a, const CoarseSummary& b, int width,
                                    int height, std::int32_t sameColor, std::int64_t enough) {
    std::int64_t bound = 0;
    for (int partY = 0; partY < kCoarseSummarySide; ++partY) {
        for (int partX = 0; partX < kCoarseSummarySide; ++partX) {
            const std::size_t block = static_cast<std::size_t>(partY * kCoarseSummarySide + partX);
            // Each mean lies less than 2 below its true one: the true means
            // differ by more than the kept ones' difference less 2.
            const std::int64_t distance = LeastBlockDistance(a.means, b.means, block, 2);
            if (distance <= sameColor) continue;
            bound += CoarsePixels(partX, partY, width, height) * (distance - sameColor);
            if (bound > enough) return bound;
        }
    }
    return bound;
}

bool CoarseProvesNoMatch(const CoarseSummary& a, const CoarseSummary& b, int width, int height,
                         std::int32_t sameColor, std::int32_t diffColorVol) {
    // A coarse summary holds no size, so this check cannot notice pictures of different sizes; the
    // caller must make sure that both have the given one.
    if (!a.present || !b.present || width <= 0 || height <= 0) return false;
    const std::int64_t allowance =
        MatchAllowance(static_cast<std::int64_t>(width) * height, diffColorVol);
    return CoarseExcessLowerBound(a, b, width, height, sameColor, allowance) > allowance;
}

std::string EncodePixelSummary(const PixelSummary& summary) {
    // An absent summary becomes no bytes at all, which DecodePixelSummary turns away by their
    // length.
    if (!summary.present) return {};
    std::string bytes;
    bytes.reserve(kEncodedBytes);
    // Width first, then height, each with its low byte first: 300 is stored as 44, 1.
    // DecodePixelSummary reads the same order, so the two must change together.
    for (const int side : {summary.width, summary.height}) {
        bytes.push_back(static_cast<char>(side & 0xFF));
        bytes.push_back(static_cast<char>((side >> 8) & 0xFF));
    }
    bytes.append(reinterpret_cast<const char*>(summary.means.data()), summary.means.size());
    return bytes;
}

std::optional<PixelSummary> DecodePixelSummary(std::string_view bytes) {
    // The exact length is checked before any byte is read, which keeps all indexes below within
    // `bytes`.
    if (bytes.size() != kEncodedBytes) return std::nullopt;
    // Going through unsigned char keeps bytes from 128 up positive where char is signed; a
    // negative one would spoil the sides put together below.
    const auto byte = [&](std::size_t at) { return static_cast<unsigned char>(bytes[at]); };
    PixelSummary summary;
    summary.width = byte(0) | (byte(1) << 8);
    summary.height = byte(2) | (byte(3) << 8);
    // PixelSummaryOf never marks a picture without pixels as present, so a zero side cannot come
    // from a summary it made.
    if (summary.width == 0 || summary.height == 0) return std::nullopt;
    summary.present = true;
    for (std::size_t n = 0; n < summary.means.size(); ++n) summary.means[n] = byte(4 + n);
    return summary;
}

}  // namespace velmora
