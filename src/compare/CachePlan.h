#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "compare/ComparisonPlan.h"

namespace velmora {

// The pictures a run will need and when: the entries its windows compare, in
// the order of their first use (ascending index), each at a position, with the
// bytes of the reduced picture its entry promises (0 when unknown). With
// `decided` pairs, only the entries that the run asks pictures of.
class CachePlan {
  public:
    // A planned window and the positions [first, end) of its entries.
    struct Window {
        ComparisonWindow window;
        std::size_t first = 0;
        std::size_t end = 0;
    };

    CachePlan(const std::vector<PictureEntry>& entries, const ComparisonSettings& settings,
              const DecidedPairs* decided = nullptr);

    std::size_t Size() const { return needed_.size(); }
    std::size_t EntryAt(std::size_t position) const { return needed_[position]; }
    // The position of the first planned entry at or after `index`.
    std::size_t PositionFrom(std::size_t index) const;
    // The promised bytes of position `position`, and of positions [0, position).
    std::uint64_t BytesAt(std::size_t position) const {
        return bytesBefore_[position + 1] - bytesBefore_[position];
    }
    std::uint64_t BytesBefore(std::size_t position) const { return bytesBefore_[position]; }
    const std::vector<std::uint64_t>& BytesBeforeAll() const { return bytesBefore_; }
    const std::vector<Window>& Windows() const { return windows_; }
    // The two largest promised pictures together: the most that the run's own
    // pair, decoded on request, can take. No bound at all when some planned
    // entry's size is unknown.
    std::uint64_t LargestPairBytes() const { return largestPair_; }

  private:
    std::vector<std::size_t> needed_;         // entry indices, ascending
    std::vector<std::uint64_t> bytesBefore_;  // promised bytes of needed_[0 .. p)
    std::vector<Window> windows_;
    std::uint64_t largestPair_ = 0;
};

// Positions [from, to) of a plan: the pictures the cache holds.
struct CacheRange {
    std::size_t from = 0;
    std::size_t to = 0;

    bool operator==(const CacheRange&) const = default;
};

// What stays cached within `roomBytes` of promised pictures: a run of
// consecutive planned positions, from the current window on as far as the room
// allows. A position leaves once the run's head has passed it, since no later
// window reaches back. A window larger than the room keeps its last entries,
// which each of its rows and the windows after it need again; entries that
// only such a window needs are not decoded ahead into the cache.
class CachePolicy {
  public:
    CachePolicy(const CachePlan& plan, std::uint64_t roomBytes);

    // Before the first window.
    CacheRange First() const;
    // The run has reached `head`; planned window `nextWindow` is the next to start.
    CacheRange AtHead(std::size_t head, CacheRange current, std::size_t nextWindow) const;
    // Planned window `k` is about to be compared.
    CacheRange AtWindow(std::size_t k) const;

  private:
    // The furthest end of a cached run starting at `from`, and the earliest
    // start of one ending at `to`, within the room.
    std::size_t FurthestEnd(std::size_t from) const;
    std::size_t EarliestStart(std::size_t to) const;
    bool Fits(const CachePlan::Window& window) const;

    const CachePlan& plan_;
    std::uint64_t roomBytes_;
    // While window k is the next to start, the cache reaches no further than
    // prefetchLimit_[k]: the first position that a later window larger than the
    // room would only stream.
    std::vector<std::size_t> prefetchLimit_;
};

}  // namespace velmora
