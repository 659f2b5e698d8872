// The main window's delete run.
#include "app/MainWindow.h"
#include "delete/DeleteRun.h"
#include "delete/DeleteTexts.h"
#include "util/ProtectedFolders.h"
#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"

namespace velmora {

void TFMain::MRDeleteFileClick() {
    SetStatusText(1, QStringLiteral("削除中"));
    RepaintStatusBar();
    // Resolved once for the run; without folders the run is the plain one.
    const ProtectedFolders protectedFolders(Settings.protectedFolders);
    ProtectedCheck isProtected;
    if (!protectedFolders.Empty()) {
        isProtected = [&protectedFolders](const std::string& path) {
            return protectedFolders.Protects(path);
        };
    }
    const DeleteRunResult result =
        DeleteDuplicates(DuplicateList.Lines(), Settings.deleteFolder, FileOperation, isProtected);
    SetStatusText(1, result.protectedLeft > 0 ? ShownText(ProtectedLeftText(result.protectedLeft))
                                              : QString());
    if (!result.failures.empty() || !result.leftUndone.empty()) {
        ShowWarning(this, ShownText(DeleteFailureText(result.failures, result.leftUndone)));
    }
}

}  // namespace velmora
