#include "compare/ScaledSearch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "compare/PictureCompare.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/FileId.h"
#include "util/ProtectedFolders.h"

namespace velmora {
namespace {

// Measures of a key that neither a resize nor a turn changes, in brightness
// units: the mean, the centre's mean less the border's, the mean deviation
// from the mean, and the brightest and darkest quarter's means.
constexpr int kMeasures = 5;
using Measures = std::array<int, kMeasures>;

// Keys of copies differ by the rounding of a resize and of a JPEG
// re-encoding: each measure by a unit or two, the cells by about one on
// average. A pair's measures may differ by kMeasureTolerance each; buckets
// are kMeasureStep wide, and an entry looks into the neighbouring bucket of
// a measure only when it lies within the tolerance of that bucket's edge,
// so that it looks into few buckets and each bucket holds few entries.
constexpr int kMeasureTolerance = 4;
constexpr int kMeasureStep = 16;
// The largest sum of cell differences of a candidate's keys.
constexpr int kKeyDistance = 4 * kScaledKeyCells;

Measures MeasuresOf(const ScaledKey& key) {
    int sum = 0;
    int centre = 0;
    std::array<int, 4> quarters{};
    constexpr int half = kScaledKeySide / 2;
    for (int y = 0; y < kScaledKeySide; ++y) {
        for (int x = 0; x < kScaledKeySide; ++x) {
            const int cell = key.cells[static_cast<std::size_t>(y * kScaledKeySide + x)];
            sum += cell;
            if (x >= 2 && x < 6 && y >= 2 && y < 6) centre += cell;
            quarters[static_cast<std::size_t>((y / half) * 2 + x / half)] += cell;
        }
    }
    const int mean = sum / kScaledKeyCells;
    int deviation = 0;
    for (const std::uint8_t cell : key.cells) deviation += std::abs(cell - mean);
    const int centreMean = centre / 16;
    const int borderMean = (sum - centre) / (kScaledKeyCells - 16);
    constexpr int quarterCells = kScaledKeyCells / 4;
    return {mean, centreMean - borderMean + 256, deviation / kScaledKeyCells,
            *std::max_element(quarters.begin(), quarters.end()) / quarterCells,
            *std::min_element(quarters.begin(), quarters.end()) / quarterCells};
}

// The sum of cell differences, or more than `limit` once it passes it.
int KeyDistance(const ScaledKey& a, const ScaledKey& b, int limit) {
    int distance = 0;
    for (std::size_t row = 0; row < a.cells.size(); row += kScaledKeySide) {
        for (std::size_t i = row; i < row + kScaledKeySide; ++i) {
            distance += std::abs(a.cells[i] - b.cells[i]);
        }
        if (distance > limit) break;
    }
    return distance;
}

std::uint64_t BucketCode(const Measures& cells) {
    std::uint64_t bucket = 0;
    for (const int cell : cells) bucket = bucket * 64 + static_cast<std::uint64_t>(cell);
    return bucket;
}

Measures BucketOf(const Measures& measures) {
    Measures bucket{};
    for (int m = 0; m < kMeasures; ++m) {
        bucket[static_cast<std::size_t>(m)] = measures[static_cast<std::size_t>(m)] / kMeasureStep;
    }
    return bucket;
}

// Which entry of a pair is the larger: more pixels; of equal pixels the first.
bool Larger(const ScaledEntry& a, const ScaledEntry& b) {
    return std::int64_t{a.width} * a.height >= std::int64_t{b.width} * b.height;
}

// The part of a full picture's side of `length` pixels that reduced pixel
// `index` of `count` stands for: 8 pixels each, the last the rest, or equal
// parts when the reduced side is not an eighth of the full one. With
// `reversed`, the side is counted from its other end.
struct Span {
    double begin;
    double end;
};
Span ReducedSpan(int index, int count, int length, int block, bool reversed) {
    const int at = reversed ? count - 1 - index : index;
    double begin;
    double end;
    if (count == (length + block - 1) / block) {
        begin = static_cast<double>(block) * at;
        end = std::min(begin + block, static_cast<double>(length));
    } else {
        begin = static_cast<double>(length) * at / count;
        end = static_cast<double>(length) * (at + 1) / count;
    }
    if (!reversed) return {begin, end};
    return {length - end, length - begin};
}

// The weights of source pixels for each target pixel along one side: the
// overlap of their spans, the target's scaled to the source's length.
struct Weight {
    int source;
    double share;
};
std::vector<std::vector<Weight>> SideWeights(int sourceCount, int sourceLength, int block,
                                             bool targetReversed, int targetCount,
                                             int targetLength) {
    std::vector<Span> sources;
    sources.reserve(static_cast<std::size_t>(sourceCount));
    for (int i = 0; i < sourceCount; ++i)
        sources.push_back(ReducedSpan(i, sourceCount, sourceLength, block, false));
    const double scale = static_cast<double>(sourceLength) / targetLength;
    std::vector<std::vector<Weight>> weights(static_cast<std::size_t>(targetCount));
    for (int t = 0; t < targetCount; ++t) {
        const Span target = ReducedSpan(t, targetCount, targetLength, 8, targetReversed);
        const double begin = target.begin * scale;
        const double end = target.end * scale;
        double total = 0;
        // The sources' spans ascend along the side.
        const int first = static_cast<int>(
            std::partition_point(sources.begin(), sources.end(),
                                 [begin](const Span& span) { return span.end <= begin; }) -
            sources.begin());
        for (int s = first; s < sourceCount && sources[static_cast<std::size_t>(s)].begin < end;
             ++s) {
            const Span& span = sources[static_cast<std::size_t>(s)];
            const double overlap = std::min(end, span.end) - std::max(begin, span.begin);
            if (overlap <= 0) continue;
            weights[static_cast<std::size_t>(t)].push_back({s, overlap});
            total += overlap;
        }
        if (total <= 0) {
            weights[static_cast<std::size_t>(t)].push_back(
                {std::clamp(first, 0, sourceCount - 1), 1.0});
            total = 1.0;
        }
        for (Weight& weight : weights[static_cast<std::size_t>(t)]) weight.share /= total;
    }
    return weights;
}

// ScaledSizesFit of upright pictures, leaving out the pairs of the same-size
// comparison: one stored size, the stored pixels lying alike.
bool UprightSizesFit(const ScaledEntry& larger, const ScaledEntry& smaller, int turn) {
    const bool turned = (turn & 1) != 0;
    const bool oneSize = (turned ? larger.height : larger.width) == smaller.width &&
                         (turned ? larger.width : larger.height) == smaller.height;
    if (oneSize) {
        if (StoredTurn({0, 0, turn}, larger.orientation, smaller.orientation) == PictureTurn{}) {
            return false;
        }
        if (turn == 0) return larger.width > 0 && larger.height > 0;
    }
    return ScaledSizesFit(larger.width, larger.height, smaller.width, smaller.height, turn);
}

// Runs `job` for 0 to count - 1 on up to `threads` workers while the calling
// thread calls `tick` about every 20 ms; a stop requested meanwhile (also
// during the last tick), or the first exception of a job (by index), leaves
// once the workers are joined.
void ParallelFor(std::size_t count, unsigned threads, const RunStop* stop,
                 const std::function<void()>& tick, const std::function<void(std::size_t)>& job) {
    std::atomic<std::size_t> next{0};
    std::atomic<bool> quit{false};
    std::mutex failureMutex;
    std::size_t failedIndex = count;
    std::exception_ptr failure;
    // Wakes the calling thread when a worker leaves, so that it need not
    // wait out its tick once the work is done.
    std::mutex leftMutex;
    std::condition_variable left;
    std::size_t leaving = 0;
    const auto work = [&] {
        struct Leave {
            std::mutex& mutex;
            std::condition_variable& left;
            std::size_t& leaving;
            ~Leave() {
                {
                    std::lock_guard lock(mutex);
                    ++leaving;
                }
                left.notify_one();
            }
        } leave{leftMutex, left, leaving};
        for (;;) {
            const std::size_t i = next.fetch_add(1);
            if (i >= count || quit.load()) return;
            try {
                job(i);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (i < failedIndex) {
                    failedIndex = i;
                    failure = std::current_exception();
                }
                quit.store(true);
            }
        }
    };
    std::vector<std::thread> workers;
    const std::size_t wanted = std::min<std::size_t>(std::max(1u, threads), count);
    try {
        for (std::size_t i = 0; i < wanted; ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer workers than asked for; with none the calling thread works.
    }
    bool stopped = false;
    if (workers.empty()) {
        work();
    } else {
        std::unique_lock lock(leftMutex);
        while (leaving < workers.size()) {
            if (stop != nullptr && stop->Requested()) {
                quit.store(true);
                stopped = true;
                break;
            }
            lock.unlock();
            if (tick) tick();
            lock.lock();
            left.wait_for(lock, std::chrono::milliseconds(20),
                          [&] { return leaving == workers.size(); });
        }
        lock.unlock();
        for (std::thread& worker : workers) worker.join();
    }
    if (stopped || (stop != nullptr && stop->Requested())) throw RunStopped();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace

PictureTurn StoredTurn(const ScaledCandidate& candidate, int largerOrientation,
                       int smallerOrientation) {
    const PictureTurn upright =
        ComposeTurns(UprightTurn(largerOrientation), {false, candidate.quarterTurns & 3});
    return ComposeTurns(upright, InverseTurn(UprightTurn(smallerOrientation)));
}

bool ScaledSizesFit(int largerWidth, int largerHeight, int smallerWidth, int smallerHeight,
                    int quarterTurns) {
    if (largerWidth <= 0 || largerHeight <= 0 || smallerWidth <= 0 || smallerHeight <= 0) {
        return false;
    }
    const bool turned = (quarterTurns & 1) != 0;
    const std::int64_t width = turned ? largerHeight : largerWidth;
    const std::int64_t height = turned ? largerWidth : largerHeight;
    const std::int64_t w = smallerWidth;
    const std::int64_t h = smallerHeight;
    if (w > width || h > height) return false;
    if ((quarterTurns & 3) == 0 && w == width && h == height) return false;
    // A side rounded by up to a pixel each: w/width and h/height differ by
    // at most 1/width + 1/height.
    if (std::abs(w * height - h * width) > width + height) return false;
    return 3 * w + 3 >= width && 3 * h + 3 >= height;
}

std::vector<ScaledCandidate> ScaledCandidates(const std::vector<ScaledEntry>& entries) {
    struct Keyed {
        std::uint64_t bucket;
        std::size_t index;
        Measures measures;
        // The long side over the short one, which neither a resize nor a
        // turn changes beyond the rounding `slack` of its sides.
        float aspect;
        float slack;
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].key.present) continue;
        const Measures measures = MeasuresOf(entries[i].key);
        const float longSide = static_cast<float>(std::max(entries[i].width, entries[i].height));
        const float shortSide =
            static_cast<float>(std::max(1, std::min(entries[i].width, entries[i].height)));
        keyed.push_back({BucketCode(BucketOf(measures)), i, measures, longSide / shortSide,
                         2.0f * longSide / shortSide / shortSide});
    }
    std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) {
        return a.bucket != b.bucket ? a.bucket < b.bucket : a.index < b.index;
    });
    std::unordered_map<std::uint64_t, std::pair<std::size_t, std::size_t>> buckets;
    buckets.reserve(keyed.size());
    for (std::size_t k = 0; k < keyed.size();) {
        std::size_t end = k;
        while (end < keyed.size() && keyed[end].bucket == keyed[k].bucket) ++end;
        buckets.emplace(keyed[k].bucket, std::make_pair(k, end));
        k = end;
    }

