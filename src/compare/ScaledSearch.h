#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "compare/ComparisonPlan.h"
#include "compare/PictureSupply.h"
#include "filelist/ListEntry.h"
#include "signature/Bitmap.h"
#include "signature/ExifOrientation.h"
#include "signature/JpegDecoder.h"
#include "signature/ScaledKey.h"
#include "util/RunStop.h"
#include "util/TextOrder.h"

// Copies at another pixel size or turned by quarter turns: the pass that
// follows the same-size comparison when FindScaledCopies is on. Candidates
// come from each picture's ScaledKey; a candidate is judged on the two
// reduced pictures, the larger one turned, both area-averaged onto one grid
// of cells a few reduced pixels wide and compared with the same colour
// distance and allowance as the same-size comparison.
namespace velmora {

// What the candidate search needs of one picture: its size and key as it is
// shown upright, and the Exif orientation it is stored with.
struct ScaledEntry {
    int width = 0;
    int height = 0;
    ScaledKey key;
    int orientation = kUprightOrientation;
};

// A pair to judge: the upright picture of `larger` (more pixels) turned
// clockwise by `quarterTurns` and scaled to the size of the upright `smaller`.
struct ScaledCandidate {
    std::size_t larger = 0;
    std::size_t smaller = 0;
    int quarterTurns = 0;
    bool operator==(const ScaledCandidate&) const = default;
};

// Whether a picture `larger` turned by `quarterTurns` may be a copy of
// `smaller` by their pixel sizes: the same aspect ratio within the rounding
// of a resize, each side of `smaller` at least a third of the turned
// larger's, and not two pictures of one size unturned (the same-size
// comparison's pairs; for upright pictures of ScaledCandidates, two of one
// stored size whose stored pixels lie alike).
bool ScaledSizesFit(int largerWidth, int largerHeight, int smallerWidth, int smallerHeight,
                    int quarterTurns);

// How the stored pixels of the larger picture of `candidate` are placed to
// lie as the stored pixels of the smaller one do.
PictureTurn StoredTurn(const ScaledCandidate& candidate, int largerOrientation,
                       int smallerOrientation);

// The pairs whose sizes fit and whose keys lie close, each once, ordered by
// `larger` then `smaller`; for each pair the turns whose keys lie close, the
// closest first. Entries without a key take no part. Sorts and buckets the
// keys by measures that neither size nor turn changes, so the cost grows
// about linearly with the number of entries.
std::vector<ScaledCandidate> ScaledCandidates(const std::vector<ScaledEntry>& entries);

// Whether each of the sorted `entries` takes part in a candidate by the
// keys `keys` holds (by path); an entry without a key takes none.
std::vector<bool> InScaledCandidates(const std::vector<PictureEntry>& entries,
                                     const ScaledKeys& keys);

// The picture `decoded` of a `width` by `height` picture, decoded at 1 /
// `block` of its size (ceil(W/block) by ceil(H/block)), turned clockwise by
// `quarterTurns` and area-averaged to the reduced size of a `targetWidth` by
// `targetHeight` picture (ceil of an eighth of each side). Each decoded
// pixel counts for the part of the full picture it stands for, so the
// result is the area average of the picture over each target pixel's part,
// whatever resampling made the smaller copy.
Bitmap ScaledTurnedPicture(const Bitmap& decoded, int width, int height, int block,
                           int quarterTurns, int targetWidth, int targetHeight);
// The same, placed by `turn` (mirrored, then turned).
Bitmap ScaledTurnedPicture(const Bitmap& decoded, int width, int height, int block,
                           PictureTurn turn, int targetWidth, int targetHeight);

// The side, in reduced pixels of the smaller picture, of the cells on which
// a pair is judged. Area averages of whole 1/8 pixels over parts that do not
// line up with them blur the edges of each part; over cells of several
// reduced pixels that blur is a small share of each cell.
inline constexpr int kScaledCellBlocks = 3;

// Whether the `larger` picture's reduced picture, turned, matches the
// `smaller` one's: both area-averaged onto one grid of cells of
// kScaledCellBlocks by kScaledCellBlocks reduced pixels of the smaller
// picture, then weighed by PicturesMatch with `settings`' colour tolerance
// and allowance.
bool ScaledPicturesMatch(const Bitmap& larger, int largerWidth, int largerHeight, int quarterTurns,
                         const Bitmap& smaller, int smallerWidth, int smallerHeight,
                         const ComparisonSettings& settings);
bool ScaledPicturesMatch(const Bitmap& larger, int largerWidth, int largerHeight, PictureTurn turn,
                         const Bitmap& smaller, int smallerWidth, int smallerHeight,
                         const ComparisonSettings& settings);

// Decodes a picture at `scale` (LoadScaledPicture).
using ScaledPictureSource =
    std::function<void(const std::string& path, DecodeScale scale, Bitmap& bitmap)>;
// The Exif orientation of a picture (ReadExifOrientation).
using ScaledOrientationSource = std::function<int(const std::string& path)>;

struct ScaledProgress {
    // A stage of the pass and how far it is, called on the calling thread:
    // the keys computed of those missing, the pairs judged of all pairs.
    std::function<void(std::size_t done, std::size_t total)> keysStep;
    std::function<void(std::size_t done, std::size_t total)> pairStep;
    std::function<void()> recorded;
    const RunStop* stop = nullptr;
};

// The pass over the sorted `entries`: each entry's key from `keys` (by
// path) or, when it has none there, from its picture decoded by `source`,
// then added to `keys`; each picture compared as `orientationOf` shows it
// upright (without one, as it is stored);
// the candidates judged on their reduced pictures, those `pictures` (by path,
// optional) holds or else decoded at 1/8 by `source`, on `threads` workers
// (at least one), each pair until one of its turns matches; the record
// of each matching pair added to `duplicates`, unless both entries name one
// file. Kept: a file in one of `settings`' protected folders over one that is
// not; else the picture with more pixels; of two with equal pixels the one
// `settings`' keep rule keeps (by default the larger file, the earlier entry
// when both have one size). An error of a
// decode or a file size ends the pass there with the records so far added.
// Returns the number of records added.
std::size_t FindScaledCopies(const std::vector<PictureEntry>& entries, ScaledKeys* keys,
                             const ReducedPictures* pictures, const ComparisonSettings& settings,
                             const ScaledPictureSource& source, unsigned threads,
                             const ScaledProgress& progress, SortedStringList& duplicates,
                             const ScaledOrientationSource& orientationOf = {});

}  // namespace velmora
