#pragma once

#include "filelist/Workspace.h"
#include "signature/AttributeEngine.h"

// The attribute and sort commands' work on the working data.
namespace velmora {

// Every entry of the file list becomes its attributed entry, or is dropped
// when its picture cannot be read; the list is then an attributed one. The
// lines leave the list for the run and come back in one change. If `progress`
// raises, the list comes back as far as the run got and keeps its stage.
void ComputeListAttributes(Workspace& work, const AttributeProgress& progress = {});

// The file list in list order, which orders the pictures by size and signature.
void SortByAttribute(Workspace& work);

}  // namespace velmora
