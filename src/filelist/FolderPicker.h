#pragma once

#include <QDialog>
#include <string>

class QComboBox;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace velmora {

// The folder picker FDirectory: the user picks the folder to scan. The drive
// selector offers the file-system roots (the root, the home folder, mounted
// volumes); the folder list shows the current folder's ancestors from the
// root down, then its subfolders, and a double-click enters a folder. The
// current folder, a byte string, is the picker's result.
class TFDirectory : public QDialog {
    Q_OBJECT
  public:
    explicit TFDirectory(QWidget* parent = nullptr);

    QComboBox* DriveComboBox = nullptr;
    QTreeWidget* DirectoryListBox = nullptr;
    QPushButton* BCancel = nullptr;
    QPushButton* BOK = nullptr;

    // Absolute, without a trailing "/" except the root "/".
    const std::string& Folder() const { return folder_; }
    // Moves to `folder`; raises velmora::Error when it is not an existing
    // folder, and then stays where it was.
    void SetFolder(const std::string& folder);

    // Shows the picker modally: QDialog::Accepted for OK, Rejected for Cancel.
    // Installed dialog hooks answer in its place (a folder request); their
    // answer is the folder to confirm, empty for the current one.
    int Execute();

    // Renews the drive selector's list of roots.
    void RefreshDrives();

    // The folder a row of DirectoryListBox stands for.
    static std::string ItemFolder(const QTreeWidgetItem* item);

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void ShowFolder();
    void SelectDriveOfFolder();
    void DriveChosen(int index);
    void EnterItem(QTreeWidgetItem* item);

    std::string folder_;
};

}  // namespace velmora
