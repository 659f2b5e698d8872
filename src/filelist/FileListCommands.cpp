// The main window's file-list commands: folder scan, list files, clearing.
#include <QAction>
#include <QDir>
#include <QFile>

#include "widgets/Dialogs.h"
#include "app/MainWindow.h"
#include "filelist/FolderPicker.h"
#include "filelist/FolderScan.h"
#include "filelist/FolderTree.h"
#include "filelist/ListFile.h"
#include "util/Paths.h"
#include "util/TextHelpers.h"

namespace velmora {
namespace {

const QString kListFileSuffix = QStringLiteral("txt");

// For display only: bytes that are not valid UTF-8 become replacement characters, so the result
// must not be turned back into a path.
QString Decode(const std::string& bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Uses Qt's file name encoding, the counterpart of the decodeName call in MFSaveAsClick, so names
// from a dialog reach the file functions as bytes.
std::string FileNameBytes(const QString& name) {
    const QByteArray bytes = QFile::encodeName(name);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

}  // namespace

void TFMain::MFFolderOpenClick() {
    if (!OpenFolder.empty()) {
        // A folder that has gone since it was scanned would stop this command
        // for good; start at what is left of its path instead.
        const std::string home = NearestExistingFolder(FileNameBytes(QDir::homePath()), "/");
        FDirectory()->SetFolder(NearestExistingFolder(OpenFolder, home));
    }
    if (FDirectory()->Execute() == QDialog::Accepted) ScanFolder();
    MEGraphicsAttribute->setEnabled(true);
}

// Searches the picker's current folder and adds what it finds to the lines already listed; nothing
// is cleared first. The search runs to its end before this returns, and the count shown afterwards
// is that of the whole list, not of this scan.
void TFMain::ScanFolder() {
    // FindJpegFiles builds subfolder paths by plain joining, so the folder must end in "/": "/a/"
    // and "b" give "/a/b/". The picker's folder has no such ending unless it is the root.
    OpenFolder = WithTrailingSeparator(FDirectory()->Folder());
    SetStatusText(1, Decode(OpenFolder) + QStringLiteral(" ﾌｫﾙﾀﾞのﾌｧｲﾙを検索中"));
    HandlePendingMessages();

    FolderScanResult found = FindJpegFiles(OpenFolder);
    SetStatusText(1, QStringLiteral("ﾘｽﾄｱｯﾌﾟ中"));
    HandlePendingMessages();

    FileList->Items().AddLines(std::move(found.entries));
    SetStatusText(0, Decode(FileCountText(static_cast<std::int64_t>(FileList->Items().Count()))));
    SetStatusText(1, Decode(OpenFolder) + QStringLiteral(" ﾘｽﾄｱｯﾌﾟ完了"));

    if (found.unlistable > 0) {
        ShowWarning(this, QStringLiteral("名前に改行を含むﾌｧｲﾙが %1 個ありました。\n"
                                         "ﾌｧｲﾙﾘｽﾄに入れられないため、ﾘｽﾄから除きました。")
                              .arg(found.unlistable));
    }
}

void TFMain::MFOpenClick() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Open;
    request.title = QStringLiteral("ﾌｧｲﾙﾘｽﾄを開く");
    request.filter = QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt|全てのﾌｧｲﾙ (*.*)|*.*");
    request.defaultSuffix = kListFileSuffix;
    // A cancelled dialog gives no name, and the lists stay as they are.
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
    request.startFolder =
        QFile::decodeName(QByteArray(OpenFolder.data(), static_cast<qsizetype>(OpenFolder.size())));
    request.filter =
        QStringLiteral("ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt|CSVﾌｧｲﾙ (*.csv)|*.csv|全てのﾌｧｲﾙ (*.*)|*.*");
    request.defaultSuffix = kListFileSuffix;
    if (const std::optional<QString> name = RunFileDialog(this, request)) {
        SaveListFile(FileNameBytes(*name));
    }
}

void TFMain::MEClearListClick() {
    // Both lists must go: SaveListFile writes DuplicateList whenever it holds anything, so
    // leftovers there would be saved in place of the file list.
    FileList->Items().Clear();
    DuplicateList.Clear();
    SetListFileName(std::string());
    SetStatusText(1, QString());
    // Clear keeps the sorted mode, so it is switched off separately; otherwise the next scan would
    // be merged into list order instead of appended.
    FileList->Items().SetSorted(false);
    for (QAction* item : {MESortOfGraphAttribute, MFSave, MFSaveAs, MRDiffCheck}) {
        item->setEnabled(false);
    }
}

// Replaces both lists with the content of `name`. A failed read restores the activity text and
// passes the exception on to the caller. Afterwards only one of the two lists is filled, depending
// on the layout found in the file.
void TFMain::LoadListFile(const std::string& name) {
    const QString activityBefore = StatusText(1);
    SetStatusText(1, QStringLiteral("ﾌｧｲﾙ読み込み中"));
    RepaintStatusBar();

    // The file is read whole before anything changes, so a file that cannot
    // be opened, or holds nothing, leaves the work on screen as it was.
    ListFileContent content;
    try {
        content = ReadListFile(name);
    } catch (...) {
        SetStatusText(1, activityBefore);
        throw;
    }

    SetListFileName(name);
    FileList->Items().Clear();
    DuplicateList.Clear();
    // Counted here because the lines are moved out of `content` below.
    SetStatusText(0, Decode(FileCountText(static_cast<std::int64_t>(content.lines.size()))));
    switch (content.layout) {
        case ListLayout::kAttributed:
            MESortOfGraphAttribute->setEnabled(true);
            break;
        case ListLayout::kSorted:
            MRDiffCheck->setEnabled(true);
            break;
        case ListLayout::kPlain:
        case ListLayout::kDeleteList:
            MEGraphicsAttribute->setEnabled(true);
            break;
    }
    SetStatusText(1, QString());
    // A delete list fills DuplicateList and leaves the file list empty. Saving later then takes
    // the SaveDuplicateList path, so the file keeps its kind.
    if (content.layout == ListLayout::kDeleteList) {
        DuplicateList.AddAll(std::move(content.lines));
    } else {
        FileList->Items().SetLines(std::move(content.lines));
    }
}

void TFMain::SaveListFile(const std::string& name) {
    // Duplicates take precedence: while there are any, the file list itself is not written.
    if (!DuplicateList.Empty()) {
        SaveDuplicateList(name);
        return;
    }
    const QString activityBefore = StatusText(1);
    SetStatusText(1, QStringLiteral("ﾌｧｲﾙ保存中"));
    RepaintStatusBar();
    // The enabled state of these two menu actions is used as data here: it goes into the choice of
    // the file's layout. LoadListFile sets it from the layout it read, so enabling or disabling
    // them elsewhere can change what a save writes.
    const ListLayout layout = ChooseListLayout(false, MESortOfGraphAttribute->isEnabled(),
                                               MEGraphicsAttribute->isEnabled());
    // Written to a new file renamed over the old one: a failed write keeps
    // the previous file, and the caption keeps naming the list it came from.
    try {
        WriteListFile(name, layout, FileList->Items().Lines());
    } catch (...) {
        SetStatusText(1, activityBefore);
        throw;
    }
    SetListFileName(name);
    SetStatusText(1, QString());
}

// Works like SaveListFile with the layout fixed. The list's file name changes only once the write
// has succeeded; on failure the old activity text returns and the exception goes on to the caller.
void TFMain::SaveDuplicateList(const std::string& name) {
    const QString activityBefore = StatusText(1);
    SetStatusText(1, QStringLiteral("ﾌｧｲﾙ保存中"));
    RepaintStatusBar();
    try {
        WriteListFile(name, ListLayout::kDeleteList, DuplicateList.Lines());
    } catch (...) {
        SetStatusText(1, activityBefore);
        throw;
    }
    SetListFileName(name);
    SetStatusText(1, QString());
}

}  // namespace velmora
