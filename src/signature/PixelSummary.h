#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "signature/Bitmap.h"

// A few bytes of a reduced picture that can prove, without the picture, that
// two pictures of one size do not match: each channel's mean over an 8 by 8
// grid of blocks.
//
// For a block B the excess of its pixels, Σ max(0, d - S), is at least
// Σ d - |B|·S, and Σ d (the channels' distances added up) is at least each
// channel's |Σa - Σb| added up. The means are kept rounded down, so a
// channel's true means differ by more than their rounded difference less 1.
// The bound of all blocks together never exceeds the pair's true excess; when
// it passes the allowance, the pair cannot match.
namespace velmora {

inline constexpr int kPixelSummarySide = 8;
inline constexpr int kPixelSummaryBlocks = kPixelSummarySide * kPixelSummarySide;

struct PixelSummary {
    bool present = false;
    int width = 0;
    int height = 0;
    // Per block, row by row from the top left, the mean of red, green and
    // blue, each rounded down. Block (bx, by) holds the pixels x in
    // [bx·W/8, (bx+1)·W/8) and y in [by·H/8, (by+1)·H/8), so that two
    // pictures of one size share the blocks; a picture narrower or lower than
    // 8 has empty blocks, whose means are 0.
    std::array<std::uint8_t, kPixelSummaryBlocks * 3> means{};

    bool operator==(const PixelSummary&) const = default;
};

// The summary of a reduced picture; nothing for an empty bitmap.
PixelSummary PixelSummaryOf(const Bitmap& reduced);

// A lower bound of the excess MeasureDifference finds between two pictures
// of the summaries' size under `sameColor`. Both must be present and of one
// size. Adding up stops once the bound exceeds `enough`.
std::int64_t ExcessLowerBound(const PixelSummary& a, const PixelSummary& b, std::int32_t sameColor,
                              std::int64_t enough = INT64_MAX);

// Whether the summaries prove that PicturesMatch would find the two pictures
// different: both present, of one size, and the bound above the allowance.
bool ProvesNoMatch(const PixelSummary& a, const PixelSummary& b, std::int32_t sameColor,
                   std::int32_t diffColorVol);

// The summary coarsened to 2 by 2 blocks of its grid (each four by four of
// its blocks): per block the means of red, green and blue, made from the
// summary's rounded means, weighted by their blocks' pixels, and rounded down
// again, so that each lies less than 2 below the block's true mean. Small
// enough to be kept for every file of a run; its bound is the weaker one.
inline constexpr int kCoarseSummarySide = 2;
struct CoarseSummary {
    bool present = false;
    std::array<std::uint8_t, kCoarseSummarySide * kCoarseSummarySide * 3> means{};

    bool operator==(const CoarseSummary&) const = default;
};
CoarseSummary CoarseSummaryOf(const PixelSummary& summary);

// ExcessLowerBound from coarse summaries of two pictures both reduced to
// `width` by `height`, which their summaries were made at.
std::int64_t CoarseExcessLowerBound(const CoarseSummary& a, const CoarseSummary& b, int width,
                                    int height, std::int32_t sameColor,
                                    std::int64_t enough = INT64_MAX);
// ProvesNoMatch from coarse summaries of two pictures both reduced to
// `width` by `height`.
bool CoarseProvesNoMatch(const CoarseSummary& a, const CoarseSummary& b, int width, int height,
                         std::int32_t sameColor, std::int32_t diffColorVol);

// The summary in the store's form, and back; nothing for bytes of another form.
std::string EncodePixelSummary(const PixelSummary& summary);
std::optional<PixelSummary> DecodePixelSummary(std::string_view bytes);

}  // namespace velmora
