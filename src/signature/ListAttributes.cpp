#include "signature/ListAttributes.h"

#include <string>
#include <vector>

#include "signature/JpegDecoder.h"

namespace velmora {

void ComputeListAttributes(Workspace& work, const ListAttributeProgress& progress,
                           const RunStop* stop) {
    SetMaxBitmapBytes(MaxPictureBytes(work.Settings));
    std::vector<std::string> entries = work.FileList.Lines();
    std::size_t dropped = 0;
    const AttributeProgress shown = [&](std::size_t index) {
        if (progress) progress(index, index + dropped);
    };
    try {
        AttributeEntries(
            entries, AttributeThreadCount(static_cast<unsigned>(work.Settings.threads)), shown,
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
