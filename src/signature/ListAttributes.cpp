#include "signature/ListAttributes.h"

#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

#include "cache/CacheLocation.h"
#include "cache/FileIdentity.h"
#include "signature/JpegDecoder.h"
#include "signature/PixelSummary.h"
#include "util/ThreadCount.h"

namespace velmora {

AttributeOptions AttributeOptionsOf(const RunningSettings& settings) {
    return {WorkerThreadCount(static_cast<unsigned>(settings.threads)), MaxPictureBytes(settings)};
}

namespace {

// What reading a file of `bytes` costs: its bytes, and a little for opening
// it and reading its header, so that a missing or empty file counts too.
std::uint64_t ReadCost(std::int64_t bytes) {
    constexpr std::uint64_t kPerFile = 4096;
    return kPerFile + static_cast<std::uint64_t>(std::max<std::int64_t>(bytes, 0));
}

std::uint64_t FileBytes(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? static_cast<std::uint64_t>(info.st_size) : 0;
}

// The meter over `cost` that `work` shows, with its total set; nothing without `work`.
std::optional<AttributeCosts> MeterOver(const std::vector<std::uint64_t>& cost, RunWork* work) {
    if (work == nullptr) return std::nullopt;
    work->total.store(std::accumulate(cost.begin(), cost.end(), std::uint64_t{0}));
    return AttributeCosts{cost, &work->done};
}

}  // namespace

StoredScaledKey StoredKeyOf(const ScaledKey& key) {
    static_assert(std::tuple_size_v<StoredScaledKey> == kScaledKeyCells);
    StoredScaledKey stored{};
    std::copy(key.cells.begin(), key.cells.end(), stored.begin());
    return stored;
}

std::size_t AttributeEntriesWith(ResultCache& cache, std::vector<std::string>& entries,
                                 const AttributeOptions& options, const AttributeProgress& progress,
                                 const AttributeDropReport& dropped, const RunStop* stop,
                                 RunWork* work,
                                 const std::vector<std::optional<FileIdentity>>* scanned,
                                 bool* settled) {
    if (settled != nullptr) *settled = false;
    std::vector<std::uint64_t> cost;
    if (!cache.Usable()) {
        const std::size_t all = entries.size();
        if (work != nullptr) {
            // A look at each file, taken in parallel; the progress goes on at
            // the first entry meanwhile, so that a window handles its messages.
            cost.resize(entries.size());
            RunWhileWaiting(
                [&] {
                    ForRangesInParallel(entries.size(), WorkerThreadCount(options.threads),
                                        [&](std::size_t begin, std::size_t end) {
                                            for (std::size_t i = begin; i < end; ++i)
                                                cost[i] = ReadCost(FileBytes(entries[i]));
                                        });
                },
                progress ? [&] { progress(0); } : std::function<void()>());
        }
        const std::optional<AttributeCosts> meter = MeterOver(cost, work);
        AttributeEntries(entries, options, progress, dropped, stop, nullptr,
                         meter ? &*meter : nullptr);
        return all;
    }
    std::vector<std::optional<FileIdentity>> looked;
    const bool look = scanned == nullptr || scanned->size() != entries.size();
    if (look) looked.resize(entries.size());
    const std::vector<std::optional<FileIdentity>>& identities = look ? looked : *scanned;

    // Each picture read gets its pixel summary too, for the comparison run.
    AttributeOptions withSummaries = options;
    withSummaries.summaries = true;
    RememberedAttributes remembered;
    remembered.known.resize(entries.size());
    // The look at each file and the store's rows for them, on a thread of
    // their own: the progress goes on at the first entry meanwhile, so that
    // a window handles its messages through a library's look-up.
    RunWhileWaiting(
        [&] {
            if (look) {
                ForRangesInParallel(entries.size(), WorkerThreadCount(options.threads),
                                    [&](std::size_t begin, std::size_t end) {
                                        for (std::size_t i = begin; i < end; ++i)
                                            looked[i] = IdentityOf(entries[i]);
                                    });
            }
            const ResultCache::AttributesAndSummaries stored = cache.LookUpAttributesAndSummaries(
                identities, options.maxBitmapBytes, options.fewOfTheirFolders);
            const std::vector<std::optional<CachedAttribute>>& cached = stored.attributes;
            const std::vector<bool>& summaries = stored.summarized;
            for (std::size_t i = 0; i < entries.size(); ++i) {
                if (!cached[i]) continue;
                const CachedAttribute& row = *cached[i];
                const auto cause = static_cast<DropCause>(row.dropCause);
                const PictureAttribute attribute{row.width, row.height, row.signature, cause};
                // A row another version of the program might have written is
                // checked anew; so is a picture without its summary under this
                // memory limit.
                if (DecidedByTheFile(attribute) && (attribute.Dropped() || summaries[i])) {
                    remembered.known[i] = attribute;
                }
            }
            if (options.keys != nullptr) {
                // The keys of the remembered entries; one the store lacks comes
                // from the scaled pass, which decodes the picture for it.
                const std::vector<std::optional<StoredScaledKey>> keys =
                    cache.LookUpScaledKeys(identities);
                for (std::size_t i = 0; i < entries.size(); ++i) {
                    if (!keys[i] || !remembered.known[i] || remembered.known[i]->Dropped()) {
                        continue;
                    }
                    ScaledKey& key = (*options.keys)[entries[i]];
                    std::copy(keys[i]->begin(), keys[i]->end(), key.cells.begin());
                    key.present = true;
                }
            }
        },
        progress ? [&] { progress(0); } : std::function<void()>());
    if (work != nullptr) {
        cost.reserve(entries.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            // A remembered entry is not read: it costs nothing.
            cost.push_back(remembered.known[i] ? 0
                                               : ReadCost(identities[i] ? identities[i]->size : 0));
        }
    }
    const std::optional<AttributeCosts> meter = MeterOver(cost, work);
    std::size_t read = 0;
    std::size_t stored = 0;
    remembered.computed = [&](std::size_t index, const std::string& entry,
                              const PictureAttribute& attribute) {
        ++read;
        const std::optional<FileIdentity>& before = identities[index];
        if (!before || !DecidedByTheFile(attribute)) return;
        if (IdentityOf(entry) != before) return;
        ++stored;
        cache.StoreAttribute(*before,
                             CachedAttribute{attribute.width, attribute.height, attribute.signature,
                                             static_cast<int>(attribute.cause)});
        if (attribute.key.present) cache.StoreScaledKey(*before, StoredKeyOf(attribute.key));
        if (attribute.summary.present) {
            cache.StorePixelSummary(*before, options.maxBitmapBytes,
                                    EncodePixelSummary(attribute.summary));
            if (options.summaryComputed) options.summaryComputed(index, attribute.summary);
        }
    };
    try {
        // Attributes computed before a stop are stored too, so the next run
        // resumes where this one ended.
        AttributeEntries(entries, withSummaries, progress, dropped, stop, &remembered,
                         meter ? &*meter : nullptr);
    } catch (...) {
        cache.Flush();
        throw;
    }
    if (!options.leaveWritesPending) cache.Flush();
    if (settled != nullptr) {
        const std::size_t known = static_cast<std::size_t>(
            std::count_if(remembered.known.begin(), remembered.known.end(),
                          [](const std::optional<PictureAttribute>& attribute) {
                              return attribute.has_value();
                          }));
        *settled = cache.Usable() && known + stored == remembered.known.size();
    }
    return read;
}

void ComputeListAttributes(Workspace& work, const ListAttributeProgress& progress,
                           const RunStop* stop, std::string* cacheWarning, RunWork* runWork,
                           ScaledKeys* keys) {
    const std::unique_ptr<ResultCache> cache = OpenResultCache(work.Settings);
    const CacheWarningPass passWarning(*cache, cacheWarning);
    // A copy of a long list takes a while: the progress goes on meanwhile.
    std::vector<std::string> entries;
    RunWhileWaiting([&] { entries = work.FileList.Lines(); },
                    progress ? [&] { progress(0, 0); } : std::function<void()>());
    std::size_t dropped = 0;
    const AttributeProgress shown = [&](std::size_t index) {
        if (progress) progress(index, index + dropped);
    };
    AttributeOptions options = AttributeOptionsOf(work.Settings);
    if (keys != nullptr) {
        keys->clear();
        // From the same reduced pictures, at no further decode.
        if (work.Settings.findScaledCopies) options.keys = keys;
    }
    try {
        AttributeEntriesWith(
            *cache, entries, options, shown,
            [&dropped](const std::string&, DropCause) { ++dropped; }, stop, runWork);
    } catch (const RunStopped&) {
        throw;  // the list was never touched
    } catch (...) {
        work.FileList.SetLines(std::move(entries));
        throw;
    }
    work.FileList.SetLines(std::move(entries));
    work.Stage = ListStage::kAttributed;
}

void SortByAttribute(Workspace& work) {
    work.FileList.SetSorted(true);
    work.Stage = ListStage::kSorted;
}

}  // namespace velmora
