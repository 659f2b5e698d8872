#pragma once

#include <map>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <tuple>
#include <typeinfo>
#include <utility>
#include <vector>

#include "compare/ComparisonRun.h"
#include "signature/JpegDecoder.h"

// Made-up reduced pictures for comparison tests, looked up by path, with a
// count of decodes per path. Paths without a picture of their own decode to
// one grey 2 by 2 picture, so such entries match each other.
namespace velmora::test {

inline Bitmap UniformPicture(int width, int height, std::uint32_t color) {
    Bitmap bitmap;
    bitmap.Resize(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) bitmap.SetPixel(x, y, color);
    }
    return bitmap;
}

class FakePictures {
  public:
    void Add(const std::string& path, Bitmap bitmap) { pictures_[path] = std::move(bitmap); }
    void Fail(const std::string& path) { failing_.insert(path); }

    // Safe to call from several threads at once.
    PictureSource Source() {
        return [this](const std::string& path, Bitmap& bitmap) {
            {
                std::lock_guard lock(mutex_);
                ++decodes_[path];
            }
            if (failing_.count(path) != 0) throw DecodeError("壊れた画像です: " + path);
            const auto found = pictures_.find(path);
            bitmap = found != pictures_.end() ? found->second
                                              : UniformPicture(2, 2, MakeColor(90, 90, 90));
        };
    }

    int Decodes(const std::string& path) const {
        std::lock_guard lock(mutex_);
        const auto found = decodes_.find(path);
        return found == decodes_.end() ? 0 : found->second;
    }
    int TotalDecodes() const {
        std::lock_guard lock(mutex_);
        int total = 0;
        for (const auto& [path, count] : decodes_) total += count;
        return total;
    }
    void ResetCounts() {
        std::lock_guard lock(mutex_);
        decodes_.clear();
    }

  private:
    std::map<std::string, Bitmap> pictures_;
    std::set<std::string> failing_;
    mutable std::mutex mutex_;
    std::map<std::string, int> decodes_;
};

// What a run did, as its callbacks and results show it.
struct RunTrace {
    std::vector<std::size_t> heads;
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    std::vector<std::string> records;
    std::string error;  // "<kind>: <text>", empty when the run completed

    bool operator==(const RunTrace&) const = default;
};

inline RunTrace TraceRun(const std::vector<std::string>& entries,
                         const ComparisonSettings& settings, const PictureSource& source,
                         const DecodeOptions& options, PairVerdicts* verdicts = nullptr,
                         bool stretches = false) {
    RunTrace trace;
    ComparisonProgress progress;
    progress.headSelected = [&](std::size_t head) { trace.heads.push_back(head); };
    progress.pairStep = [&](std::size_t i, std::size_t j) { trace.pairs.emplace_back(i, j); };
    // With `stretches`, the run's stretches of decided pairs, one by one.
    if (stretches) {
        progress.pairSteps = [&](std::size_t i, std::size_t first, std::size_t end) {
            EXPECT_LT(first, end);
            for (std::size_t j = first; j < end; ++j) trace.pairs.emplace_back(i, j);
        };
        // A window of decided non-matches at once: its pairs in the walk's order.
        progress.windowSteps = [&](const ComparisonWindow& window, std::uint64_t pairs) {
            const std::size_t before = trace.pairs.size();
            for (std::size_t i = window.first; i < window.split; ++i) {
                for (std::size_t j = window.split; j <= window.last; ++j)
                    trace.pairs.emplace_back(i, j);
            }
            for (std::size_t i = window.split; i < window.last; ++i) {
                for (std::size_t j = i + 1; j <= window.last; ++j) trace.pairs.emplace_back(i, j);
            }
            EXPECT_EQ(trace.pairs.size() - before, pairs);
        };
    }
    SortedStringList duplicates;
    try {
        RunComparison(entries, settings, source, options, progress, duplicates, verdicts);
    } catch (const DecodeError& error) {
        trace.error = std::string("decode: ") + error.what();
    } catch (const ConversionError& error) {
        trace.error = std::string("conversion: ") + error.what();
    } catch (const Error& error) {
        trace.error = std::string("error: ") + error.what();
    }
    trace.records = duplicates.Lines();
    return trace;
}

// A decoding mode as a test parameter, printed by its name.
struct DecodingCase {
    const char* name;
    DecodeOptions options;
};

inline void PrintTo(const DecodingCase& c, std::ostream* os) {
    *os << c.name;
}

// Names a case of two parameters, each with a name, by both names.
struct BothNames {
    template <typename Info>
    std::string operator()(const Info& info) const {
        return std::string(std::get<0>(info.param).name) + std::get<1>(info.param).name;
    }
};

inline DecodeOptions PlainDecoding() {
    return DecodeOptions{DecodeMode::kOncePerPair, 0, 0};
}
inline DecodeOptions CachedDecoding(std::uint64_t cacheBytes, unsigned threads) {
    return DecodeOptions{DecodeMode::kCached, cacheBytes, threads};
}

}  // namespace velmora::test
