#include "compare/ScaledSearch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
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

namespace velmora {
namespace {

// Measures of a key that neither a resize nor a turn changes, in brightness
// units: the mean, the centre's mean less the border's, and the mean
// deviation from the mean.
constexpr int kMeasures = 3;
using Measures = std::array<int, kMeasures>;

// Keys of copies differ by the rounding of a resize and of a JPEG
// re-encoding: each measure by a few units, the cells by a few units on
// average. Buckets are as wide as the measures may differ, so that a pair's
// buckets are neighbours.
constexpr int kMeasureStep = 6;
// The largest sum of cell differences of a candidate's keys.
constexpr int kKeyDistance = 4 * kScaledKeyCells;

Measures MeasuresOf(const ScaledKey& key) {
    int sum = 0;
    int centre = 0;
    for (int y = 0; y < kScaledKeySide; ++y) {
        for (int x = 0; x < kScaledKeySide; ++x) {
            const int cell = key.cells[static_cast<std::size_t>(y * kScaledKeySide + x)];
            sum += cell;
            if (x >= 2 && x < 6 && y >= 2 && y < 6) centre += cell;
        }
    }
    const int mean = sum / kScaledKeyCells;
    int deviation = 0;
    for (const std::uint8_t cell : key.cells) deviation += std::abs(cell - mean);
    const int centreMean = centre / 16;
    const int borderMean = (sum - centre) / (kScaledKeyCells - 16);
    return {mean, centreMean - borderMean + 256, deviation / kScaledKeyCells};
}

int KeyDistance(const ScaledKey& a, const ScaledKey& b) {
    int distance = 0;
    for (std::size_t i = 0; i < a.cells.size(); ++i) distance += std::abs(a.cells[i] - b.cells[i]);
    return distance;
}

std::uint64_t BucketOf(const Measures& measures) {
    std::uint64_t bucket = 0;
    for (const int measure : measures)
        bucket = bucket * 1024 + static_cast<std::uint64_t>(measure / kMeasureStep);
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
                                             bool reversed, int targetCount, int targetLength) {
    std::vector<Span> sources;
    sources.reserve(static_cast<std::size_t>(sourceCount));
    for (int i = 0; i < sourceCount; ++i)
        sources.push_back(ReducedSpan(i, sourceCount, sourceLength, block, reversed));
    const double scale = static_cast<double>(sourceLength) / targetLength;
    std::vector<std::vector<Weight>> weights(static_cast<std::size_t>(targetCount));
    int first = 0;  // the sources' spans ascend along the side
    for (int t = 0; t < targetCount; ++t) {
        const Span target = ReducedSpan(t, targetCount, targetLength, 8, false);
        const double begin = target.begin * scale;
        const double end = target.end * scale;
        double total = 0;
        while (first < sourceCount && sources[static_cast<std::size_t>(first)].end <= begin)
            ++first;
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

std::uint32_t TurnedPixel(const Bitmap& reduced, int x, int y, int quarterTurns) {
    const int width = reduced.Width();
    const int height = reduced.Height();
    switch (quarterTurns & 3) {
        case 1:
            return reduced.Pixel(y, height - 1 - x);
        case 2:
            return reduced.Pixel(width - 1 - x, height - 1 - y);
        case 3:
            return reduced.Pixel(width - 1 - y, x);
        default:
            return reduced.Pixel(x, y);
    }
}

}  // namespace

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
    };
    std::vector<Keyed> keyed;
    keyed.reserve(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!entries[i].key.present) continue;
        const Measures measures = MeasuresOf(entries[i].key);
        keyed.push_back({BucketOf(measures), i, measures});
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
        // The neighbouring buckets, each measure's bucket one either side.
        std::array<int, kMeasures> step{};
        for (int n = 0; n < 27; ++n) {
            int code = n;
            Measures near{};
            bool valid = true;
            for (int m = kMeasures - 1; m >= 0; --m) {
                step[static_cast<std::size_t>(m)] = code % 3 - 1;
                code /= 3;
                near[static_cast<std::size_t>(m)] =
                    own.measures[static_cast<std::size_t>(m)] / kMeasureStep +
                    step[static_cast<std::size_t>(m)];
                if (near[static_cast<std::size_t>(m)] < 0) valid = false;
            }
            if (!valid) continue;
            std::uint64_t bucket = 0;
            for (const int cell : near) bucket = bucket * 1024 + static_cast<std::uint64_t>(cell);
            const auto at = buckets.find(bucket);
            if (at == buckets.end()) continue;
            for (std::size_t k = at->second.first; k < at->second.second; ++k) {
                const Keyed& other = keyed[k];
                if (other.index <= own.index) continue;  // each pair once
                bool close = true;
                for (int m = 0; m < kMeasures; ++m) {
                    if (std::abs(own.measures[static_cast<std::size_t>(m)] -
                                 other.measures[static_cast<std::size_t>(m)]) > kMeasureStep) {
                        close = false;
                    }
                }
                if (!close) continue;
                const ScaledEntry& b = entries[other.index];
                const bool aLarger = Larger(a, b);
                const ScaledEntry& larger = aLarger ? a : b;
                const ScaledEntry& smaller = aLarger ? b : a;
                for (int turn = 0; turn < 4; ++turn) {
                    if (!ScaledSizesFit(larger.width, larger.height, smaller.width, smaller.height,
                                        turn)) {
                        continue;
                    }
                    if (!turnsMade) {
                        for (int t = 0; t < 4; ++t)
                            turns[static_cast<std::size_t>(t)] = TurnedKey(a.key, t);
                        turnsMade = true;
                    }
                    // Turning the larger by `turn` is turning the smaller back.
                    const int ownTurn = aLarger ? turn : (4 - turn) & 3;
                    const int distance =
                        KeyDistance(turns[static_cast<std::size_t>(ownTurn)], b.key);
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

Bitmap ScaledTurnedPicture(const Bitmap& decoded, int width, int height, int block,
                           int quarterTurns, int targetWidth, int targetHeight) {
    Bitmap result;
    const int turns = quarterTurns & 3;
    const bool turned = (turns & 1) != 0;
    // The turned picture's full and reduced sides.
    const int fullWidth = turned ? height : width;
    const int fullHeight = turned ? width : height;
    const int sourceWidth = turned ? decoded.Height() : decoded.Width();
    const int sourceHeight = turned ? decoded.Width() : decoded.Height();
    const int outWidth = (targetWidth + 7) / 8;
    const int outHeight = (targetHeight + 7) / 8;
    if (sourceWidth <= 0 || sourceHeight <= 0 || outWidth <= 0 || outHeight <= 0 ||
        fullWidth <= 0 || fullHeight <= 0) {
        return result;
    }
    // Along each turned side, whether it runs against the original side the
    // reduced pixels were counted on (and so their last short span).
    const bool widthReversed = turns == 1 || turns == 2;
    const bool heightReversed = turns == 2 || turns == 3;
    const auto across =
        SideWeights(sourceWidth, fullWidth, block, widthReversed, outWidth, targetWidth);
    const auto down =
        SideWeights(sourceHeight, fullHeight, block, heightReversed, outHeight, targetHeight);

    // Across first, into rows of the target width.
    std::vector<std::array<double, 3>> rows(static_cast<std::size_t>(sourceHeight) * outWidth);
    for (int y = 0; y < sourceHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            std::array<double, 3> sum{};
            for (const Weight& weight : across[static_cast<std::size_t>(x)]) {
                const std::uint32_t color = TurnedPixel(decoded, weight.source, y, turns);
                sum[0] += weight.share * (color & 0xFFu);
                sum[1] += weight.share * ((color >> 8) & 0xFFu);
                sum[2] += weight.share * ((color >> 16) & 0xFFu);
            }
            rows[static_cast<std::size_t>(y) * outWidth + x] = sum;
        }
    }
    result.Resize(outWidth, outHeight);
    const auto channel = [](double value) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
    };
    for (int y = 0; y < outHeight; ++y) {
        for (int x = 0; x < outWidth; ++x) {
            std::array<double, 3> sum{};
            for (const Weight& weight : down[static_cast<std::size_t>(y)]) {
                const std::array<double, 3>& row =
                    rows[static_cast<std::size_t>(weight.source) * outWidth + x];
                for (int c = 0; c < 3; ++c)
                    sum[static_cast<std::size_t>(c)] +=
                        weight.share * row[static_cast<std::size_t>(c)];
            }
            result.SetPixel(x, y, MakeColor(channel(sum[0]), channel(sum[1]), channel(sum[2])));
        }
    }
    return result;
}

DecodeScale LargerDecodeScale(int largerWidth, int largerHeight, int smallerWidth,
                              int smallerHeight, int quarterTurns) {
    const int side = (quarterTurns & 1) != 0 ? largerHeight : largerWidth;
    const int other = (quarterTurns & 1) != 0 ? largerWidth : largerHeight;
    if (side == smallerWidth && other == smallerHeight) {
        // A turn keeps the 1/8 pixels whole only when the sides are whole blocks.
        if (side % 8 == 0 && other % 8 == 0) return DecodeScale::kEighth;
        return DecodeScale::kHalf;
    }
    // Each reduced pixel of the smaller picture stands for at least 4 by 4
    // decoded pixels of the larger one.
    if (2 * smallerWidth <= side) return DecodeScale::kQuarter;
    return DecodeScale::kHalf;
}

bool ScaledPicturesMatch(const Bitmap& larger, int largerWidth, int largerHeight, int block,
                         int quarterTurns, const Bitmap& smallerReduced, int smallerWidth,
                         int smallerHeight, const ComparisonSettings& settings) {
    const Bitmap scaled = ScaledTurnedPicture(larger, largerWidth, largerHeight, block,
                                              quarterTurns, smallerWidth, smallerHeight);
    if (scaled.Width() != smallerReduced.Width() || scaled.Height() != smallerReduced.Height() ||
        scaled.Width() == 0) {
        return false;
    }
    // The last column (row) of a side that is no whole number of blocks is
    // the average of a block the encoder filled out by repeating the edge:
    // its colour leans to the edge, which no area average of the larger
    // picture gives. Those pixels take no part, when others are left.
    const int width = scaled.Width() - (smallerWidth % 8 != 0 && scaled.Width() > 1 ? 1 : 0);
    const int height = scaled.Height() - (smallerHeight % 8 != 0 && scaled.Height() > 1 ? 1 : 0);
    if (width == scaled.Width() && height == scaled.Height()) {
        return PicturesMatch(scaled, smallerReduced, settings.sameColor, settings.diffColorVol);
    }
    Bitmap a;
    Bitmap b;
    a.Resize(width, height);
    b.Resize(width, height);
    for (int y = 0; y < height; ++y) {
        std::copy_n(scaled.Row(y), width, a.Row(y));
        std::copy_n(smallerReduced.Row(y), width, b.Row(y));
    }
    return PicturesMatch(a, b, settings.sameColor, settings.diffColorVol);
}

std::size_t FindScaledCopies(const std::vector<PictureEntry>& entries, const ScaledKeys* keys,
                             const ComparisonSettings& settings, const ScaledPictureSource& source,
                             unsigned threads, const ScaledProgress& progress,
                             SortedStringList& duplicates) {
    std::vector<ScaledEntry> scaled(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        ThrowIfStopped(progress.stop);
        if (progress.keysStep) progress.keysStep(i, entries.size());
        const PictureEntry& entry = entries[i];
        ScaledEntry& own = scaled[i];
        own.width = static_cast<int>(entry.width);
        own.height = static_cast<int>(entry.height);
        if (own.width == 0 || own.height == 0) continue;
        const std::string path(entry.path);
        if (keys != nullptr) {
            if (const auto at = keys->find(path); at != keys->end()) {
                own.key = at->second;
                continue;
            }
        }
        Bitmap reduced;
        source(path, DecodeScale::kEighth, reduced);
        own.key = ScaledKeyOf(reduced);
    }
    const std::vector<ScaledCandidate> candidates = ScaledCandidates(scaled);

    // Judged on `threads` workers, a larger picture and its candidates at a
    // time, each larger picture decoded once at the finest scale its
    // candidates need; the records follow in the candidates' order.
    struct Group {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Group> groups;
    for (std::size_t c = 0; c < candidates.size();) {
        std::size_t end = c;
        while (end < candidates.size() && candidates[end].larger == candidates[c].larger) ++end;
        groups.push_back({c, end});
        c = end;
    }
    enum Verdict : unsigned char { kUnjudged, kMatch, kDiffer };
    std::vector<Verdict> verdicts(candidates.size(), kUnjudged);
    std::atomic<std::size_t> nextGroup{0};
    std::atomic<std::size_t> judged{0};
    std::atomic<bool> quit{false};
    std::mutex failureMutex;
    std::size_t failedGroup = groups.size();
    std::exception_ptr failure;
    const auto judgeGroup = [&](const Group& group) {
        const ScaledEntry& big = scaled[candidates[group.begin].larger];
        int block = 8;
        for (std::size_t c = group.begin; c < group.end; ++c) {
            const ScaledEntry& small = scaled[candidates[c].smaller];
            block = std::min(block, static_cast<int>(LargerDecodeScale(
                                        big.width, big.height, small.width, small.height,
                                        candidates[c].quarterTurns)));
        }
        Bitmap larger;
        source(std::string(entries[candidates[group.begin].larger].path),
               static_cast<DecodeScale>(block), larger);
        Bitmap smaller;
        std::size_t held = static_cast<std::size_t>(-1);
        for (std::size_t c = group.begin; c < group.end; ++c) {
            const ScaledCandidate& candidate = candidates[c];
            // Another turn of a pair that matched already.
            if (c > group.begin && candidates[c - 1].smaller == candidate.smaller &&
                verdicts[c - 1] == kMatch) {
                verdicts[c] = kMatch;
                continue;
            }
            if (held != candidate.smaller) {
                held = static_cast<std::size_t>(-1);
                source(std::string(entries[candidate.smaller].path), DecodeScale::kEighth, smaller);
                held = candidate.smaller;
            }
            const ScaledEntry& small = scaled[candidate.smaller];
            verdicts[c] =
                ScaledPicturesMatch(larger, big.width, big.height, block, candidate.quarterTurns,
                                    smaller, small.width, small.height, settings)
                    ? kMatch
                    : kDiffer;
        }
    };
    const auto work = [&] {
        for (;;) {
            const std::size_t g = nextGroup.fetch_add(1);
            if (g >= groups.size() || quit.load()) return;
            try {
                judgeGroup(groups[g]);
            } catch (...) {
                std::lock_guard lock(failureMutex);
                if (g < failedGroup) {
                    failedGroup = g;
                    failure = std::current_exception();
                }
                quit.store(true);
                return;
            }
            judged.fetch_add(groups[g].end - groups[g].begin);
        }
    };
    std::vector<std::thread> workers;
    const unsigned count = static_cast<unsigned>(
        std::max<std::size_t>(1, std::min<std::size_t>(std::max(1u, threads), groups.size())));
    bool stopped = false;
    try {
        for (unsigned i = 0; i < count; ++i) workers.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer workers than asked for; the calling thread works if none started.
    }
    if (workers.empty()) {
        work();
    } else {
        while (judged.load() < candidates.size() && !quit.load()) {
            if (progress.pairStep) progress.pairStep(judged.load(), candidates.size());
            if (progress.stop != nullptr && progress.stop->Requested()) {
                quit.store(true);
                stopped = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (std::thread& worker : workers) worker.join();
    }
    if (stopped) throw RunStopped();

    // The records of the groups before a failure, in the candidates' order.
    const std::size_t judgedEnd =
        failedGroup < groups.size() ? groups[failedGroup].begin : candidates.size();
    std::vector<std::string> records;
    std::size_t added = 0;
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
            DuplicatePair pair;
            if (pixelsFirst != pixelsSecond) {
                pair = DuplicatePair{first, second};
            } else {
                // Equal pixels: the keep rule, the larger file first.
                const bool firstEarlier = candidate.larger < candidate.smaller;
                const std::string& earlier = firstEarlier ? first : second;
                const std::string& later = firstEarlier ? second : first;
                pair = OrderedPair(earlier, FileSizeOf(earlier), later, FileSizeOf(later));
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
