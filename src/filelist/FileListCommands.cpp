// The main window's file-list commands: folder scan, list files, clearing.
#include "app/Dialogs.h"
#include "app/MainWindow.h"
#include "filelist/FolderPicker.h"

#include <QAction>

namespace velmora {

void TFMain::MFFolderOpenClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

void TFMain::ScanFolder() {}

void TFMain::MFOpenClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

void TFMain::MFSaveClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

void TFMain::MFSaveAsClick() {
    ShowPlainMessage(this, QStringLiteral("この機能はまだ使えません"));
}

void TFMain::MEClearListClick() {
    FileList->Items().Clear();
    DuplicateList.Clear();
    SetListFileName(std::string());
    SetStatusText(1, QString());
    FileList->Items().SetSorted(false);
    for (QAction* item : {MESortOfGraphAttribute, MFSave, MFSaveAs, MRDiffCheck}) {
        item->setEnabled(false);
    }
}

void TFMain::LoadListFile(const std::string&) {}

void TFMain::SaveListFile(const std::string&) {}

void TFMain::SaveDuplicateList(const std::string&) {}

}  // namespace velmora
