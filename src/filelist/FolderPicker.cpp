/*
 * Lets the user walk the folder tree and keeps the current folder as a byte string in folder_.
 * Drive choices, double-clicks and Enter all lead to SetFolder, which checks the folder before
 * storing it and then rebuilds the rows through ShowFolder. Rows and drive entries carry their
 * path as raw bytes in item data, while their text is only for show. ShowFolder also selects the
 * matching drive, so the drive list must be filled before it can find one. Folders may vanish at
 * any time, so each showing renews both lists.
 */
#include "filelist/FolderPicker.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QStorageInfo>
#include <QTreeWidget>
#include <algorithm>

#include "filelist/FolderTree.h"
#include "util/Error.h"
#include "util/FileDir.h"
#include "util/Paths.h"
#include "util/UserFolders.h"
#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"

namespace velmora {
namespace {

constexpr int kFolderRole = Qt::UserRole;
constexpr int kItemHeight = 16;

std::string ToBytes(const QByteArray& bytes) {
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QByteArray ToByteArray(const std::string& bytes) {
    return QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// The home folder, or its nearest existing parent should it be missing.
std::string ExistingHomeFolder() {
    return NearestExistingFolder(HomeFolder(), "/");
}

// Whether `folder` is `root` or lies inside it.
bool LiesWithin(const std::string& folder, const std::string& root) {
    // The root needs its own case: it ends in "/" itself, so the separator test below would look
    // one character too far and refuse "/home".
    if (root == "/") return true;
    // A shared prefix is not enough: "/mnt/usb2" starts with "/mnt/usb", but its character 8 is
    // "2" and not "/", so it lies outside. "/mnt/usb/pics" passes, and so does "/mnt/usb" itself.
    return folder.compare(0, root.size(), root) == 0 &&
           (folder.size() == root.size() || folder[root.size()] == '/');
}

// Mounted volumes a user would pick pictures from: disks and network shares,
// not the system's memory, loop and boot file systems.
bool IsUserVolume(const QStorageInfo& volume) {
    // The root volume is left out because RefreshDrives adds "/" itself.
    if (!volume.isValid() || !volume.isReady() || volume.isRoot()) return false;
    const QString root = volume.rootPath();
    if (root == QLatin1String("/boot") || root.startsWith(QLatin1String("/boot/"))) return false;
    const QByteArray device = volume.device();
    const QByteArray type = volume.fileSystemType();
    // A volume on a device node is decided here. The rest, such as tmpfs or a network share, has
    // no such node and must match a type in the list below.
    if (device.startsWith("/dev/")) return !device.startsWith("/dev/loop");
    static const QByteArray kNetworkTypes[] = {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs"};
    return std::find(std::begin(kNetworkTypes), std::end(kNetworkTypes), type) !=
           std::end(kNetworkTypes);
}

// The folder tree list: its rows are indented by depth and carry no expand
// markers, since every row is always open.
class FolderTreeList : public QTreeWidget {
  public:
    using QTreeWidget::QTreeWidget;

  protected:
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override {}
};

}  // namespace

TFDirectory::TFDirectory(QWidget* parent) : QDialog(parent) {
    setObjectName("FDirectory");
    setWindowTitle(QStringLiteral("ﾌｫﾙﾀﾞ指定"));
    setFixedSize(181, 254);

    DriveComboBox = new QComboBox(this);
    DriveComboBox->setObjectName("DriveComboBox");
    DriveComboBox->setGeometry(0, 8, 177, 18);
    DriveComboBox->setEditable(false);

    DirectoryListBox = new FolderTreeList(this);
    DirectoryListBox->setObjectName("DirectoryListBox");
    DirectoryListBox->setGeometry(0, 32, 177, 185);
    DirectoryListBox->setHeaderHidden(true);
    DirectoryListBox->setColumnCount(1);
    DirectoryListBox->setRootIsDecorated(false);
    DirectoryListBox->setItemsExpandable(false);
    DirectoryListBox->setExpandsOnDoubleClick(false);
    DirectoryListBox->setUniformRowHeights(true);
    DirectoryListBox->setIndentation(10);
    DirectoryListBox->setIconSize(QSize(14, 14));
    DirectoryListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    // Lets eventFilter see the list's keys before the list does, so that Enter can open a folder.
    DirectoryListBox->installEventFilter(this);

    BCancel = new QPushButton(QStringLiteral("ｷｬﾝｾﾙ"), this);
    BCancel->setObjectName("BCancel");
    BCancel->setGeometry(96, 224, 75, 25);
    BOK = new QPushButton(QStringLiteral("OK"), this);
    BOK->setObjectName("BOK");
    BOK->setGeometry(8, 224, 75, 25);
    // Neither button is the default or the cancel button: Enter and Escape
    // press neither.
    for (QPushButton* button : {BCancel, BOK}) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }

    setTabOrder(DriveComboBox, DirectoryListBox);
    setTabOrder(DirectoryListBox, BCancel);
    setTabOrder(BCancel, BOK);

    connect(BOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(BCancel, &QPushButton::clicked, this, &QDialog::reject);
    // activated is sent for the user's choices only. SelectDriveOfFolder sets the index from code,
    // and a signal that also reported this would lead back into SetFolder and jump to the drive's
    // root.
    connect(DriveComboBox, &QComboBox::activated, this, &TFDirectory::DriveChosen);
    connect(DirectoryListBox, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* item) { EnterItem(item); });

    RefreshDrives();
    folder_ = ExistingHomeFolder();
    ShowFolder();
}

// The check comes before the assignment, so a failed call leaves both folder_ and the rows
// unchanged. DriveChosen and EnterItem rely on this when they catch the error.
void TFDirectory::SetFolder(const std::string& folder) {
    const std::string normal = NormalFolderPath(folder);
    if (!DirectoryExists(normal)) {
        throw Error("フォルダが見つかりません: " + folder);
    }
    folder_ = normal;
    ShowFolder();
}

int TFDirectory::Execute() {
    // With hooks installed no window is shown. No answer means cancel, an empty one confirms the
    // current folder, and a path goes through SetFolder, whose Error then reaches the caller.
    if (DialogHooks* hooks = InstalledDialogHooks()) {
        FileDialogRequest request;
        request.kind = FileDialogRequest::Kind::Folder;
        request.title = windowTitle();
        request.startFolder = FileNameText(folder_);
        const std::optional<QString> answer = hooks->FileName(request);
        if (!answer) return QDialog::Rejected;
        if (!answer->isEmpty()) SetFolder(FileNameBytes(*answer));
        return QDialog::Accepted;
    }
    return exec();
}

void TFDirectory::RefreshDrives() {
    // These two come first and without a label, whatever is mounted.
    const std::vector<std::string> roots{"/", ExistingHomeFolder()};
    std::vector<std::pair<std::string, QString>> volumes;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        if (!IsUserVolume(volume)) continue;
        volumes.emplace_back(FileNameBytes(volume.rootPath()), volume.name());
    }
    // Orders the volumes by path, so their order does not depend on the one the system reports.
    std::sort(volumes.begin(), volumes.end());

    DriveComboBox->clear();
    const auto addRoot = [this](const std::string& root, const QString& label) {
        // A root already present is skipped: a home folder that is also a mounted volume appears
        // once, in its earlier place.
        if (DriveComboBox->findData(ToByteArray(root)) >= 0) return;
        QString text = ShownText(root);
        if (!label.isEmpty() && label != text) text += QStringLiteral(" [") + label + ']';
        DriveComboBox->addItem(text, ToByteArray(root));
    };
    for (const std::string& root : roots) addRoot(root, QString());
    for (const auto& [root, label] : volumes) addRoot(root, label);
    // Clearing the box lost its selection, so it is worked out again from folder_.
    SelectDriveOfFolder();
}

std::string TFDirectory::ItemFolder(const QTreeWidgetItem* item) {
    return ToBytes(item->data(0, kFolderRole).toByteArray());
}

// Rebuilds the rows from folder_: a chain of ancestors, each the child of the one before, then the
// subfolders beneath the last. For "/home/a" that is "/", "home", "a" and then the content of "a".
// clear() deletes the old items, so no item pointer may be used after this call.
void TFDirectory::ShowFolder() {
    DirectoryListBox->clear();
    const QIcon openIcon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closedIcon = style()->standardIcon(QStyle::SP_DirClosedIcon);
    const auto makeItem = [](QTreeWidgetItem* item, const std::string& folder,
                             const std::string& name, const QIcon& icon) {
        item->setText(0, ShownText(name));
        item->setIcon(0, icon);
        item->setData(0, kFolderRole, ToByteArray(folder));
        // Gives each row the same height, which the list's uniform row heights take for granted.
        item->setSizeHint(0, QSize(0, kItemHeight));
        return item;
    };

    QTreeWidgetItem* current = nullptr;
    for (const std::string& folder : FolderAncestry(folder_)) {
        // The root has no name part to show, so it appears as "/".
        const std::string name = folder == "/" ? folder : std::string(FileNamePart(folder));
        current = makeItem(current == nullptr ? new QTreeWidgetItem(DirectoryListBox)
                                              : new QTreeWidgetItem(current),
                           folder, name, openIcon);
    }
    for (const std::string& name : SubfolderNames(folder_)) {
        makeItem(new QTreeWidgetItem(current), ChildFolderPath(folder_, name), name, closedIcon);
    }
    DirectoryListBox->expandAll();
    DirectoryListBox->setCurrentItem(current);
    DirectoryListBox->scrollToItem(current);
    SelectDriveOfFolder();
}

// Picks the longest root that contains folder_, since roots can lie inside one another. For
// "/home/a/pics", "/" matches with length 1 and "/home/a" with length 7, so the home entry wins.
void TFDirectory::SelectDriveOfFolder() {
    int best = -1;
    std::size_t bestLength = 0;
    for (int i = 0; i < DriveComboBox->count(); ++i) {
        const std::string root = ToBytes(DriveComboBox->itemData(i).toByteArray());
        if (LiesWithin(folder_, root) && (best < 0 || root.size() > bestLength)) {
            best = i;
            bestLength = root.size();
        }
    }
    DriveComboBox->setCurrentIndex(best);
}

void TFDirectory::DriveChosen(int index) {
    const std::string root = ToBytes(DriveComboBox->itemData(index).toByteArray());
    try {
        SetFolder(root);
    } catch (const Error& error) {
        ShowErrorReport(this, error);
        // The volume may be gone. Renewing the list drops it and moves the selection back to the
        // drive of the unchanged folder_.
        RefreshDrives();
    }
}

void TFDirectory::EnterItem(QTreeWidgetItem* item) {
    if (item == nullptr) return;
    try {
        // ItemFolder returns a copy of the path, which matters because a successful SetFolder
        // deletes `item` along with the other rows.
        SetFolder(ItemFolder(item));
    } catch (const Error& error) {
        // The folder went away since it was listed.
        ShowErrorReport(this, error);
        ShowFolder();
    }
}

void TFDirectory::keyPressEvent(QKeyEvent* event) {
    // QDialog would close on Escape; this picker closes only by its buttons.
    if (!SwallowEscape(event)) QDialog::keyPressEvent(event);
}

bool TFDirectory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == DirectoryListBox && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            EnterItem(DirectoryListBox->currentItem());
            // The key is used up here, so neither the list nor the dialog handles it again; other
            // keys take the usual route.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFDirectory::showEvent(QShowEvent* event) {
    RefreshDrives();
    // The folder may have gained or lost subfolders since the last showing.
    if (!DirectoryExists(folder_)) folder_ = NearestExistingFolder(folder_, ExistingHomeFolder());
    // Runs after folder_ has been corrected and selects the drive again, as RefreshDrives above
    // still worked with the old folder.
    ShowFolder();
    QDialog::showEvent(event);
}

}  // namespace velmora
