// The main window's delete run and its undo.
#include <memory>
#include <string>
#include <vector>

#include "app/DeleteChecks.h"
#include "app/MainWindow.h"
#include "cache/CacheLocation.h"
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
    // Each pair is checked again just before its file goes: a list from a
    // file, or files changed since the comparison, move nothing unconfirmed.
    const std::unique_ptr<ResultCache> store = OpenResultCache(Settings);
    const PairChecks checks = DeleteChecksOf(Settings, &Compared, store.get());
    options.checks = &checks;
    const DeleteRunResult result =
        DeleteDuplicates(DuplicateList.Lines(), Settings.deleteFolder, FileOperation, options);
    SetStatusText(1, result.protectedLeft > 0 ? ShownText(ProtectedLeftText(result.protectedLeft))
                                              : QString());
    ReadDeleteJournal();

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
