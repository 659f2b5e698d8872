// The main window's delete run.
#include "widgets/Dialogs.h"
#include "app/MainWindow.h"
#include "delete/DeleteRun.h"
#include "delete/DeleteTexts.h"

namespace velmora {

void TFMain::MRDeleteFileClick() {
    SetStatusText(1, QStringLiteral("削除中"));
    // The run below blocks this handler until it returns, so the status text is painted now, not
    // once the work is over.
    RepaintStatusBar();
    const DeleteRunResult result =
        DeleteDuplicates(DuplicateList.Lines(), DeleteFolder, FileOperation);
    SetStatusText(1, QString());
    // Failures do not stop the run; they are gathered and shown in one warning at its end.
    if (!result.failures.empty()) {
        const std::string text = DeleteFailureText(result.failures);
        ShowWarning(this, QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    }
}

}  // namespace velmora
