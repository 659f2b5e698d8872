#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cache/ResultCache.h"
#include "filelist/Workspace.h"
#include "signature/AttributeEngine.h"
#include "util/RunProgress.h"
#include "util/RunStop.h"

// The attribute and sort commands' work on the working data.
namespace velmora {

// The attribute run the settings ask for: their Threads and MaxPictureMegabytes.
AttributeOptions AttributeOptionsOf(const RunningSettings& settings);

// A key as the store keeps it.
StoredScaledKey StoredKeyOf(const ScaledKey& key);

// AttributeEntries with the attributes `cache` holds: an entry naming a file
// whose identity has a stored attribute is not read again, each computed
// attribute is stored, and the list, progress and drop reports are those of
// a run without the cache. A drop is stored only when it belongs to the
// file's bytes (not a JPEG, broken data, CMYK, too many scans), not when the
// file could not be opened or its decode passed the memory limit; an
// attribute only when the file is still the same after it was read. A
// picture's attribute goes with its pixel summary, made under the options'
// decoder limit for the comparison run; a remembered picture without one
// under that limit is read again.
// With `options.keys`, the keys go the same way: each computed one is stored
// with its attribute, and a remembered entry's stored key is put into
// `options.keys`.
// Returns the number of entries whose files were read. `work` (optional)
// gets the cost of the files to read (their bytes) before the run and the
// cost of those read as the workers finish them. `scanned` (optional, one
// for each entry) holds the entries' identities as a look at the files just
// before took them, in place of a look of the run's own. `settled`
// (optional) tells whether every entry's attribute is now the store's for
// its file as looked at: remembered, or computed and stored.
std::size_t AttributeEntriesWith(ResultCache& cache, std::vector<std::string>& entries,
                                 const AttributeOptions& options,
                                 const AttributeProgress& progress = {},
                                 const AttributeDropReport& dropped = {},
                                 const RunStop* stop = nullptr, RunWork* work = nullptr,
                                 const std::vector<std::optional<FileIdentity>>* scanned = nullptr,
                                 bool* settled = nullptr);

// Called as AttributeProgress is, with the entry's index after the drops so
// far and the number of entries finished, kept or dropped.
using ListAttributeProgress = std::function<void(std::size_t index, std::size_t finished)>;

// Every entry of the file list becomes its attributed entry, or is dropped
// when its picture cannot be read; the list is then an attributed one. The
// run works on a copy of the lines, which replaces them in one change. If
// `progress` raises, the list comes back as far as the run got and keeps its
// stage. A run stopped through `stop` raises RunStopped and leaves the list
// and its stage exactly as they were. The store the settings name serves and
// keeps the attributes, also those computed before a stop. `cacheWarning`
// (optional) receives the store's warning, empty when there was none, also
// when the run raises. `runWork` (optional) meters the run as
// AttributeEntriesWith does.
// With FindScaledCopies on, `keys` (optional) is filled with the keys of the
// kept entries, for the comparison run's scaled pass; it is emptied first.
void ComputeListAttributes(Workspace& work, const ListAttributeProgress& progress = {},
                           const RunStop* stop = nullptr, std::string* cacheWarning = nullptr,
                           RunWork* runWork = nullptr, ScaledKeys* keys = nullptr);

// The file list in list order, which orders the pictures by size and signature.
void SortByAttribute(Workspace& work);

}  // namespace velmora
