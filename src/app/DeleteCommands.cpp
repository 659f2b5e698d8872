// The main window's delete run.
#include <memory>

#include "app/DeleteChecks.h"
#include "app/MainWindow.h"
#include "cache/CacheLocation.h"
#include "delete/DeleteRun.h"
#include "delete/DeleteTexts.h"
#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"

namespace velmora {

void TFMain::MRDeleteFileClick() {
    SetStatusText(1, QStringLiteral("削除中"));
    RepaintStatusBar();
    // Each pair is checked again just before its file goes: a list from a
    // file, or files changed since the comparison, move nothing unconfirmed.
    const std::unique_ptr<ResultCache> store = OpenResultCache(Settings);
    const PairChecks checks = DeleteChecksOf(Settings, &Compared, store.get());
    const DeleteRunResult result =
        DeleteDuplicates(DuplicateList.Lines(), Settings.deleteFolder, FileOperation, &checks);
    SetStatusText(1, QString());

    const bool toTrash = Settings.deleteFolder.empty();
    const bool failed = !result.failures.empty() || !result.leftUndone.empty();
    std::string text;
    // The trash's confirmation counts the files already; the summary follows
    // it only when some were left.
    if ((!toTrash && Settings.deleteSummary) || result.LeftTotal() > 0) {
        text = DeleteSummaryText(result.moved, result.left, toTrash);
    }
    if (failed) {
        if (!text.empty()) text += "\n\n";
        text += DeleteFailureText(result.failures, result.leftUndone);
    }
    if (text.empty()) return;
    if (failed || result.LeftTotal() > 0) {
        ShowWarning(this, ShownText(text));
    } else {
        ShowPlainMessage(this, ShownText(text));
    }
}

}  // namespace velmora
