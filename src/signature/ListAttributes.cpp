#include "signature/ListAttributes.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/CacheLocation.h"
#include "cache/FileIdentity.h"
#include "signature/JpegDecoder.h"
#include "util/ThreadCount.h"

namespace velmora {

AttributeOptions AttributeOptionsOf(const RunningSettings& settings) {
    return {WorkerThreadCount(static_cast<unsigned>(settings.threads)), MaxPictureBytes(settings)};
}

std::size_t AttributeEntriesWith(ResultCache& cache, std::vector<std::string>& entries,
                                 const AttributeOptions& options, const AttributeProgress& progress,
                                 const AttributeDropReport& dropped, const RunStop* stop) {
    if (!cache.Usable()) {
        const std::size_t all = entries.size();
        AttributeEntries(entries, options, progress, dropped, stop);
        return all;
    }
    std::vector<std::optional<FileIdentity>> identities;
    identities.reserve(entries.size());
    for (const std::string& entry : entries) identities.push_back(IdentityOf(entry));

    RememberedAttributes remembered;
    remembered.known.resize(entries.size());
    const std::vector<std::optional<CachedAttribute>> cached = cache.LookUpAttributes(identities);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (!cached[i]) continue;
        const CachedAttribute& row = *cached[i];
        const auto cause = static_cast<DropCause>(row.dropCause);
        const PictureAttribute attribute{row.width, row.height, row.signature, cause};
        // A row another version of the program might have written is checked anew.
        if (DecidedByTheFile(attribute)) {
            remembered.known[i] = attribute;
        }
    }
    std::size_t read = 0;
    remembered.computed = [&](std::size_t index, const std::string& entry,
                              const PictureAttribute& attribute) {
        ++read;
        const std::optional<FileIdentity>& before = identities[index];
        if (!before || !DecidedByTheFile(attribute)) return;
        if (IdentityOf(entry) != before) return;
        cache.StoreAttribute(*before,
                             CachedAttribute{attribute.width, attribute.height, attribute.signature,
                                             static_cast<int>(attribute.cause)});
    };
    try {
        // Attributes computed before a stop are stored too, so the next run
        // resumes where this one ended.
        AttributeEntries(entries, options, progress, dropped, stop, &remembered);
    } catch (...) {
        cache.Flush();
        throw;
    }
    cache.Flush();
    return read;
}

void ComputeListAttributes(Workspace& work, const ListAttributeProgress& progress,
                           const RunStop* stop, std::string* cacheWarning) {
    const std::unique_ptr<ResultCache> cache = OpenResultCache(work.Settings);
    const CacheWarningPass passWarning(*cache, cacheWarning);
    std::vector<std::string> entries = work.FileList.Lines();
    std::size_t dropped = 0;
    const AttributeProgress shown = [&](std::size_t index) {
        if (progress) progress(index, index + dropped);
    };
    try {
        AttributeEntriesWith(
            *cache, entries, AttributeOptionsOf(work.Settings), shown,
            [&dropped](const std::string&, DropCause) { ++dropped; }, stop);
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