    struct Found {
        ScaledCandidate candidate;
        int distance;
    };
    std::vector<Found> found;
    std::array<ScaledKey, 4> turns;
    for (const Keyed& own : keyed) {
        const ScaledEntry& a = entries[own.index];
        bool turnsMade = false;
        // The buckets to look into: a measure's neighbouring bucket only when
        // the measure lies within the tolerance of the edge between them.
        const Measures home = BucketOf(own.measures);
        std::array<std::array<int, 2>, kMeasures> sides{};
        std::array<int, kMeasures> sideCount{};
        int probes = 1;
        for (int m = 0; m < kMeasures; ++m) {
            const int measure = own.measures[static_cast<std::size_t>(m)];
            const int within = measure % kMeasureStep;
            int count = 0;
            if (within < kMeasureTolerance && home[static_cast<std::size_t>(m)] > 0) {
                sides[static_cast<std::size_t>(m)][static_cast<std::size_t>(count++)] = -1;
            }
            if (within >= kMeasureStep - kMeasureTolerance) {
                sides[static_cast<std::size_t>(m)][static_cast<std::size_t>(count++)] = 1;
            }
            sideCount[static_cast<std::size_t>(m)] = count;
            probes *= count + 1;
        }
        for (int n = 0; n < probes; ++n) {
            Measures near = home;
            int code = n;
            for (int m = 0; m < kMeasures; ++m) {
                const int options = sideCount[static_cast<std::size_t>(m)] + 1;
                const int pick = code % options;
                code /= options;
                if (pick > 0) {
                    near[static_cast<std::size_t>(m)] +=
                        sides[static_cast<std::size_t>(m)][static_cast<std::size_t>(pick - 1)];
                }
            }
            const std::uint64_t bucket = BucketCode(near);
            const auto at = buckets.find(bucket);
            if (at == buckets.end()) continue;
            for (std::size_t k = at->second.first; k < at->second.second; ++k) {
                const Keyed& other = keyed[k];
                if (other.index <= own.index) continue;  // each pair once
                if (std::abs(own.aspect - other.aspect) > own.slack + other.slack) continue;
                bool close = true;
                for (int m = 0; m < kMeasures; ++m) {
                    if (std::abs(own.measures[static_cast<std::size_t>(m)] -
                                 other.measures[static_cast<std::size_t>(m)]) > kMeasureTolerance) {
                        close = false;
                    }
                }
                if (!close) continue;
                const ScaledEntry& b = entries[other.index];
                const bool aLarger = Larger(a, b);
                const ScaledEntry& larger = aLarger ? a : b;
                const ScaledEntry& smaller = aLarger ? b : a;
                for (int turn = 0; turn < 4; ++turn) {
                    if (!UprightSizesFit(larger, smaller, turn)) continue;
                    if (!turnsMade) {
                        for (int t = 0; t < 4; ++t)
                            turns[static_cast<std::size_t>(t)] = TurnedKey(a.key, t);
                        turnsMade = true;
                    }
                    // Turning the larger by `turn` is turning the smaller back.
                    const int ownTurn = aLarger ? turn : (4 - turn) & 3;
                    const int distance =
                        KeyDistance(turns[static_cast<std::size_t>(ownTurn)], b.key, kKeyDistance);
                    if (distance > kKeyDistance) continue;
                    found.push_back({{aLarger ? own.index : other.index,
                                      aLarger ? other.index : own.index, turn},
                                     distance});
                }
            }
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.candidate.larger != b.candidate.larger)
            return a.candidate.larger < b.candidate.larger;
        if (a.candidate.smaller != b.candidate.smaller)
            return a.candidate.smaller < b.candidate.smaller;
        if (a.distance != b.distance) return a.distance < b.distance;
        return a.candidate.quarterTurns < b.candidate.quarterTurns;
    });
    std::vector<ScaledCandidate> candidates;
    candidates.reserve(found.size());
    for (const Found& f : found) candidates.push_back(f.candidate);
    return candidates;
}

