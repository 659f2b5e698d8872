// The main window's file-list commands: folder scan, list files, clearing.
#include <chrono>

#include "app/MainWindow.h"
#include "filelist/FolderPicker.h"
#include "filelist/FolderScan.h"
#include "filelist/FolderTree.h"
#include "filelist/ListCommands.h"
#include "filelist/ListFile.h"
#include "util/Paths.h"
#include "util/TextHelpers.h"
#include "util/UserFolders.h"
#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"

namespace velmora {
namespace {

const QString kListFileSuffix = QStringLiteral("txt");

// Panel 1 shows `activity` while `step` runs; should it fail, the panel
// returns to what it showed before and the error goes on.
template <typename Step>
void WithActivity(TFMain& window, const QString& activity, Step step) {
    const QString activityBefore = window.StatusText(1);
    window.SetStatusText(1, activity);
    window.RepaintStatusBar();
    try {
        step();
    } catch (...) {
        window.SetStatusText(1, activityBefore);
        throw;
    }
}

QString SearchingText(const std::string& folder) {
    return ShownText(folder) + QStringLiteral(" ﾌｫﾙﾀﾞのﾌｧｲﾙを検索中");
}

// Shows the folder being searched and lets pending messages be handled,
// before every folder of a walk over the subfolders. A new text reaches the
// status bar at most at screen rate: a tree of small folders goes by faster
// than the status bar can lay out and paint its texts.
class FolderSearchDisplay {
  public:
    explicit FolderSearchDisplay(TFMain& window) : window_(window) {}

    // A round of message handling costs more than reading a small folder,
    // so both come at most once a frame.
    void Show(const std::string& folder) {
        if (std::chrono::steady_clock::now() - shownAt_ < kRefreshInterval) return;
        window_.SetStatusText(1, SearchingText(folder));
        HandleMessages();
    }

    // Lets the messages be handled now; the next folder's name waits a frame.
    void HandleMessages() {
        shownAt_ = std::chrono::steady_clock::now();
        window_.HandlePendingMessages();
    }

  private:
    static constexpr auto kRefreshInterval = std::chrono::milliseconds(16);

    TFMain& window_;
    std::chrono::steady_clock::time_point shownAt_{};
};

}  // namespace

void TFMain::MFFolderOpenClick() {
    if (!Settings.openFolder.empty()) {
        // A folder that has gone since it was scanned would stop this command
        // for good; start at what is left of its path instead.
        const std::string home = NearestExistingFolder(HomeFolder(), "/");
        FDirectory()->SetFolder(NearestExistingFolder(Settings.openFolder, home));
    }
    if (FDirectory()->Execute() == QDialog::Accepted) ScanFolder();
    commandStates_.FolderPickerClosed();
}

void TFMain::ScanFolder() {
    Settings.openFolder = WithTrailingSeparator(FDirectory()->Folder());
    const QString activityBefore = StatusText(1);
    SetStatusText(1, SearchingText(Settings.openFolder));
    FolderScanOptions options;
    options.subfolders = Settings.scanSubfolders;
    options.deleteFolder = Settings.deleteFolder;
    FolderSearchDisplay display(*this);
    if (options.subfolders) {
        // A walk over a tree may take long and lets messages be handled as it
        // goes, so the commands are locked meanwhile. The lock is painted with
        // the folder's name in the first round of messages, the unlock with
        // the round after the walk: repaints of the window of their own would
        // cost the walk over a small tree a twentieth more. The chosen folder,
        // named already, is not named again at its reading.
        options.onFolder = [&display](const std::string& folder) { display.Show(folder); };
        LockCommands(true);
    }
    display.HandleMessages();

    // A file already in the list under another name (the same folder reached
    // by another path or a link) is not listed again: it would be paired with
    // itself, and both names marked for removal.
    FolderScanResult found;
    try {
        ListedFiles listed = ListedFilesOf(Work.FileList.Lines());
        found = FindJpegFiles(Settings.openFolder, listed, options);
    } catch (...) {
        // A folder that cannot be read: the error goes to the default error
        // report, the list stays as it was.
        SetStatusText(1, activityBefore);
        if (options.subfolders) EnableCommands(true);
        throw;
    }
    if (options.subfolders) LockCommands(false);
    SetStatusText(1, QStringLiteral("ﾘｽﾄｱｯﾌﾟ中"));
    HandlePendingMessages();

    AddScannedEntries(Work, std::move(found.entries));
    SetStatusText(0, ShownText(FileCountText(static_cast<std::int64_t>(Work.FileList.Count()))));
    SetStatusText(1, ShownText(Settings.openFolder) + QStringLiteral(" ﾘｽﾄｱｯﾌﾟ完了"));

    QStringList leftOut;
    if (found.unlistable > 0) {
        leftOut << QStringLiteral(
                       "名前に改行を含むﾌｧｲﾙが %1 個ありました。\n"
                       "ﾌｧｲﾙﾘｽﾄに入れられないため、ﾘｽﾄから除きました。")
                       .arg(found.unlistable);
    }
    if (found.alreadyListed > 0) {
        leftOut << QStringLiteral(
                       "別の名前で既にﾘｽﾄにあるﾌｧｲﾙが %1 個ありました。\n"
                       "同じﾌｧｲﾙ同士を比較しないため、ﾘｽﾄに加えませんでした。")
                       .arg(found.alreadyListed);
    }
    if (found.unreadableFolders > 0) {
        leftOut << QStringLiteral(
                       "読み込めないｻﾌﾞﾌｫﾙﾀﾞが %1 個ありました。\n"
                       "その中のﾌｧｲﾙはﾘｽﾄに加えていません。")
                       .arg(found.unreadableFolders);
    }
    if (!leftOut.isEmpty()) ShowWarning(this, leftOut.join(QStringLiteral("\n\n")));
}

void TFMain::MFOpenClick() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.title = QStringLiteral("ﾌｧｲﾙﾘｽﾄを開く");
    request.filter = QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt|全てのﾌｧｲﾙ (*.*)|*.*");
    request.defaultSuffix = kListFileSuffix;
    if (const std::optional<QString> name = RunFileDialog(this, request)) {
        LoadListFile(FileNameBytes(*name));
    }
}

