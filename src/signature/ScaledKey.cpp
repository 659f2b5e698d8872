/*
 * Computes the 8 by 8 brightness key of a reduced picture, turns and mirrors such keys, and holds
 * reduced pictures within a byte budget. ScaledKeyOf averages in two passes, across each row and
 * then down the rows, with the pixel shares from PartWeights. TurnedKey only moves cells, so a
 * turned key needs no pixels. In ReducedPictures, Claim comes before Keep: Claim alone counts
 * bytes, and Keep does not check them.
 */
#include "signature/ScaledKey.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora {
namespace {

// The share of each of `length` pixels in each of kScaledKeySide equal
// parts: weights[part * length + pixel], each part's summing to 1.
std::vector<double> PartWeights(int length) {
    std::vector<double> weights(static_cast<std::size_t>(kScaledKeySide) * length, 0.0);
    // Parts may end inside a pixel. At length 12 a part is 1.5 pixels long: part 0 takes 2/3 of
    // its weight from pixel 0 and 1/3 from pixel 1, whose other half goes to part 1. Below length
    // 8 one pixel fills several parts, so none is empty.
    const double partLength = static_cast<double>(length) / kScaledKeySide;
    for (int part = 0; part < kScaledKeySide; ++part) {
        const double begin = part * partLength;
        const double end = begin + partLength;
        for (int pixel = static_cast<int>(begin); pixel < length && pixel < end; ++pixel) {
            const double overlap =
                std::min<double>(end, pixel + 1) - std::max<double>(begin, pixel);
            if (overlap > 0)
                weights[static_cast<std::size_t>(part) * length + pixel] = overlap / partLength;
        }
    }
    return weights;
}

double Brightness(std::uint32_t color) {
    // Red sits in the lowest byte and blue in the third, so the weights below depend on this
    // order.
    const double red = color & 0xFFu;
    const double green = (color >> 8) & 0xFFu;
    const double blue = (color >> 16) & 0xFFu;
    return 0.299 * red + 0.587 * green + 0.114 * blue;
}

}  // namespace

ScaledKey ScaledKeyOf(const Bitmap& reduced) {
    ScaledKey key;
    const int width = reduced.Width();
    const int height = reduced.Height();
    if (width <= 0 || height <= 0) return key;
    const std::vector<double> across = PartWeights(width);
    const std::vector<double> down = PartWeights(height);
    // The parts each column has a share in, in ascending order: one or two.
    struct Share {
        int part;
        double weight;
    };
    std::vector<Share> shares;
    std::vector<std::size_t> firstShare(static_cast<std::size_t>(width) + 1, 0);
    for (int x = 0; x < width; ++x) {
        firstShare[static_cast<std::size_t>(x)] = shares.size();
        for (int part = 0; part < kScaledKeySide; ++part) {
            const double weight = across[static_cast<std::size_t>(part) * width + x];
            if (weight != 0) shares.push_back({part, weight});
        }
    }
    // The extra entry closes the last column's range, as column x owns the shares from
    // firstShare[x] up to firstShare[x + 1].
    firstShare[static_cast<std::size_t>(width)] = shares.size();
    // Each row's brightness averaged into the columns' parts first.
    std::vector<double> rows(static_cast<std::size_t>(height) * kScaledKeySide, 0.0);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = reduced.Row(y);
        double* parts = &rows[static_cast<std::size_t>(y) * kScaledKeySide];
        for (int x = 0; x < width; ++x) {
            const double value = Brightness(row[x]);
            for (std::size_t k = firstShare[static_cast<std::size_t>(x)];
                 k < firstShare[static_cast<std::size_t>(x) + 1]; ++k) {
                parts[shares[k].part] += shares[k].weight * value;
            }
        }
    }
    for (int partY = 0; partY < kScaledKeySide; ++partY) {
        for (int partX = 0; partX < kScaledKeySide; ++partX) {
            double sum = 0;
            for (int y = 0; y < height; ++y) {
                // The weights of a part sum to 1 both across and down, so this is already the area
                // average and needs no division.
                sum += down[static_cast<std::size_t>(partY) * height + y] *
                       rows[static_cast<std::size_t>(y) * kScaledKeySide + partX];
            }
            // Rounding in the weights could carry a sum slightly past the range, and the clamp
            // keeps the cast to one byte from wrapping.
            key.cells[static_cast<std::size_t>(partY * kScaledKeySide + partX)] =
                static_cast<std::uint8_t>(std::clamp(std::lround(sum), 0L, 255L));
        }
    }
    key.present = true;
    return key;
}

