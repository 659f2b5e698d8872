// The main window's delete run and its undo.
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "delete/DeleteJournal.h"
#include "delete/DeleteRun.h"
#include "delete/DeleteTexts.h"
#include "delete/DeleteUndo.h"
#include "delete/UndoRunDialog.h"
#include "util/Paths.h"
#include "util/ProtectedFolders.h"
#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"

namespace velmora {

void TFMain::MRDeleteFileClick() {
    // Every move is written down first; a run that cannot write its journal
    // moves nothing.
    const std::string journals = DefaultJournalFolder();
    RemoveUnfinishedCopies(journals);
    std::string error;
    const std::unique_ptr<DeleteJournal> journal = DeleteJournal::Start(
        journals, Settings.deleteFolder.empty() ? "trash" : NormalFolderPath(Settings.deleteFolder),
        &error);
    if (!journal) {
        ShowWarning(this, ShownText(JournalRefusedText(journals, error)));
        return;
    }
    SetStatusText(1, QStringLiteral("削除中"));
    RepaintStatusBar();
    DeleteRunOptions options;
    options.journal = journal.get();
    // Resolved once for the run; without folders the run is the plain one.
    const ProtectedFolders protectedFolders(Settings.protectedFolders);
    if (!protectedFolders.Empty()) {
        options.isProtected = [&protectedFolders](const std::string& path) {
            return protectedFolders.Protects(path);
        };
    }
    const DeleteRunResult result =
        DeleteDuplicates(DuplicateList.Lines(), Settings.deleteFolder, FileOperation, options);
    SetStatusText(1, result.protectedLeft > 0 ? ShownText(ProtectedLeftText(result.protectedLeft))
                                              : QString());
    if (!result.failures.empty() || !result.leftUndone.empty()) {
        ShowWarning(this, ShownText(DeleteFailureText(result.failures, result.leftUndone)));
    }
    ReadDeleteJournal();
}

void TFMain::MRUndoDeleteClick() {
    const std::string journals = DefaultJournalFolder();
    RemoveUnfinishedCopies(journals);
    std::vector<JournalRun> runs = ReadJournalRuns(journals);
    std::erase_if(runs, [](const JournalRun& run) { return !run.Undoable(); });
    if (runs.empty()) {
        ReadDeleteJournal();
        return;
    }
    UndoRunDialog dialog(runs, this);
    const int chosen = dialog.ChooseRun();
    if (chosen < 0 || chosen >= static_cast<int>(runs.size())) return;
    SetStatusText(1, QStringLiteral("元に戻しています"));
    RepaintStatusBar();
    const UndoResult result = UndoDeleteRun(runs[static_cast<std::size_t>(chosen)]);
    SetStatusText(1, QString());
    ReadDeleteJournal();
    const QString text = ShownText(UndoResultText(result));
    if (result.left.empty()) {
        ShowPlainMessage(this, text);
    } else {
        ShowWarning(this, text);
    }
}

void TFMain::ReadDeleteJournal() {
    bool undoable = false;
    for (const JournalRun& run : ReadJournalRuns(DefaultJournalFolder())) {
        undoable = undoable || run.Undoable();
    }
    commandStates_.JournalRead(undoable);
    UpdateMenuActionState();
}

}  // namespace velmora
