#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "compare/PictureSupply.h"
#include "filelist/ListEntry.h"
#include "signature/Bitmap.h"

// The memory of the decoded pictures a comparison holds. One bound covers
// them all: the run's pair (A and B) and whatever is decoded ahead of the run.
// A picture is sized before it is decoded from what its entry promises, so
// that a file claiming a huge picture is refused before its memory is taken.
namespace velmora {

// The bytes of the reduced picture that an entry's size promises (ceil(W/8) by
// ceil(H/8) pixels), or 0 when its size text is no "WxH".
std::uint64_t ReducedPictureBytes(const PictureEntry& entry);
std::uint64_t ReducedPictureBytes(std::string_view entry);

class PictureBudget;

// Bytes taken from a budget, given back when the charge goes away.
class PictureCharge {
  public:
    PictureCharge() = default;
    PictureCharge(PictureCharge&& other) noexcept;
    PictureCharge& operator=(PictureCharge&& other) noexcept;
    ~PictureCharge();

    std::uint64_t Bytes() const { return bytes_; }

  private:
    friend class PictureBudget;
    PictureCharge(PictureBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}

    PictureBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
};

// A share of the picture memory, for pictures decoded ahead of the run.
// Safe to use from several threads.
class PictureBudget {
  public:
    explicit PictureBudget(std::uint64_t limit) : limit_(limit) {}
    PictureBudget(const PictureBudget&) = delete;
    PictureBudget& operator=(const PictureBudget&) = delete;

    // A charge of `bytes`, or nothing when they do not fit beside those taken.
    std::optional<PictureCharge> TryTake(std::uint64_t bytes);
    std::uint64_t Limit() const { return limit_; }

  private:
    friend class PictureCharge;
    void Give(std::uint64_t bytes);

    const std::uint64_t limit_;
    std::mutex mutex_;
    std::uint64_t used_ = 0;
};

// A decoded picture, shared by whoever holds it: the cache, a job, the run.
using Picture = std::shared_ptr<const Bitmap>;

// The picture of `path` decoded ahead of the run, carrying `charge`, which
// goes back to its budget when the last holder lets go of the picture. A
// picture larger than its charge (the file changed since its entry was made)
// is not kept: null. Raises the source's error.
Picture DecodeCharged(const PictureSource& source, const std::string& path, PictureCharge charge);

// The picture of `path` decoded for the run itself, which HeldPair bounds.
Picture DecodeForRun(const PictureSource& source, const std::string& path);

// The pictures the run holds, A of the current row and B of the current pair,
// together within `limit` bytes. A picture that does not fit beside the row's
// A raises DecodeError naming its file: before it is decoded when its entry's
// size already tells, otherwise once it is decoded. Every picture supply
// follows this rule, so a run fails at the same request whichever supplies it.
class HeldPair {
  public:
    HeldPair(const std::vector<PictureEntry>& entries, std::uint64_t limit)
        : entries_(entries), limit_(limit) {}

    // Before a request: lets go of the pictures it replaces (for A both, for B
    // the old B) and raises when the entry's promised size does not fit.
    void Prepare(PictureSlot slot, std::size_t index);
    // Holds the picture obtained for the request; raises when it does not fit.
    const Bitmap& Hold(PictureSlot slot, std::size_t index, Picture picture);
    void Release();

  private:
    void CheckFits(std::size_t index, std::uint64_t bytes) const;

    const std::vector<PictureEntry>& entries_;
    std::uint64_t limit_;
    Picture a_;
    Picture b_;
};

}  // namespace velmora