std::vector<bool> InScaledCandidates(const std::vector<PictureEntry>& entries,
                                     const ScaledKeys& keys) {
    std::vector<ScaledEntry> scaled(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        scaled[i].width = static_cast<int>(entries[i].width);
        scaled[i].height = static_cast<int>(entries[i].height);
        if (const auto at = keys.find(std::string(entries[i].path)); at != keys.end())
            scaled[i].key = at->second;
    }
    std::vector<bool> in(entries.size(), false);
    for (const ScaledCandidate& candidate : ScaledCandidates(scaled)) {
        in[candidate.larger] = true;
        in[candidate.smaller] = true;
    }
    return in;
}

Bitmap ScaledTurnedPicture(const Bitmap& decoded, int width, int height, int block,
                           int quarterTurns, int targetWidth, int targetHeight) {
    return ScaledTurnedPicture(decoded, width, height, block, PictureTurn{false, quarterTurns},
                               targetWidth, targetHeight);
}

Bitmap ScaledTurnedPicture(const Bitmap& decoded, int width, int height, int block,
                           PictureTurn turn, int targetWidth, int targetHeight) {
    Bitmap result;
    const int turns = turn.quarterTurns & 3;
    const bool turned = (turns & 1) != 0;
    // Scaled in the decoded picture's own orientation, then turned: the
    // target's sides as they lie on the picture before the turn.
    const int sourceWidth = decoded.Width();
    const int sourceHeight = decoded.Height();
    const int outWidth = ((turned ? targetHeight : targetWidth) + 7) / 8;
    const int outHeight = ((turned ? targetWidth : targetHeight) + 7) / 8;
    if (sourceWidth <= 0 || sourceHeight <= 0 || outWidth <= 0 || outHeight <= 0 || width <= 0 ||
        height <= 0) {
        return result;
    }
    // A target side whose counting runs against the picture's side: its
    // short last block lies at the picture's start.
    // A mirror taken first turns the picture's x round once more.
    const bool acrossReversed =
        (turns == 2 || turns == 3) != turn.mirrored;     // the picture's x runs right to left
    const bool downReversed = turns == 1 || turns == 2;  // its y runs bottom to top
    const auto across = SideWeights(sourceWidth, width, block, acrossReversed, outWidth,
                                    turned ? targetHeight : targetWidth);
    const auto down = SideWeights(sourceHeight, height, block, downReversed, outHeight,
                                  turned ? targetWidth : targetHeight);

    // Across first, into rows of the target width: three channels apart.
    const std::size_t plane = static_cast<std::size_t>(sourceHeight) * outWidth;
    std::vector<float> rows(plane * 3);
    std::vector<float> line(static_cast<std::size_t>(sourceWidth) * 3);
    for (int y = 0; y < sourceHeight; ++y) {
        const std::uint32_t* row = decoded.Row(y);
        for (int x = 0; x < sourceWidth; ++x) {
            line[static_cast<std::size_t>(x) * 3] = static_cast<float>(row[x] & 0xFFu);
            line[static_cast<std::size_t>(x) * 3 + 1] = static_cast<float>((row[x] >> 8) & 0xFFu);
            line[static_cast<std::size_t>(x) * 3 + 2] = static_cast<float>((row[x] >> 16) & 0xFFu);
        }
        for (int x = 0; x < outWidth; ++x) {
            float red = 0, green = 0, blue = 0;
            for (const Weight& weight : across[static_cast<std::size_t>(x)]) {
                const float share = static_cast<float>(weight.share);
                const float* pixel = &line[static_cast<std::size_t>(weight.source) * 3];
                red += share * pixel[0];
                green += share * pixel[1];
                blue += share * pixel[2];
            }
            const std::size_t at = static_cast<std::size_t>(y) * outWidth + x;
            rows[at] = red;
            rows[plane + at] = green;
            rows[2 * plane + at] = blue;
        }
    }
    Bitmap scaled;
    scaled.Resize(outWidth, outHeight);
    const auto channel = [](float value) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    };
    std::vector<float> sums(static_cast<std::size_t>(outWidth) * 3);
    for (int y = 0; y < outHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0.0f);
        for (const Weight& weight : down[static_cast<std::size_t>(y)]) {
            const float share = static_cast<float>(weight.share);
            const std::size_t at = static_cast<std::size_t>(weight.source) * outWidth;
            for (int x = 0; x < outWidth; ++x) {
                sums[static_cast<std::size_t>(x) * 3] += share * rows[at + x];
                sums[static_cast<std::size_t>(x) * 3 + 1] += share * rows[plane + at + x];
                sums[static_cast<std::size_t>(x) * 3 + 2] += share * rows[2 * plane + at + x];
            }
        }
        for (int x = 0; x < outWidth; ++x) {
            scaled.SetPixel(x, y,
                            MakeColor(channel(sums[static_cast<std::size_t>(x) * 3]),
                                      channel(sums[static_cast<std::size_t>(x) * 3 + 1]),
                                      channel(sums[static_cast<std::size_t>(x) * 3 + 2])));
        }
    }
    if (turns == 0 && !turn.mirrored) return scaled;
    return TurnedBitmap(scaled, turn);
}

