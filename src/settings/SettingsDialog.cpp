/*
 * Builds the tabbed settings dialog in code, fills it from a DiffSettingValues and writes the
 * edited values to the settings file on OK. A caller sets the file with SetSettingsFile and the
 * values with SetValues before RunModal, then reads Values back. Numbers and switches live in
 * their controls; folders live as raw bytes in openFolder_, deleteFolder_ and protectedFolders_,
 * and the widgets show only a text form of them. The setters for these members change bytes and
 * display together, so the button and key handlers go through them. Key presses on the folder
 * edits, OK and Cancel pass through eventFilter first.
 */
#include "settings/SettingsDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>

#include <algorithm>
#include <exception>
#include <utility>

#include "settings/Settings.h"
#include "util/Paths.h"
#include "util/TextHelpers.h"
#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"
#include "widgets/UiFont.h"

namespace velmora {
namespace {

// One function shared by every dialog of the process. As a local static it is built on first use,
// so it does not depend on the order in which other statics are initialised.
std::function<void(TFDiffSetting&)>& ModalAction() {
    static std::function<void(TFDiffSetting&)> action;
    return action;
}

QLabel* AddLabel(QWidget* page, const char* name, const QString& text, int left, int top) {
    auto* label = new QLabel(text, page);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    label->move(left, top);
    label->adjustSize();  // the label sizes itself to its text
    return label;
}

// A push button inside a QDialog is auto-default from the start. Without the two calls below,
// Enter pressed in another control could trigger one of these buttons.
QPushButton* AddButton(QWidget* parent, const QString& caption, const QRect& bounds) {
    auto* button = new QPushButton(caption, parent);
    button->setGeometry(bounds);
    // Neither button is the dialog's default button.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

// Read-only, so typing cannot make the shown text differ from the stored bytes; the folder changes
// only through the setter that updates both.
QLineEdit* AddFolderEdit(QWidget* page, const QRect& bounds) {
    auto* edit = new QLineEdit(page);
    edit->setGeometry(bounds);
    edit->setReadOnly(true);
    return edit;
}

// Key_Return is the main Enter key, Key_Enter the one on the keypad.
bool IsEnterKey(const QKeyEvent& key) {
    return key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter;
}

// The character typed is code 8: the Backspace key, or Ctrl+H.
bool IsBackspace(const QKeyEvent& key) {
    // Ctrl+H arrives with the key code of H, so only its text, the control character 8, identifies
    // it.
    return key.key() == Qt::Key_Backspace || key.text() == QString(QChar(8));
}

// The up-down control of a setting, with the range the settings table gives it.
UpDownEdit* AddUpDown(QWidget* page, const char* key) {
    // `key` must name a row of the settings table: FindSettingRow gives nullptr for an unknown
    // key, and the result is used unchecked.
    const IntegerRange range = FindSettingRow(key)->editRange;
    auto* upDown = new UpDownEdit(range.minimum, range.maximum, page);
    return upDown;
}

}  // namespace

UpDownEdit::UpDownEdit(int minimum, int maximum, QWidget* parent) : QSpinBox(parent) {
    setRange(minimum, maximum);
    setWrapping(false);
}

TFDiffSetting::TFDiffSetting(QWidget* parent) : QDialog(parent) {
    setObjectName("FDiffSetting");
    setWindowTitle(QStringLiteral("設定"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Set before any child exists: the labels and check boxes measure themselves with adjustSize,
    // which needs the font they will be drawn in.
    setFont(parent != nullptr ? parent->font() : UiFont());
    // The tab control's 124 pixels and Panel1's 33 below it make up the height of 157.
    setFixedSize(326, 157);

    PCSetting = new QTabWidget(this);
    PCSetting->setObjectName("PCSetting");
    PCSetting->setGeometry(0, 0, 326, 124);

    TSDiff = new QWidget;
    TSDiff->setObjectName("TSDiff");
    // addTab makes the tab widget the page's parent, and so its owner. It comes before the page's
    // controls are created, so that they already have the dialog's font when they are measured.
    PCSetting->addTab(TSDiff, QStringLiteral("判定設定"));
    UDSameColor = AddUpDown(TSDiff, "SameColor");
    UDSameColor->setObjectName("UDSameColor");
    UDSameColor->setGeometry(8, 16, 57 + 15, 20);
    Label1 = AddLabel(TSDiff, "Label1", QStringLiteral("以下の色の違いは同一と見なす"), 88, 20);
    UDOverColor = AddUpDown(TSDiff, "DiffColorVol");
    UDOverColor->setObjectName("UDOverColor");
    UDOverColor->setGeometry(8, 48, 57 + 15, 20);
    Label2 = AddLabel(TSDiff, "Label2", QStringLiteral("より多くの違いは別画像とする"), 88, 52);
    CKFindScaledCopies = new QCheckBox(QStringLiteral("サイズ違い・回転したコピーも探す"), TSDiff);
    CKFindScaledCopies->setObjectName("CKFindScaledCopies");
    CKFindScaledCopies->adjustSize();
    CKFindScaledCopies->move(8, 78);

    TSFolder = new QWidget;
    TSFolder->setObjectName("TSFolder");
    PCSetting->addTab(TSFolder, QStringLiteral("ﾌｫﾙﾀﾞ設定"));
    Label3 = AddLabel(TSFolder, "Label3", QStringLiteral("最初に開くﾌｫﾙﾀﾞ"), 8, 8);
    EOpenFolder = AddFolderEdit(TSFolder, QRect(8, 24, 289, 20));
    EOpenFolder->setObjectName("EOpenFolder");
    BOpenFilder = AddButton(TSFolder, QStringLiteral("..."), QRect(296, 24, 17, 20));
    BOpenFilder->setObjectName("BOpenFilder");
    Label4 = AddLabel(TSFolder, "Label4", QStringLiteral("削除ﾌｫﾙﾀﾞ"), 8, 56);
    EDeleteFolder = AddFolderEdit(TSFolder, QRect(8, 72, 289, 20));
    EDeleteFolder->setObjectName("EDeleteFolder");
    BDeleteFolder = AddButton(TSFolder, QStringLiteral("..."), QRect(296, 72, 19, 20));
    BDeleteFolder->setObjectName("BDeleteFolder");
    CKScanSubfolders = new QCheckBox(QStringLiteral("サブフォルダも検索する"), TSFolder);
    CKScanSubfolders->setObjectName("CKScanSubfolders");
    // The width and height used in the move below are final only after this call.
    CKScanSubfolders->adjustSize();
    // Right-aligned with the browse buttons, on Label3's line, above EOpenFolder.
    CKScanSubfolders->move(315 - CKScanSubfolders->width(), 24 - 1 - CKScanSubfolders->height());

    TSProtect = new QWidget;
    TSProtect->setObjectName("TSProtect");
    PCSetting->addTab(TSProtect, QStringLiteral("保護設定"));
    Label5 = AddLabel(TSProtect, "Label5", QStringLiteral("残すﾌｧｲﾙ"), 8, 8);
    CBKeepRule = new QComboBox(TSProtect);
    CBKeepRule->setObjectName("CBKeepRule");
    // In the order of KeepRule's values.
    CBKeepRule->addItems({QStringLiteral("大きい方"), QStringLiteral("古い方 (更新日時)"),
                          QStringLiteral("新しい方 (更新日時)"), QStringLiteral("ﾊﾟｽの短い方")});
    CBKeepRule->setGeometry(88, 4, 160, 20);
    Label6 =
        AddLabel(TSProtect, "Label6", QStringLiteral("保護ﾌｫﾙﾀﾞ (中のﾌｧｲﾙは削除しない)"), 8, 30);
    LBProtectedFolders = new QListWidget(TSProtect);
    LBProtectedFolders->setObjectName("LBProtectedFolders");
    // The list ends at 44 + 30 = 74, just above CKRememberExcluded at 78.
    LBProtectedFolders->setGeometry(8, 44, 240, 30);
    LBProtectedFolders->setUniformItemSizes(true);
    BAddProtected = AddButton(TSProtect, QStringLiteral("追加..."), QRect(254, 44, 60, 22));
    BAddProtected->setObjectName("BAddProtected");
    BRemoveProtected = AddButton(TSProtect, QStringLiteral("外す"), QRect(254, 70, 60, 22));
    BRemoveProtected->setObjectName("BRemoveProtected");
    CKRememberExcluded =
        new QCheckBox(QStringLiteral("除外した組を次の比較でも除外する"), TSProtect);
    CKRememberExcluded->setObjectName("CKRememberExcluded");
    CKRememberExcluded->adjustSize();
    CKRememberExcluded->move(8, 78);

    Panel1 = new QWidget(this);
    Panel1->setObjectName("Panel1");
    Panel1->setGeometry(0, 124, 326, 33);
    BCancel = AddButton(Panel1, QStringLiteral("ｷｬﾝｾﾙ"), QRect(248, 4, 75, 25));
    BCancel->setObjectName("BCancel");
    BOK = AddButton(Panel1, QStringLiteral("OK"), QRect(168, 4, 75, 25));
    BOK->setObjectName("BOK");

    // Each call puts its second widget directly after its first, so the chain has to be built from
    // front to back. It crosses all three pages; controls on a hidden page are skipped while
    // tabbing.
    QWidget::setTabOrder(PCSetting, UDSameColor);
    QWidget::setTabOrder(UDSameColor, UDOverColor);
    QWidget::setTabOrder(UDOverColor, CKFindScaledCopies);
    QWidget::setTabOrder(CKFindScaledCopies, EOpenFolder);
    QWidget::setTabOrder(EOpenFolder, BOpenFilder);
    QWidget::setTabOrder(BOpenFilder, EDeleteFolder);
    QWidget::setTabOrder(EDeleteFolder, BDeleteFolder);
    QWidget::setTabOrder(BDeleteFolder, CKScanSubfolders);
    QWidget::setTabOrder(CKScanSubfolders, CBKeepRule);
    QWidget::setTabOrder(CBKeepRule, LBProtectedFolders);
    QWidget::setTabOrder(LBProtectedFolders, BAddProtected);
    QWidget::setTabOrder(BAddProtected, BRemoveProtected);
    QWidget::setTabOrder(BRemoveProtected, CKRememberExcluded);
    QWidget::setTabOrder(CKRememberExcluded, BCancel);
    QWidget::setTabOrder(BCancel, BOK);

    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (QObject* watched :
         {static_cast<QObject*>(EOpenFolder), static_cast<QObject*>(EDeleteFolder),
          static_cast<QObject*>(BOK), static_cast<QObject*>(BCancel)}) {
        watched->installEventFilter(this);
    }
    connect(BOK, &QPushButton::clicked, this, &TFDiffSetting::BOKClick);
    connect(BCancel, &QPushButton::clicked, this, &TFDiffSetting::reject);
    connect(BOpenFilder, &QPushButton::clicked, this, &TFDiffSetting::BOpenFilderClick);
    connect(BDeleteFolder, &QPushButton::clicked, this, &TFDiffSetting::BDeleteFolderClick);
    connect(BAddProtected, &QPushButton::clicked, this, &TFDiffSetting::BAddProtectedClick);
    connect(BRemoveProtected, &QPushButton::clicked, this, &TFDiffSetting::BRemoveProtectedClick);
}

// The function stays set for every later dialog until it is replaced or emptied.
void TFDiffSetting::SetModalActionForTesting(std::function<void(TFDiffSetting&)> action) {
    ModalAction() = std::move(action);
}

void TFDiffSetting::SetValues(const DiffSettingValues& values) {
    // Setting a position also shows the number in the attached edit; a value
    // beyond the range lands on its nearest end.
    UDSameColor->setValue(values.sameColor);
    UDOverColor->setValue(values.diffColorVol);
    SetOpenFolderText(values.openFolder);
    SetDeleteFolderText(values.deleteFolder);
    CKScanSubfolders->setChecked(values.scanSubfolders);
    CKFindScaledCopies->setChecked(values.findScaledCopies);
    CKRememberExcluded->setChecked(values.rememberExcluded);
    // The list index is the KeepRule value itself. KeepRuleOf turns an unknown number into
    // kLarger, so a stored 7 selects entry 0 and Values then returns 0.
    CBKeepRule->setCurrentIndex(static_cast<int>(KeepRuleOf(values.keepRule)));
    SetProtectedFolders(values.protectedFolders);
}

// The initialisers follow the member order of DiffSettingValues. The two folders share a type, as
// do the switches, so a swapped pair would still compile. Folders come from the members rather
// than the edits, whose text may not convert back to the same bytes.
DiffSettingValues TFDiffSetting::Values() const {
    return {UDSameColor->value(),
            UDOverColor->value(),
            openFolder_,
            deleteFolder_,
            CKScanSubfolders->isChecked(),
            CBKeepRule->currentIndex(),
            protectedFolders_,
            CKFindScaledCopies->isChecked(),
            CKRememberExcluded->isChecked()};
}

QWidget* TFDiffSetting::ControlOf(std::string_view key) const {
    const std::pair<const char*, QWidget*> controls[] = {
        {"SameColor", UDSameColor},
        {"DiffColorVol", UDOverColor},
        {"OpenDirectory", EOpenFolder},
        {"DeleteFolder", EDeleteFolder},
        {"ScanSubfolders", CKScanSubfolders},
        {"KeepRule", CBKeepRule},
        {"ProtectedFolders", LBProtectedFolders},
        {"FindScaledCopies", CKFindScaledCopies},
        {"RememberExcluded", CKRememberExcluded},
    };
    for (const auto& [name, control] : controls) {
        // Comparing table rows instead of names inherits the table's case-insensitive match:
        // "samecolor" finds UDSameColor too.
        if (FindSettingRow(name) == FindSettingRow(key)) return control;
    }
    return nullptr;
}

int TFDiffSetting::RunModal(QWidget* page) {
    PCSetting->setCurrentWidget(page);
    BOK->setFocus();
    CenterOnScreen();
    if (!ModalAction()) return exec();
    // exec() resets the result itself, but show() does not; without this line a second run could
    // return the previous run's result.
    setResult(Rejected);
    show();
    ModalAction()(*this);
    // If the action pressed OK, accept() has already hidden the dialog and the Accepted result
    // stands.
    if (isVisible()) reject();
    return result();
}

void TFDiffSetting::CenterOnScreen() {
    const QScreen* screen = parentWidget() != nullptr ? parentWidget()->screen() : this->screen();
    if (screen == nullptr) screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) return;
    // The screen's own origin is added so that the dialog lands on the right monitor. On a 1920 x
    // 1080 screen at 0,0 it goes to (1920 - 326) / 2 = 797 and (1080 - 157) / 2 = 461.
    const QRect area = screen->geometry();
    move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}

void TFDiffSetting::BOKClick() {
    const DiffSettingValues values = Values();
    try {
        StoreDialogSettings(settingsFile_, values);
    } catch (const std::exception& error) {
        // The file keeps its old content. The values still become the running
        // settings: the user confirmed them, and an unwritable file would
        // otherwise leave no way to change them for this run.
        ShowErrorReport(this, error);
    }
    accept();
}

bool TFDiffSetting::ChooseFolder(const QString& title, const std::string& startFolder,
                                 std::string* folder) {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Kind::Folder;
    request.title = title;
    // With no folder set yet, the chooser starts where the last confirmed choice was made,
    // whichever of the three folder buttons made it.
    request.startFolder = FileNameText(startFolder.empty() ? lastChosenFolder_ : startFolder);
    const std::optional<QString> chosen = RunFileDialog(this, request);
    if (!chosen.has_value() || chosen->isEmpty()) return false;
    std::string bytes = FileNameBytes(*chosen);
    // Refused before anything is stored, so `folder` and lastChosenFolder_ keep their values, as
    // they do on a cancel.
    if (HoldsLineBreak(bytes)) {
        ShowWarning(this, QStringLiteral("改行を含むﾌｫﾙﾀﾞ名は設定できません。\n%1").arg(*chosen));
        return false;
    }
    // Copied first, because the next line moves the bytes away.
    lastChosenFolder_ = bytes;
    *folder = std::move(bytes);
    return true;
}

void TFDiffSetting::BOpenFilderClick() {
    std::string folder;
    if (!ChooseFolder(QStringLiteral("最初に開くﾌｫﾙﾀﾞ"), openFolder_, &folder)) return;
    SetOpenFolderText(WithoutTrailingSeparator(folder));
}

void TFDiffSetting::BDeleteFolderClick() {
    std::string folder;
    if (!ChooseFolder(QStringLiteral("削除ﾌｫﾙﾀﾞ"), WithoutTrailingSeparator(deleteFolder_),
                      &folder)) {
        return;
    }
    // The delete run appends file names directly, so the folder ends in exactly one "/".
    SetDeleteFolderText(WithTrailingSeparator(WithoutTrailingSeparator(folder)));
}

void TFDiffSetting::BAddProtectedClick() {
    std::string folder;
    // The empty start folder makes ChooseFolder begin at the last chosen one.
    if (!ChooseFolder(QStringLiteral("保護ﾌｫﾙﾀﾞ"), std::string(), &folder)) return;
    // Dropped before the search, so that "/a/b/" and "/a/b" count as the same folder. The
    // comparison is otherwise byte for byte, and a duplicate leaves the list and its selection
    // alone.
    folder = WithoutTrailingSeparator(folder);
    if (std::find(protectedFolders_.begin(), protectedFolders_.end(), folder) !=
        protectedFolders_.end()) {
        return;
    }
    std::vector<std::string> folders = protectedFolders_;
    folders.push_back(std::move(folder));
    SetProtectedFolders(std::move(folders));
    LBProtectedFolders->setCurrentRow(LBProtectedFolders->count() - 1);
}

void TFDiffSetting::BRemoveProtectedClick() {
    const int row = LBProtectedFolders->currentRow();
    // currentRow() is -1 when nothing is selected. Rows and vector positions match because
    // SetProtectedFolders rebuilds the list in vector order.
    if (row < 0 || row >= static_cast<int>(protectedFolders_.size())) return;
    std::vector<std::string> folders = protectedFolders_;
    folders.erase(folders.begin() + row);
    SetProtectedFolders(std::move(folders));
    // Selects the entry that moved up, or the new last one: removing row 2 of 3 gives min(2, 1) =
    // 1. Once the list is empty this gives -1, no selection.
    LBProtectedFolders->setCurrentRow(std::min(row, LBProtectedFolders->count() - 1));
}

void TFDiffSetting::SetProtectedFolders(std::vector<std::string> folders) {
    protectedFolders_ = std::move(folders);
    // Clearing also loses the current row, so callers select one after this method returns.
    LBProtectedFolders->clear();
    for (const std::string& folder : protectedFolders_) {
        LBProtectedFolders->addItem(FileNameText(folder));
    }
}

void TFDiffSetting::SetOpenFolderText(std::string folder) {
    openFolder_ = std::move(folder);
    EOpenFolder->setText(FileNameText(openFolder_));
}

// Stores the folder as given and adds no final "/"; BDeleteFolderClick does that before calling.
void TFDiffSetting::SetDeleteFolderText(std::string folder) {
    deleteFolder_ = std::move(folder);
    EDeleteFolder->setText(FileNameText(deleteFolder_));
}

// Backspace empties the whole path rather than one character, which is how the user unsets a
// folder in a read-only edit.
void TFDiffSetting::EOpenFolderKeyPress(const QKeyEvent& key) {
    if (IsBackspace(key)) SetOpenFolderText(std::string());
}

void TFDiffSetting::EDeleteFolderKeyPress(const QKeyEvent& key) {
    if (IsBackspace(key)) SetDeleteFolderText(std::string());
}

bool TFDiffSetting::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        // The key goes on to the read-only edit, which ignores it.
        if (watched == EOpenFolder) EOpenFolderKeyPress(key);
        if (watched == EDeleteFolder) EDeleteFolderKeyPress(key);
        // Enter presses the button that has the focus, as Space does; there is
        // no default button that Enter would press from elsewhere.
        auto* button = qobject_cast<QPushButton*>(watched);
        // For the folder edits the cast gives nullptr, which matches neither button. Returning
        // true ends the key press here, so it does not travel on to the dialog.
        if ((button == BOK || button == BCancel) && IsEnterKey(key)) {
            button->click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// QDialog's own handler would turn Escape into reject(), so it sees only the keys that
// SwallowEscape does not take.
void TFDiffSetting::keyPressEvent(QKeyEvent* event) {
    // No button is the cancel button: Escape leaves the dialog open. The close
    // box still cancels.
    if (!SwallowEscape(event)) QDialog::keyPressEvent(event);
}

}  // namespace velmora
