#include "signature/ListAttributes.h"

#include <string>
#include <vector>

#include "signature/JpegDecoder.h"

namespace velmora {

void ComputeListAttributes(Workspace& work, const AttributeProgress& progress) {
    SetMaxBitmapBytes(MaxPictureBytes(work.Settings));
    std::vector<std::string> entries = work.FileList.TakeLines();
    try {
        AttributeEntries(entries, AttributeThreadCount(static_cast<unsigned>(work.Settings.threads)),
                         progress);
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