namespace {

// A reduced picture of a `width` by `height` picture turned and
// area-averaged onto the grid a pair with a smaller picture of `smallerWidth`
// by `smallerHeight` is judged on: cells of kScaledCellBlocks reduced pixels
// of the smaller picture a side, the reduced grid of a picture that many
// times smaller. A last column (row) of cells that is not whole holds the
// last reduced pixel of a side that is no whole number of blocks: the
// average of a block the encoder filled out by repeating the edge, whose
// colour leans to the edge, which no area average of the larger picture
// gives. Those cells are left out, when others are left.
Bitmap JudgementGrid(const Bitmap& reduced, int width, int height, PictureTurn turn,
                     int smallerWidth, int smallerHeight) {
    const int gridWidth = (smallerWidth + kScaledCellBlocks - 1) / kScaledCellBlocks;
    const int gridHeight = (smallerHeight + kScaledCellBlocks - 1) / kScaledCellBlocks;
    Bitmap grid = ScaledTurnedPicture(reduced, width, height, 8, turn, gridWidth, gridHeight);
    constexpr int cellSide = 8 * kScaledCellBlocks;
    const int used = grid.Width() - (smallerWidth % cellSide != 0 && grid.Width() > 1 ? 1 : 0);
    const int usedRows =
        grid.Height() - (smallerHeight % cellSide != 0 && grid.Height() > 1 ? 1 : 0);
    if (used == grid.Width() && usedRows == grid.Height()) return grid;
    Bitmap cropped;
    cropped.Resize(used, usedRows);
    for (int y = 0; y < usedRows; ++y) std::copy_n(grid.Row(y), used, cropped.Row(y));
    return cropped;
}

// Whether the larger picture, placed by `turn`, matches the smaller one's grid.
bool MatchesGrid(const Bitmap& larger, int largerWidth, int largerHeight, PictureTurn turn,
                 const Bitmap& smallerGrid, int smallerWidth, int smallerHeight,
                 const ComparisonSettings& settings) {
    const Bitmap grid =
        JudgementGrid(larger, largerWidth, largerHeight, turn, smallerWidth, smallerHeight);
    if (grid.Width() != smallerGrid.Width() || grid.Height() != smallerGrid.Height() ||
        grid.Width() == 0) {
        return false;
    }
    return PicturesMatch(grid, smallerGrid, settings.sameColor, settings.diffColorVol);
}

}  // namespace

