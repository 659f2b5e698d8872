// The main window's attribute and sort commands.
#include <QAction>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "signature/AttributeEngine.h"
#include "util/TextHelpers.h"

namespace velmora {
namespace {

QString AttributeProgressText(std::size_t index) {
    return QString::fromUtf8(GroupThousands(static_cast<std::int64_t>(index)) +
                             " ﾌｧｲﾙ画像属性取得中");
}

}  // namespace

void TFMain::MEGraphicsAttributeClick() {
    EnableCommands(false);
    // The lines leave the model for the run and come back in one update; the
    // list is not redrawn meanwhile, so it keeps showing the old lines.
    FileListModel& items = FileList->Items();
    FileList->setUpdatesEnabled(false);
    std::vector<std::string> entries = items.TakeLines();
    const auto restoreList = [&] {
        items.SetLines(std::move(entries));
        FileList->setUpdatesEnabled(true);
    };

    try {
        std::size_t shown = static_cast<std::size_t>(-1);
        AttributeEntries(entries, AttributeThreadCount(static_cast<unsigned>(AttributeThreads)),
                         [&](std::size_t index) {
                             if (index != shown) {
                                 SetStatusText(1, AttributeProgressText(index));
                                 shown = index;
                             }
                             HandlePendingMessages();
                         });
    } catch (...) {
        // The list as far as the run got: entries before the current one
        // rewritten or dropped, the rest as they were.
        restoreList();
        SetStatusText(1, QString());
        EnableCommands(true);
        throw;
    }
    restoreList();

    SetStatusText(0, QString::fromUtf8(FileCountText(static_cast<std::int64_t>(items.Count()))));
    SetStatusText(1, QString());
    MEGraphicsAttribute->setEnabled(false);
    MESortOfGraphAttribute->setEnabled(true);
    EnableCommands(true);
}

void TFMain::MESortOfGraphAttributeClick() {
    SetStatusText(1, QStringLiteral("ｿｰﾄ中"));
    RepaintStatusBar();
    FileList->Items().SetSorted(true);
    MESortOfGraphAttribute->setEnabled(false);
    MRDiffCheck->setEnabled(true);
    SetStatusText(1, QString());
}

}  // namespace velmora