void TFMain::MFSaveClick() {
    if (!ListFileName.empty()) {
        SaveListFile(ListFileName);
    } else {
        MFSaveAsClick();
    }
}

void TFMain::MFSaveAsClick() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Save;
    request.title = QStringLiteral("ﾌｧｲﾙﾘｽﾄを保存");
    request.startFolder = FileNameText(Settings.openFolder);
    request.filter =
        QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt|CSVﾌｧｲﾙ (*.csv)|*.csv|全てのﾌｧｲﾙ (*.*)|*.*");
    request.defaultSuffix = kListFileSuffix;
    if (const std::optional<QString> name = RunFileDialog(this, request)) {
        SaveListFile(FileNameBytes(*name));
    }
}

void TFMain::MEClearListClick() {
    ClearLists(Work);
    SetListFileName(std::string());
    SetStatusText(1, QString());
    commandStates_.ListsCleared();
}

void TFMain::LoadListFile(const std::string& name) {
    // The file is read whole before anything changes, so a file that cannot
    // be opened, or holds nothing, leaves the work on screen as it was.
    ListFileContent content;
    WithActivity(*this, QStringLiteral("ﾌｧｲﾙ読み込み中"), [&] { content = ReadListFile(name); });

    const ListLayout layout = content.layout;
    SetStatusText(0, ShownText(FileCountText(static_cast<std::int64_t>(content.lines.size()))));
    TakeListFile(Work, name, std::move(content));
    // A list from a file names its pairs without their identities: the
    // delete run judges each again.
    Compared.Clear();
    PictureKeys.clear();
    SetListFileName(name);
    // Opening enables the next step of the list it restores and disables nothing.
    commandStates_.ListFileOpened(layout);
    SetStatusText(1, QString());
}

void TFMain::SaveListFile(const std::string& name) {
    if (!DuplicateList.Empty()) {
        SaveDuplicateList(name);
        return;
    }
    // Written to a new file renamed over the old one: a failed write keeps
    // the previous file, and the caption keeps naming the list it came from.
    WithActivity(*this, QStringLiteral("ﾌｧｲﾙ保存中"), [&] { SaveFileList(Work, name); });
    SetListFileName(name);
    SetStatusText(1, QString());
}

void TFMain::SaveDuplicateList(const std::string& name) {
    WithActivity(*this, QStringLiteral("ﾌｧｲﾙ保存中"), [&] { SaveDuplicates(Work, name); });
    SetListFileName(name);
    SetStatusText(1, QString());
}

}  // namespace velmora
