/*
 * Flattens the comparison windows of a run into one ascending list of needed entries with running
 * byte totals, then works out which stretch of that list fits a given room. The plan is built once
 * in its constructor; the policy keeps a reference to it, so the plan must outlive the policy.
 * Policy queries change no state: the caller passes the current range in and gets the next one
 * back.
 */
#include "compare/CachePlan.h"

#include <algorithm>
#include <limits>
#include <optional>

#include "compare/PictureMemory.h"

namespace velmora {

CachePlan::CachePlan(const std::vector<PictureEntry>& entries, const ComparisonSettings& settings,
                     const DecidedPairs* decided) {
    const bool filtered = decided != nullptr && !decided->Empty();
    // Flags rather than a list: entries asked for twice count once, and the indices come out
    // ascending whatever order the walks ask in.
    std::vector<bool> asked(filtered ? entries.size() : 0);
    std::size_t covered = 0;  // entries before it are planned
    std::optional<DecidedCursors> cursors;
    if (filtered) cursors.emplace(*decided);
    for (const ComparisonWindow& window : PlanWindows(entries, settings)) {
        if (filtered && decided->AllDecidedNonMatches(window)) {
            // Its walk would ask for no picture.
        } else if (filtered) {
            PictureRequestWalk walk(window, decided, &*cursors);
            PictureRequest request;
            while (walk.Next(&request)) asked[request.index] = true;
        } else {
            // Overlapping windows add only what is new: after entries 0 to 4, a window over 3 to 7
            // adds 5, 6 and 7. PositionFrom searches needed_ by halving, so it must stay
            // ascending.
            const std::size_t from = std::max(covered, std::min(window.first, window.split));
            for (std::size_t index = from; index <= window.last; ++index) needed_.push_back(index);
            covered = std::max(covered, window.last + 1);
        }
        // The positions are filled in below, once needed_ is complete.
        windows_.push_back(Window{window, 0, 0});
    }
    for (std::size_t index = 0; index < asked.size(); ++index) {
        if (asked[index]) needed_.push_back(index);
    }
    for (Window& planned : windows_) {
        planned.first = PositionFrom(std::min(planned.window.first, planned.window.split));
        planned.end = PositionFrom(planned.window.last + 1);
    }
    bytesBefore_.reserve(needed_.size() + 1);
    bytesBefore_.push_back(0);
    std::uint64_t largest = 0;
    std::uint64_t second = 0;
    bool unknown = false;
    for (const std::size_t index : needed_) {
        const std::uint64_t bytes = ReducedPictureBytes(entries[index]);
        bytesBefore_.push_back(bytesBefore_.back() + bytes);
        unknown = unknown || bytes == 0;
        // Sizes 5, 9, 7 end as largest 9 and second 7, so the pair is 16.
        if (bytes > largest) {
            second = largest;
            largest = bytes;
        } else {
            second = std::max(second, bytes);
        }
    }
    largestPair_ = unknown ? std::numeric_limits<std::uint64_t>::max() : largest + second;
}

std::size_t CachePlan::PositionFrom(std::size_t index) const {
    return static_cast<std::size_t>(std::lower_bound(needed_.begin(), needed_.end(), index) -
                                    needed_.begin());
}

CachePolicy::CachePolicy(const CachePlan& plan, std::uint64_t roomBytes)
    : plan_(plan), roomBytes_(roomBytes) {
    const std::vector<CachePlan::Window>& windows = plan_.Windows();
    prefetchLimit_.assign(windows.size() + 1, plan_.Size());
    for (std::size_t k = windows.size(); k-- > 0;) {
        std::size_t limit = prefetchLimit_[k + 1];
        const CachePlan::Window& planned = windows[k];
        if (!Fits(planned)) {
            // Earlier windows need the entries before `gap`; the window itself
            // caches only those from EarliestStart on.
            const std::size_t gap = std::max(k > 0 ? windows[k - 1].end : 0, planned.first);
            // With 4-byte pictures, room 12 and windows [0, 3) and [2, 8), the second takes 24 and
            // can keep only positions from 5 on. Its gap is 3, so nothing from 3 on is cached
            // ahead.
            if (gap < EarliestStart(planned.end)) limit = std::min(limit, gap);
        }
        prefetchLimit_[k] = limit;
    }
}

CacheRange CachePolicy::First() const {
    return CacheRange{0, std::min(FurthestEnd(0), prefetchLimit_[0])};
}

CacheRange CachePolicy::AtHead(std::size_t head, CacheRange current, std::size_t nextWindow) const {
    const std::size_t from = std::max(current.from, plan_.PositionFrom(head));
    // The inner max keeps the range from ending before it starts when the head has passed the
    // limit.
    return CacheRange{from,
                      std::min(FurthestEnd(from), std::max(from, prefetchLimit_[nextWindow]))};
}

CacheRange CachePolicy::AtWindow(std::size_t k) const {
    const CachePlan::Window& planned = plan_.Windows()[k];
    if (Fits(planned)) {
        return CacheRange{planned.first, std::min(FurthestEnd(planned.first),
                                                  std::max(planned.end, prefetchLimit_[k + 1]))};
    }
    // Keep the window's last entries: each row of it needs them, and so do
    // the windows after it.
    return CacheRange{EarliestStart(planned.end), planned.end};
}

bool CachePolicy::Fits(const CachePlan::Window& window) const {
    return plan_.BytesBefore(window.end) - plan_.BytesBefore(window.first) <= roomBytes_;
}

std::size_t CachePolicy::FurthestEnd(std::size_t from) const {
    const std::vector<std::uint64_t>& before = plan_.BytesBeforeAll();
    const std::uint64_t start = before[from];
    // The sum is capped, since a wrapped limit would fall below start.
    const std::uint64_t limit = roomBytes_ > std::numeric_limits<std::uint64_t>::max() - start
                                    ? std::numeric_limits<std::uint64_t>::max()
                                    : start + roomBytes_;
    // The last total not above the limit marks the end. With totals 0, 4, 9, 15, room 10 and from
    // 1, the limit is 14 and the result 2.
    const auto end =
        std::upper_bound(before.begin() + static_cast<std::ptrdiff_t>(from), before.end(), limit);
    return static_cast<std::size_t>(end - before.begin()) - 1;
}

std::size_t CachePolicy::EarliestStart(std::size_t to) const {
    const std::vector<std::uint64_t>& before = plan_.BytesBeforeAll();
    const std::uint64_t end = before[to];
    // With the same totals and to 3, lowest is 5 and the start is 2. A last picture larger than
    // the room gives `to` itself, an empty range.
    const std::uint64_t lowest = end > roomBytes_ ? end - roomBytes_ : 0;
    return static_cast<std::size_t>(
        std::lower_bound(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(to), lowest) -
        before.begin());
}

}  // namespace velmora
