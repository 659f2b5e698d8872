#pragma once

#include <array>
#include <cstdint>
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

// The key of a picture from its reduced bitmap; nothing for an empty bitmap.
ScaledKey ScaledKeyOf(const Bitmap& reduced);

// The key of the picture turned clockwise by `quarterTurns` (0-3) quarter turns.
ScaledKey TurnedKey(const ScaledKey& key, int quarterTurns);
// The key of the picture placed by `turn`.
ScaledKey TurnedKey(const ScaledKey& key, PictureTurn turn);

}  // namespace velmora