ScaledKey TurnedKey(const ScaledKey& key, int quarterTurns) {
    constexpr int last = kScaledKeySide - 1;
    ScaledKey turned = key;
    for (int y = 0; y < kScaledKeySide; ++y) {
        for (int x = 0; x < kScaledKeySide; ++x) {
            // The cell of `key` that lands on (x, y) of the turned grid.
            int fromX = x;
            int fromY = y;
            // The mask takes any count of turns into 0 to 3: 5 acts as 1, and -1 as 3.
            switch (quarterTurns & 3) {
                case 1:
                    // One clockwise turn takes the top left cell to the top right: (7, 0) reads
                    // from (0, 0).
                    fromX = y;
                    fromY = last - x;
                    break;
                case 2:
                    fromX = last - x;
                    fromY = last - y;
                    break;
                case 3:
                    fromX = last - y;
                    fromY = x;
                    break;
                default:
                    break;
            }
            turned.cells[static_cast<std::size_t>(y * kScaledKeySide + x)] =
                key.cells[static_cast<std::size_t>(fromY * kScaledKeySide + fromX)];
        }
    }
    return turned;
}

ScaledKey TurnedKey(const ScaledKey& key, PictureTurn turn) {
    // The mirroring, left to right, comes before the turn; swapping the two would give another
    // grid for odd quarter turns.
    if (!turn.mirrored) return TurnedKey(key, turn.quarterTurns);
    ScaledKey mirrored = key;
    for (int y = 0; y < kScaledKeySide; ++y) {
        for (int x = 0; x < kScaledKeySide; ++x) {
            mirrored.cells[static_cast<std::size_t>(y * kScaledKeySide + x)] =
                key.cells[static_cast<std::size_t>(y * kScaledKeySide + kScaledKeySide - 1 - x)];
        }
    }
    return TurnedKey(mirrored, turn.quarterTurns);
}

bool ReducedPictures::Claim(std::uint64_t bytes) {
    std::uint64_t claimed = claimed_.load();
    do {
        // Written as a subtraction because claimed + bytes could overflow; the first test keeps
        // the subtraction itself from wrapping. With a budget of 100 and 80 claimed, 30 more fail
        // as 80 > 70, and the claim stays unchanged.
        if (bytes > budget_ || claimed > budget_ - bytes) return false;
    } while (!claimed_.compare_exchange_weak(claimed, claimed + bytes));
    return true;
}

void ReducedPictures::Keep(const std::string& path, std::shared_ptr<const Bitmap> picture) {
    // A null picture is not stored, and a second picture for the same path replaces the first.
    if (picture) pictures_[path] = std::move(picture);
}

void ReducedPictures::KeepOnly(const std::function<bool(const std::string& path)>& needed) {
    // The claimed total is not lowered, so letting pictures go makes no room for later claims.
    std::erase_if(pictures_, [&](const auto& kept) { return !needed(kept.first); });
}

const Bitmap* ReducedPictures::Find(const std::string& path) const {
    const auto at = pictures_.find(path);
    // The pointer does not share ownership: once KeepOnly drops the entry or Keep replaces it, it
    // may dangle.
    return at == pictures_.end() ? nullptr : at->second.get();
}

}  // namespace velmora
