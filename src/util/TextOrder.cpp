#include "util/TextOrder.h"

#include <algorithm>
#include <functional>
#include <system_error>
#include <thread>

#include "util/ThreadCount.h"

#include <tuple>

namespace velmora {

int CompareTextIgnoreCase(std::string_view a, std::string_view b) {
    // Lines of a list share long prefixes (folders, size fields), so equal
    // bytes are skipped with std::mismatch and only differing bytes are folded.
    const std::size_t common = std::min(a.size(), b.size());
    const char* pa = a.data();
    const char* pb = b.data();
    const char* const endA = pa + common;
    while (true) {
        std::tie(pa, pb) = std::mismatch(pa, endA, pb);
        if (pa == endA) break;
        const unsigned char ca = FoldAsciiCase(static_cast<unsigned char>(*pa));
        const unsigned char cb = FoldAsciiCase(static_cast<unsigned char>(*pb));
        if (ca != cb) return ca < cb ? -1 : 1;
        ++pa;
        ++pb;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

int CompareKeyBytes(std::string_view a, std::string_view b) {
    // std::string_view compares through char_traits<char>, which compares as
    // unsigned char.
    const int result = a.compare(b);
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

int CompareListText(std::string_view a, std::string_view b) {
    const int ignoringCase = CompareTextIgnoreCase(a, b);
    return ignoringCase != 0 ? ignoringCase : CompareKeyBytes(a, b);
}

namespace {

// Sorts in list order, merging the runs that already stand in order: lines
// that come mostly in order (the records of a comparison, row by row) cost
// about one comparison each, any other order no more than a sort.
void SortMergingRuns(std::vector<std::string>& lines) {
    const ListTextLess less;
    const auto at = [&](std::size_t i) { return lines.begin() + static_cast<std::ptrdiff_t>(i); };
    std::vector<std::size_t> bounds{0};
    for (std::size_t i = 1; i < lines.size(); ++i) {
        if (less(lines[i], lines[i - 1])) bounds.push_back(i);
    }
    bounds.push_back(lines.size());
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged{0};
        for (std::size_t k = 0; k + 2 < bounds.size(); k += 2) {
            std::inplace_merge(at(bounds[k]), at(bounds[k + 1]), at(bounds[k + 2]), less);
            merged.push_back(bounds[k + 2]);
        }
        if (merged.back() != lines.size()) merged.push_back(lines.size());
        bounds = std::move(merged);
    }
}

}  // namespace

void SortInListOrder(std::vector<std::string>& lines, unsigned threads) {
    // Below this many lines a part is not worth a thread.
    constexpr std::size_t kLeastPerPart = 4096;
    const std::size_t parts = std::max<std::size_t>(
        1, std::min<std::size_t>(WorkerThreadCount(threads), lines.size() / kLeastPerPart));
    std::vector<std::size_t> bounds;
    for (std::size_t k = 0; k <= parts; ++k) bounds.push_back(lines.size() * k / parts);
    const auto at = [&](std::size_t i) { return lines.begin() + static_cast<std::ptrdiff_t>(i); };
    // Runs `step(k)` for k in [0, count), each on a thread of its own.
    const auto inParallel = [](std::size_t count, const std::function<void(std::size_t)>& step) {
        std::vector<std::thread> started;
        for (std::size_t k = 1; k < count; ++k) {
            try {
                started.emplace_back(step, k);
            } catch (const std::system_error&) {
                step(k);
            }
        }
        if (count > 0) step(0);
        for (std::thread& thread : started) thread.join();
    };
    inParallel(parts,
               [&](std::size_t k) { std::sort(at(bounds[k]), at(bounds[k + 1]), ListTextLess()); });
    while (bounds.size() > 2) {
        std::vector<std::size_t> merged;
        for (std::size_t k = 0; k + 1 < bounds.size(); k += 2) merged.push_back(bounds[k]);
        merged.push_back(bounds.back());
        inParallel((bounds.size() - 1) / 2, [&](std::size_t k) {
            std::inplace_merge(at(bounds[2 * k]), at(bounds[2 * k + 1]), at(bounds[2 * k + 2]),
                               ListTextLess());
        });
        bounds = std::move(merged);
    }
}

bool SortedStringList::Add(std::string line) {
    const auto place = std::lower_bound(lines_.begin(), lines_.end(), line, ListTextLess());
    if (place != lines_.end() && *place == line) return false;
    lines_.insert(place, std::move(line));
    return true;
}

void SortedStringList::AddAll(std::vector<std::string> lines) {
    SortMergingRuns(lines);
    lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    std::vector<std::string> merged;
    merged.reserve(lines_.size() + lines.size());
    auto kept = lines_.begin();
    for (std::string& line : lines) {
        while (kept != lines_.end() && ListTextLess()(*kept, line))
            merged.push_back(std::move(*kept++));
        if (kept != lines_.end() && *kept == line) continue;
        merged.push_back(std::move(line));
    }
    merged.insert(merged.end(), std::make_move_iterator(kept),
                  std::make_move_iterator(lines_.end()));
    lines_ = std::move(merged);
}

bool SortedStringList::Contains(std::string_view line) const {
    const auto place = std::lower_bound(lines_.begin(), lines_.end(), line, ListTextLess());
    return place != lines_.end() && *place == line;
}

}  // namespace velmora