bool ScaledPicturesMatch(const Bitmap& larger, int largerWidth, int largerHeight, int quarterTurns,
                         const Bitmap& smaller, int smallerWidth, int smallerHeight,
                         const ComparisonSettings& settings) {
    return ScaledPicturesMatch(larger, largerWidth, largerHeight, PictureTurn{false, quarterTurns},
                               smaller, smallerWidth, smallerHeight, settings);
}

bool ScaledPicturesMatch(const Bitmap& larger, int largerWidth, int largerHeight, PictureTurn turn,
                         const Bitmap& smaller, int smallerWidth, int smallerHeight,
                         const ComparisonSettings& settings) {
    return MatchesGrid(larger, largerWidth, largerHeight, turn,
                       JudgementGrid(smaller, smallerWidth, smallerHeight, PictureTurn{},
                                     smallerWidth, smallerHeight),
                       smallerWidth, smallerHeight, settings);
}

std::size_t FindScaledCopies(const std::vector<PictureEntry>& entries, ScaledKeys* keys,
                             const ReducedPictures* pictures, const ComparisonSettings& settings,
                             const ScaledPictureSource& source, unsigned threads,
                             const ScaledProgress& progress, SortedStringList& duplicates,
                             const ScaledOrientationSource& orientationOf) {
    std::vector<ScaledEntry> scaled(entries.size());
    std::vector<std::size_t> missing;  // entries whose key is not known
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const PictureEntry& entry = entries[i];
        ScaledEntry& own = scaled[i];
        own.width = static_cast<int>(entry.width);
        own.height = static_cast<int>(entry.height);
        if (own.width == 0 || own.height == 0) continue;
        if (keys != nullptr) {
            if (const auto at = keys->find(std::string(entry.path)); at != keys->end()) {
                own.key = at->second;
                continue;
            }
        }
        missing.push_back(i);
    }
    // Those from their pictures at 1/8, on the workers; the first error by
    // list order ends the pass.
    std::atomic<std::size_t> keyed{0};
    ParallelFor(
        missing.size(), threads, progress.stop,
        [&] {
            if (progress.keysStep) progress.keysStep(keyed.load(), missing.size());
        },
        [&](std::size_t k) {
            Bitmap reduced;
            source(std::string(entries[missing[k]].path), DecodeScale::kEighth, reduced);
            scaled[missing[k]].key = ScaledKeyOf(reduced);
            keyed.fetch_add(1);
        });
    if (keys != nullptr) {
        for (const std::size_t index : missing) {
            if (scaled[index].key.present)
                (*keys)[std::string(entries[index].path)] = scaled[index].key;
        }
    }
    // The candidates of the pictures shown upright; `scaled` keeps the stored
    // sizes the decodes and the judging work on.
    if (orientationOf) {
        ParallelFor(
            entries.size(), threads, progress.stop,
            [&] {
                if (progress.keysStep) progress.keysStep(missing.size(), missing.size());
            },
            [&](std::size_t i) {
                if (scaled[i].width > 0) {
                    scaled[i].orientation = orientationOf(std::string(entries[i].path));
                }
            });
    }
    std::vector<ScaledEntry> upright = scaled;
    for (ScaledEntry& entry : upright) {
        const PictureTurn turn = UprightTurn(entry.orientation);
        if (turn == PictureTurn{}) continue;
        if (turn.SwapsSides()) std::swap(entry.width, entry.height);
        if (entry.key.present) entry.key = TurnedKey(entry.key, turn);
    }
    const std::vector<ScaledCandidate> candidates = ScaledCandidates(upright);
    upright.clear();
    std::vector<PictureTurn> storedTurns;
    storedTurns.reserve(candidates.size());
    for (const ScaledCandidate& candidate : candidates) {
        storedTurns.push_back(StoredTurn(candidate, scaled[candidate.larger].orientation,
                                         scaled[candidate.smaller].orientation));
    }

    // The candidates of one pair of pictures lie together, the closest turn
    // first; a pair is judged turn by turn until one matches.
    struct PairRun {
        std::size_t first;  // its first candidate
        std::size_t end;
    };
    std::vector<PairRun> runs;
    for (std::size_t c = 0; c < candidates.size();) {
        std::size_t end = c + 1;
        while (end < candidates.size() && candidates[end].larger == candidates[c].larger &&
               candidates[end].smaller == candidates[c].smaller) {
            ++end;
        }
        runs.push_back({c, end});
        c = end;
    }

    // Judged on `threads` workers a unit at a time: the pairs of the
    // pictures linked by candidates (a picture and its copies), each picture
    // the attribute run did not keep decoded once at 1/8. A unit of more
    // pictures than kUnitPictures is split by larger picture, so that a unit
    // holds few decoded pictures at a time.
    constexpr std::size_t kUnitPictures = 32;
    std::vector<std::size_t> parent(entries.size());
    for (std::size_t i = 0; i < parent.size(); ++i) parent[i] = i;
    const auto root = [&parent](std::size_t i) {
        while (parent[i] != i) i = parent[i] = parent[parent[i]];
        return i;
    };
    for (const PairRun& run : runs) {
        const std::size_t a = root(candidates[run.first].larger);
        const std::size_t b = root(candidates[run.first].smaller);
        if (a != b) parent[std::max(a, b)] = std::min(a, b);
    }
    std::unordered_map<std::size_t, std::size_t> groupSize;  // pictures by root
    {
        std::vector<char> counted(entries.size(), 0);
        for (const PairRun& run : runs) {
            for (const std::size_t index :
                 {candidates[run.first].larger, candidates[run.first].smaller}) {
                if (counted[index] != 0) continue;
                counted[index] = 1;
                ++groupSize[root(index)];
            }
        }
    }
    std::unordered_map<std::size_t, std::size_t> unitOf;  // by root, or by larger when split
    std::vector<std::vector<std::size_t>> units;          // pair runs
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t larger = candidates[runs[r].first].larger;
        const std::size_t group = root(larger);
        // A large unit's pairs go by larger picture (keys above any index).
        const std::size_t key = groupSize[group] > kUnitPictures ? entries.size() + larger : group;
        const auto [at, added] = unitOf.try_emplace(key, units.size());
        if (added) units.emplace_back();
        units[at->second].push_back(r);
    }
    groupSize.clear();

    enum Verdict : unsigned char { kUnjudged, kMatch, kDiffer };
    std::vector<Verdict> verdicts(candidates.size(), kUnjudged);
    const auto keptOf = [&](std::size_t index) -> const Bitmap* {
        return pictures != nullptr ? pictures->Find(std::string(entries[index].path)) : nullptr;
    };
    const auto bytesOf = [&](std::size_t index) {
        const std::uint64_t w = (static_cast<std::uint64_t>(scaled[index].width) + 7) / 8;
        const std::uint64_t h = (static_cast<std::uint64_t>(scaled[index].height) + 7) / 8;
        return w * h * 4;
    };
    std::size_t judgedCount = 0;
    std::exception_ptr failure;
    const auto tick = [&] {
        if (progress.pairStep) progress.pairStep(judgedCount, runs.size());
    };
    // Batches of whole units whose decoded pictures take at most kBatchBytes
    // (one unit at least): their pictures decoded on the workers, then their
    // pairs judged on them, then the pictures let go.
    constexpr std::uint64_t kBatchBytes = std::uint64_t{256} << 20;
    for (std::size_t u = 0; u < units.size() && !failure;) {
        std::unordered_map<std::size_t, const Bitmap*> shown;  // each picture of the batch
        std::unordered_map<std::size_t, Bitmap> decoded;
        std::vector<std::size_t> batch;  // pair runs
        std::uint64_t bytes = 0;
        for (; u < units.size(); ++u) {
            std::uint64_t unitBytes = 0;
            std::vector<std::size_t> added;  // the unit's pictures new to the batch
            for (const std::size_t r : units[u]) {
                for (const std::size_t index :
                     {candidates[runs[r].first].larger, candidates[runs[r].first].smaller}) {
                    if (!shown.emplace(index, keptOf(index)).second) continue;
                    added.push_back(index);
                    if (shown[index] == nullptr) unitBytes += bytesOf(index);
                }
            }
            if (!batch.empty() && bytes + unitBytes > kBatchBytes) {
                for (const std::size_t index : added) shown.erase(index);
                break;
            }
            bytes += unitBytes;
            for (const std::size_t index : added) {
                if (shown[index] == nullptr) decoded[index];
            }
            batch.insert(batch.end(), units[u].begin(), units[u].end());
        }
        std::vector<std::pair<const std::size_t, Bitmap>*> files;
        files.reserve(decoded.size());
        for (auto& file : decoded) files.push_back(&file);
        try {
            ParallelFor(files.size(), threads, progress.stop, tick, [&](std::size_t f) {
                source(std::string(entries[files[f]->first].path), DecodeScale::kEighth,
                       files[f]->second);
            });
            for (auto& [index, picture] : decoded) shown[index] = &picture;
            // The grid of each smaller picture, made once for all its pairs.
            std::unordered_map<std::size_t, Bitmap> grids;
            for (const std::size_t r : batch) grids[candidates[runs[r].first].smaller];
            std::vector<std::pair<const std::size_t, Bitmap>*> smaller;
            smaller.reserve(grids.size());
            for (auto& grid : grids) smaller.push_back(&grid);
            ParallelFor(smaller.size(), threads, progress.stop, tick, [&](std::size_t k) {
                const std::size_t index = smaller[k]->first;
                const ScaledEntry& small = scaled[index];
                smaller[k]->second = JudgementGrid(*shown.at(index), small.width, small.height,
                                                   PictureTurn{}, small.width, small.height);
            });
            ParallelFor(batch.size(), threads, progress.stop, tick, [&](std::size_t k) {
                const PairRun& run = runs[batch[k]];
                const ScaledCandidate& pair = candidates[run.first];
                const ScaledEntry& big = scaled[pair.larger];
                const ScaledEntry& small = scaled[pair.smaller];
                const Bitmap& larger = *shown.at(pair.larger);
                const Bitmap& smallerGrid = grids.at(pair.smaller);
                for (std::size_t c = run.first; c < run.end; ++c) {
                    const bool match =
                        MatchesGrid(larger, big.width, big.height, storedTurns[c], smallerGrid,
                                    small.width, small.height, settings);
                    verdicts[c] = match ? kMatch : kDiffer;
                    if (match) break;
                }
            });
        } catch (const RunStopped&) {
            throw;
        } catch (...) {
            failure = std::current_exception();
            for (const std::size_t r : batch) {
                for (std::size_t c = runs[r].first; c < runs[r].end; ++c) verdicts[c] = kUnjudged;
            }
        }
        judgedCount += batch.size();
        tick();
    }
    // The records of the groups before a failure, in the candidates' order.
    const std::size_t judgedEnd = candidates.size();
    std::vector<std::string> records;
    std::size_t added = 0;
    const ProtectedFolders protectedFolders(settings.protectedFolders);
    const auto keep = [&] {
        added += records.size();
        duplicates.AddAll(std::move(records));
        records.clear();
    };
    try {
        for (std::size_t c = 0; c < judgedEnd; ++c) {
            const ScaledCandidate& candidate = candidates[c];
            if (verdicts[c] != kMatch) continue;
            // The other turns of this pair.
            while (c + 1 < judgedEnd && candidates[c + 1].larger == candidate.larger &&
                   candidates[c + 1].smaller == candidate.smaller) {
                ++c;
            }
            const ScaledEntry& big = scaled[candidate.larger];
            const ScaledEntry& small = scaled[candidate.smaller];
            const std::string first(entries[candidate.larger].path);
            const std::string second(entries[candidate.smaller].path);
            if (NameSameFile(first, second)) continue;
            const std::int64_t pixelsFirst = std::int64_t{big.width} * big.height;
            const std::int64_t pixelsSecond = std::int64_t{small.width} * small.height;
            const bool firstProtected = protectedFolders.Protects(first);
            const bool secondProtected = protectedFolders.Protects(second);
            DuplicatePair pair;
            if (firstProtected != secondProtected) {
                // A protected file is kept whatever its size.
                pair = firstProtected ? DuplicatePair{first, second} : DuplicatePair{second, first};
            } else if (pixelsFirst != pixelsSecond) {
                pair = DuplicatePair{first, second};
            } else {
                // Equal pixels (a turned copy): the keep rule.
                const bool firstEarlier = candidate.larger < candidate.smaller;
                const std::string& earlier = firstEarlier ? first : second;
                const std::string& later = firstEarlier ? second : first;
                const bool timed =
                    settings.keepRule == KeepRule::kOlder || settings.keepRule == KeepRule::kNewer;
                const PairFile earlierFile{earlier, FileSizeOf(earlier),
                                           timed ? ModifiedNsOf(earlier) : std::nullopt,
                                           firstProtected};
                const PairFile laterFile{later, FileSizeOf(later),
                                         timed ? ModifiedNsOf(later) : std::nullopt,
                                         firstProtected};
                pair = OrderedPair(earlierFile, laterFile, settings.keepRule);
            }
            records.push_back(DuplicateRecordText(pair));
            if (progress.recorded) progress.recorded();
        }
    } catch (...) {
        keep();
        throw;
    }
    keep();
    if (failure) std::rethrow_exception(failure);
    return added;
}

}  // namespace velmora
