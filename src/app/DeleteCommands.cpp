// The main window's delete run.
#include "app/MainWindow.h"
#include "delete/DeleteRun.h"
#include "delete/DeleteTexts.h"
#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"

namespace velmora {

void TFMain::MRDeleteFileClick() {
    SetStatusText(1, QStringLiteral("削除中"));
    RepaintStatusBar();
    const DeleteRunResult result =
        DeleteDuplicates(DuplicateList.Lines(), Settings.deleteFolder, FileOperation);
    SetStatusText(1, QString());
    if (!result.failures.empty() || !result.leftUndone.empty()) {
        ShowWarning(this, ShownText(DeleteFailureText(result.failures, result.leftUndone)));
    }
}

}  // namespace velmora
