#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "signature/Bitmap.h"
#include "signature/ExifOrientation.h"

// A small picture of a picture that stays the same when the picture is
// resized: the brightness of an 8 by 8 grid of equal areas, each the area
// average of the reduced picture. Turning the picture by quarter turns turns
// the grid, so a turned copy is found by turning the key.
namespace velmora {

inline constexpr int kScaledKeySide = 8;
inline constexpr int kScaledKeyCells = kScaledKeySide * kScaledKeySide;

struct ScaledKey {
    bool present = false;
    // Brightness 0-255 of each cell, row by row from the top left.
    std::array<std::uint8_t, kScaledKeyCells> cells{};
    bool operator==(const ScaledKey&) const = default;
};

// The keys of a run's pictures by path.
using ScaledKeys = std::unordered_map<std::string, ScaledKey>;

// The reduced pictures an attribute run keeps for the scaled pass, by path,
// so that the pass judges its candidates without decoding them again. Their
// bytes stay within a budget: a picture that would pass it is not kept.
class ReducedPictures {
  public:
    explicit ReducedPictures(std::uint64_t budgetBytes) : budget_(budgetBytes) {}
    ReducedPictures(const ReducedPictures&) = delete;
    ReducedPictures& operator=(const ReducedPictures&) = delete;

    // Claims room for a picture of `bytes`; false when the budget has none
    // left. Safe on any thread.
    bool Claim(std::uint64_t bytes);
    // Keeps a picture whose room was claimed; on one thread at a time.
    void Keep(const std::string& path, std::shared_ptr<const Bitmap> picture);
    // The picture kept for `path`, or null.
    const Bitmap* Find(const std::string& path) const;
    // Lets go of every picture whose path `needed` does not hold.
    void KeepOnly(const std::function<bool(const std::string& path)>& needed);
    std::size_t Count() const { return pictures_.size(); }

  private:
    const std::uint64_t budget_;
    std::atomic<std::uint64_t> claimed_{0};
    std::unordered_map<std::string, std::shared_ptr<const Bitmap>> pictures_;
};

// The key of a picture from its reduced bitmap; nothing for an empty bitmap.
ScaledKey ScaledKeyOf(const Bitmap& reduced);

// The key of the picture turned clockwise by `quarterTurns` (0-3) quarter turns.
ScaledKey TurnedKey(const ScaledKey& key, int quarterTurns);
// The key of the picture placed by `turn`.
ScaledKey TurnedKey(const ScaledKey& key, PictureTurn turn);

}  // namespace velmora
