#pragma once

#include <cstddef>
#include <functional>

#include "filelist/Workspace.h"
#include "signature/AttributeEngine.h"
#include "util/RunStop.h"

// The attribute and sort commands' work on the working data.
namespace velmora {

// Called as AttributeProgress is, with the entry's index after the drops so
// far and the number of entries finished, kept or dropped.
using ListAttributeProgress = std::function<void(std::size_t index, std::size_t finished)>;

// Every entry of the file list becomes its attributed entry, or is dropped
// when its picture cannot be read; the list is then an attributed one. The
// run works on a copy of the lines, which replaces them in one change. If
// `progress` raises, the list comes back as far as the run got and keeps its
// stage. A run stopped through `stop` raises RunStopped and leaves the list
// and its stage exactly as they were.
void ComputeListAttributes(Workspace& work, const ListAttributeProgress& progress = {},
                           const RunStop* stop = nullptr);

// The file list in list order, which orders the pictures by size and signature.
void SortByAttribute(Workspace& work);

}  // namespace velmora
