#pragma once

#include <QDialog>
#include <QSpinBox>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/IniFile.h"
#include "settings/Settings.h"

class QCheckBox;
class QComboBox;
class QListWidget;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace velmora {

// An edit with its attached up-down control, drawn as one spin box. The
// position is the spin box's value: always a whole number within the range,
// and it never wraps around.
class UpDownEdit : public QSpinBox {
    Q_OBJECT
  public:
    UpDownEdit(int minimum, int maximum, QWidget* parent);
    // The attached edit.
    using QAbstractSpinBox::lineEdit;
};

// The settings dialog FDiffSetting: the judgement values on the page TSDiff,
// the first and the delete folder and the subfolder search on the page
// TSFolder, the keep rule and the protected folders on the page TSProtect.
// "OK" writes the values into the settings file; the main window
// takes them over only when the dialog closes with the result OK.
//
// The folder edits show the folders; the folders themselves are kept as the
// bytes they are, so a name that is not valid UTF-8 survives the dialog.
class TFDiffSetting : public QDialog {
    Q_OBJECT
  public:
    explicit TFDiffSetting(QWidget* parent = nullptr);

    // Fills the controls; a number outside its control's range is shown at the
    // nearest end of the range.
    void SetValues(const DiffSettingValues& values);
    // The controls' values: the up-down positions and the folder texts.
    DiffSettingValues Values() const;

    // The control that shows the setting of `key`, a row of the settings
    // table on one of the dialog's pages; nullptr for any other key.
    QWidget* ControlOf(std::string_view key) const;

    // The file "OK" writes to.
    void SetSettingsFile(const IniFile& file) { settingsFile_ = file; }

    // Shows the dialog modally and returns its result. `page` becomes the
    // visible page; "OK" has the focus.
    int RunModal(QWidget* page);

    // Tests act on the shown dialog through this instead of a modal loop: the
    // function runs while the dialog is visible, and a dialog it leaves open is
    // closed as by its close box. An empty function restores the modal loop.
    static void SetModalActionForTesting(std::function<void(TFDiffSetting&)> action);

    // Components, named as on the form.
    QTabWidget* PCSetting = nullptr;
    QWidget* TSDiff = nullptr;
    UpDownEdit* UDSameColor = nullptr;
    QLabel* Label1 = nullptr;
    UpDownEdit* UDOverColor = nullptr;
    QLabel* Label2 = nullptr;
    QWidget* TSFolder = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* EOpenFolder = nullptr;
    QPushButton* BOpenFilder = nullptr;
    QLabel* Label4 = nullptr;
    QLineEdit* EDeleteFolder = nullptr;
    QPushButton* BDeleteFolder = nullptr;
    // Check box "サブフォルダも検索する" beside Label3 on TSFolder: the
    // setting ScanSubfolders. It takes the free space to the right of the
    // label, so that none of the form's other controls moves.
    QCheckBox* CKScanSubfolders = nullptr;
    QCheckBox* CKFindScaledCopies = nullptr;
    // The page "保護設定", after the two above, which it leaves as they are:
    // the keep rule (KeepRule) in a drop-down list and the protected folders
    // (ProtectedFolders), added with "追加..." and taken out with "外す".
    QWidget* TSProtect = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* CBKeepRule = nullptr;
    QLabel* Label6 = nullptr;
    QListWidget* LBProtectedFolders = nullptr;
    QPushButton* BAddProtected = nullptr;
    QPushButton* BRemoveProtected = nullptr;
    // "除外した組を次の比較でも除外する": RememberExcluded, under the list.
    QCheckBox* CKRememberExcluded = nullptr;
    QWidget* Panel1 = nullptr;
    QPushButton* BCancel = nullptr;
    QPushButton* BOK = nullptr;

    // The edits attached to the up-down controls.
    QLineEdit* ESameColor() const { return UDSameColor->lineEdit(); }
    QLineEdit* EOverColor() const { return UDOverColor->lineEdit(); }

  public slots:
    void BOKClick();
    void BOpenFilderClick();
    void BDeleteFolderClick();
    void BAddProtectedClick();
    void BRemoveProtectedClick();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void EOpenFolderKeyPress(const QKeyEvent& key);
    void EDeleteFolderKeyPress(const QKeyEvent& key);

    // Runs the folder chooser titled `title` at `startFolder`; true with the
    // chosen folder's bytes in `folder` when the user confirmed.
    bool ChooseFolder(const QString& title, const std::string& startFolder, std::string* folder);
    void SetOpenFolderText(std::string folder);
    void SetDeleteFolderText(std::string folder);
    void SetProtectedFolders(std::vector<std::string> folders);
    void CenterOnScreen();

    IniFile settingsFile_{std::string()};
    std::string openFolder_;
    std::string deleteFolder_;
    std::vector<std::string> protectedFolders_;
    std::string lastChosenFolder_;
};

}  // namespace velmora
