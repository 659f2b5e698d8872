/*
 * Builds the main window and keeps its menus, status bar and caption in step with the work. A menu
 * command goes through RunCommand, which runs the handler, catches standard exceptions and then
 * applies commandStates_ to the menus, so a handler may simply record a state change. A long run
 * calls BeginRun, then ShowRunProgress as it advances, BeginRunStage when a new total starts, and
 * EndRun; runProgress_ holds a value only in between. The stop button and Escape both make their
 * request to runStop_, which the next BeginRun resets.
 */
#include "app/MainWindow.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>

#include <algorithm>
#include <exception>

#include "app/ShellServices.h"
#include "delete/FileOperationDialogs.h"
#include "settings/Settings.h"
#include "util/Paths.h"
#include "velmora_version.h"
#include "widgets/CloseItem.h"
#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"
#include "widgets/UiFont.h"

namespace velmora {
namespace {

const QString kApplicationTitle = QStringLiteral("Velmora");

// The bar counts the run's own steps up to this many; a larger run is scaled
// to it, which is still finer than the bar's pixels.
constexpr std::uint64_t kMaxRunBarSteps = 1'000'000;

}  // namespace

// The order of steps matters. settingsFile_ is built from programPath_, so it must be declared
// after it in the class. ReadDeleteJournal refreshes the menu actions, so it can run only once
// CreateMenus has made them.
TFMain::TFMain(std::string programPath, QWidget* parent)
    : QMainWindow(parent),
      programPath_(std::move(programPath)),
      settingsFile_(SettingsFilePath(programPath_)) {
    setObjectName("FMain");
    setWindowTitle(kApplicationTitle);
    setFont(UiFont());
    resize(542, 361);

    CreateMenus();

    FileList = new FileListBox(&Work.FileList, this);
    FileList->setObjectName("FileList");
    setCentralWidget(FileList);

    StatusBar = new QStatusBar(this);
    StatusBar->setObjectName("StatusBar");
    StatusBar->setFixedHeight(19);
    StatusBar->setSizeGripEnabled(true);
    for (int panel = 0; panel < 2; ++panel) {
        statusPanels_[panel] = new QLabel(StatusBar);
        statusPanels_[panel]->setFrameShape(QFrame::Panel);
        statusPanels_[panel]->setFrameShadow(QFrame::Sunken);
        // Plain text keeps a folder name with angle brackets in it from being read as markup.
        statusPanels_[panel]->setTextFormat(Qt::PlainText);
    }
    statusPanels_[0]->setFixedWidth(100);
    statusPanels_[1]->setMinimumWidth(50);
    StatusBar->addWidget(statusPanels_[0]);
    StatusBar->addWidget(statusPanels_[1], 1);

    RunProgressBar = new QProgressBar(StatusBar);
    RunProgressBar->setObjectName("RunProgressBar");
    RunProgressBar->setFixedWidth(120);
    RunProgressBar->setMaximumHeight(15);
    TimeLeftLabel = new QLabel(StatusBar);
    TimeLeftLabel->setObjectName("TimeLeftLabel");
    TimeLeftLabel->setTextFormat(Qt::PlainText);
    TimeLeftLabel->setMinimumWidth(100);
    BStop = new QPushButton(QStringLiteral("中止"), StatusBar);
    BStop->setObjectName("BStop");
    // Without a focus policy of its own the button would take the keyboard focus from the list
    // when clicked.
    BStop->setFocusPolicy(Qt::NoFocus);
    BStop->setMaximumHeight(17);
    connect(BStop, &QPushButton::clicked, this, [this] { runStop_.Request(); });
    for (QWidget* widget : std::initializer_list<QWidget*>{RunProgressBar, TimeLeftLabel, BStop}) {
        StatusBar->addWidget(widget);
        widget->hide();
    }
    stopShortcut_ = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape is live only between BeginRun and EndRun; outside a run the shortcut does not take
    // the key.
    stopShortcut_->setEnabled(false);
    connect(stopShortcut_, &QShortcut::activated, this, [this] { runStop_.Request(); });
    setStatusBar(StatusBar);

    FileOperation.Title = "同一ﾌｧｲﾙの削除";
    FileOperation.SetDialogs(std::make_unique<FileOperationDialogs>(this));

    FormCreate();
    ReadDeleteJournal();
}

TFMain::~TFMain() {
    FormDestroy();
}

void TFMain::SetWindows(TFDirectory* directory, TFDiffSetting* diffSetting,
                        TFViewGraph* viewGraph) {
    directory_ = directory;
    diffSetting_ = diffSetting;
    viewGraph_ = viewGraph;
}

QAction* TFMain::Action(MenuCommand command) const {
    return actions_[static_cast<std::size_t>(command)];
}

QMenu* TFMain::Menu(TopMenu menu) const {
    return menus_[static_cast<std::size_t>(menu)];
}

QMenu* TFMain::AddMenu(TopMenu menu, const QString& caption) {
    QMenu* added = menuBar()->addMenu(caption);
    menus_[static_cast<std::size_t>(menu)] = added;
    return added;
}

// The menu must have been added with AddMenu first, since its pointer is used at once. The handler
// is wrapped in RunCommand so that its exceptions are reported there and do not escape into Qt's
// event loop.
void TFMain::AddCommand(TopMenu menu, MenuCommand command, const QString& caption,
                        void (TFMain::*handler)()) {
    QAction* action = Menu(menu)->addAction(caption);
    connect(action, &QAction::triggered, this,
            [this, handler] { RunCommand([this, handler] { (this->*handler)(); }); });
    actions_[static_cast<std::size_t>(command)] = action;
}

void TFMain::CreateMenus() {
    menuBar()->setNativeMenuBar(false);
    using enum MenuCommand;

    AddMenu(TopMenu::MFile, QStringLiteral("ﾌｧｲﾙ(&F)"));
    AddCommand(TopMenu::MFile, MFFolderOpen, QStringLiteral("ﾌｫﾙﾀﾞ指定(&F)..."),
               &TFMain::MFFolderOpenClick);
    AddCommand(TopMenu::MFile, MFOpen, QStringLiteral("開く(&O)..."), &TFMain::MFOpenClick);
    Menu(TopMenu::MFile)->addSeparator();  // N1
    AddCommand(TopMenu::MFile, MFSave, QStringLiteral("保存(&S)"), &TFMain::MFSaveClick);
    AddCommand(TopMenu::MFile, MFSaveAs, QStringLiteral("名前を付けて保存(&A)..."),
               &TFMain::MFSaveAsClick);
    Menu(TopMenu::MFile)->addSeparator();  // N2
    AddCommand(TopMenu::MFile, MFExit, QStringLiteral("終了(&X)"), &TFMain::MFExitClick);

    AddMenu(TopMenu::MEdit, QStringLiteral("編集(&E)"));
    AddCommand(TopMenu::MEdit, MEClearList, QStringLiteral("ﾘｽﾄ消去(&C)"),
               &TFMain::MEClearListClick);
    Menu(TopMenu::MEdit)->addSeparator();  // N4
    AddCommand(TopMenu::MEdit, MEGraphicsAttribute, QStringLiteral("画像属性を取得(&A)"),
               &TFMain::MEGraphicsAttributeClick);
    AddCommand(TopMenu::MEdit, MESortOfGraphAttribute, QStringLiteral("画像属性でｿｰﾄ(&S)"),
               &TFMain::MESortOfGraphAttributeClick);

    AddMenu(TopMenu::MRun, QStringLiteral("実行(&R)"));
    AddCommand(TopMenu::MRun, MRDiffCheck, QStringLiteral("比較実行(&C)"),
               &TFMain::MRDiffCheckClick);
    AddCommand(TopMenu::MRun, MRViewWindow, QStringLiteral("画像比較ｳｨﾝﾄﾞｳ(&V)..."),
               &TFMain::MRViewWindowClick);
    AddCommand(TopMenu::MRun, MRPairOverview, QStringLiteral("一覧表示(&L)..."),
               &TFMain::MRPairOverviewClick);
    Menu(TopMenu::MRun)->addSeparator();  // N6
    AddCommand(TopMenu::MRun, MRDeleteFile, QStringLiteral("削除実行(&D)"),
               &TFMain::MRDeleteFileClick);
    AddCommand(TopMenu::MRun, MRUndoDelete, QStringLiteral("削除を元に戻す(&U)"),
               &TFMain::MRUndoDeleteClick);

    AddMenu(TopMenu::MSetting, QStringLiteral("設定(&S)"));
    AddCommand(TopMenu::MSetting, MSDIffSetting, QStringLiteral("判定設定（&D)..."),
               &TFMain::MSDIffSettingClick);
    AddCommand(TopMenu::MSetting, F1, QStringLiteral("ﾌｫﾙﾀﾞ設定(&F)..."), &TFMain::F1Click);
    Menu(TopMenu::MSetting)->addSeparator();  // N5
    AddCommand(TopMenu::MSetting, MSWindowAdjustSize, QStringLiteral("ｻｲｽﾞ変更でﾌｨｯﾄ(&S)"),
               &TFMain::MSWindowAdjustSizeClick);
    AddCommand(TopMenu::MSetting, MSWindowAdjustMove, QStringLiteral("位置移動でﾌｨｯﾄ(&M)"),
               &TFMain::MSWindowAdjustMoveClick);
    AddCommand(TopMenu::MSetting, MSPosition, QStringLiteral("動作位置保存(&P)"),
               &TFMain::MSPositionClick);

    AddMenu(TopMenu::MHelp, QStringLiteral("ﾍﾙﾌﾟ(&H)"));
    AddCommand(TopMenu::MHelp, MHContents, QStringLiteral("目次(&C)"), &TFMain::MHContentsClick);
    Menu(TopMenu::MHelp)->addSeparator();  // N3
    AddCommand(TopMenu::MHelp, MHAbout, QStringLiteral("ﾊﾞｰｼﾞｮﾝ情報(&A)"), &TFMain::MHAboutClick);

    // This reaches through every entry of actions_, so a new MenuCommand needs its AddCommand call
    // above this point, or a null action is used here.
    UpdateMenuActionState();

    // The File and Run handlers run as their menus open, before they show.
    connect(Menu(TopMenu::MFile), &QMenu::aboutToShow, this, &TFMain::MFileClick);
    connect(Menu(TopMenu::MRun), &QMenu::aboutToShow, this, &TFMain::MRunClick);
}

// Two levels are applied: each action follows its own state, and the top menus and the window's
// close item follow the lock. The help menu is missing from the list below, so its title is not
// greyed while the commands are locked.
void TFMain::UpdateMenuActionState() {
    for (std::size_t i = 0; i < kMenuCommandCount; ++i) {
        actions_[i]->setEnabled(commandStates_.Enabled(static_cast<MenuCommand>(i)));
    }
    const bool unlocked = !commandStates_.Locked();
    for (TopMenu menu : {TopMenu::MFile, TopMenu::MEdit, TopMenu::MRun, TopMenu::MSetting}) {
        Menu(menu)->menuAction()->setEnabled(unlocked);
    }
    EnableCloseItem(this, unlocked);
}

void TFMain::SetCommandEnabledForTesting(MenuCommand command, bool enabled) {
    commandStates_.Set(command, enabled);
    UpdateMenuActionState();
}

void TFMain::FormCreate() {
    // The window's present geometry goes in as the starting value, so whatever ReadSettings does
    // not replace leaves the window where it is.
    WindowBounds bounds{y(), x(), width(), height()};
    // A settings file that is not a regular file, or too large, reads as the
    // defaults and is never written over; the user learns why once.
    if (const std::optional<IniReadProblem> problem =
            ReadSettings(settingsFile_, programPath_, &bounds, &Settings)) {
        ShowWarning(this, ShownText(IniReadProblemText(*problem, settingsFile_.Path())));
    }
    move(bounds.left, bounds.top);
    resize(bounds.width, bounds.height);
    DuplicateList.Clear();
}

void TFMain::FormDestroy() {
    DuplicateList.Clear();
}

// The repaint shows the change at once. LockCommands leaves the painting to the next round of
// messages, which ScanFolder relies on to save a repaint in a subfolder walk.
void TFMain::EnableCommands(bool enabled) {
    LockCommands(!enabled);
    repaint();
}

void TFMain::LockCommands(bool locked) {
    commandStates_.SetLocked(locked);
    UpdateMenuActionState();
}

// An empty name means the work belongs to no file and brings back the bare title; a list saved as
// list.txt shows "list.txt - Velmora".
void TFMain::SetListFileName(const std::string& name) {
    Work.ListFileName = name;
    const QString caption =
        name.empty() ? kApplicationTitle
                     : ShownText(FileNamePart(name)) + QStringLiteral(" - ") + kApplicationTitle;
    setWindowTitle(caption);
    SetApplicationTitle(caption);
}

// The panel must be 0 (the file count) or 1 (the current activity); the index is not checked.
void TFMain::SetStatusText(int panel, const QString& text) {
    statusPanels_[panel]->setText(text);
}

QString TFMain::StatusText(int panel) const {
    return statusPanels_[panel]->text();
}

// Paints immediately instead of at the next round of messages, so a text set just before blocking
// work, such as a delete run, is seen while it lasts.
void TFMain::RepaintStatusBar() {
    StatusBar->repaint();
}

// Clicks, keys and timers are handled inside this call, so other handlers can run before it
// returns. A caller in the middle of long work should lock the commands first, as the subfolder
// walk does.
void TFMain::HandlePendingMessages() {
    QCoreApplication::processEvents();
}

// Clears any stop request left from an earlier run before the stop controls become usable. The
// total is held between 1 and kMaxRunBarSteps: 5,000,000 steps give a bar of 1,000,000, and 0
// gives a bar of 1, because Qt shows a range of 0 to 0 as a busy indicator.
void TFMain::BeginRun(std::uint64_t total) {
    runStop_.Reset();
    runProgress_.emplace(total);
    RunProgressBar->setRange(
        0, static_cast<int>(std::clamp<std::uint64_t>(total, 1, kMaxRunBarSteps)));
    RunProgressBar->setValue(0);
    TimeLeftLabel->setText(ShownText(TimeLeftText(std::nullopt)));
    for (QWidget* widget : std::initializer_list<QWidget*>{RunProgressBar, TimeLeftLabel, BStop}) {
        widget->show();
    }
    stopShortcut_->setEnabled(true);
}

// Starts the count and the time estimate afresh within the same run. runStop_ is deliberately not
// reset here, so a stop requested in the previous stage still holds. Outside a run it does
// nothing.
void TFMain::BeginRunStage(std::uint64_t total) {
    if (!runProgress_) return;
    runProgress_.emplace(total);
    RunProgressBar->setRange(
        0, static_cast<int>(std::clamp<std::uint64_t>(total, 1, kMaxRunBarSteps)));
    RunProgressBar->setValue(0);
    TimeLeftLabel->setText(ShownText(TimeLeftText(std::nullopt)));
}

// A call outside a run is ignored. `done` counts steps for the bar; `workDone` and `workTotal` are
// passed on only when the total is above 0, so a caller without such a measure passes 0.
void TFMain::ShowRunProgress(std::uint64_t done, std::uint64_t workDone, std::uint64_t workTotal) {
    if (!runProgress_) return;
    runProgress_->SetDone(done);
    if (workTotal > 0) runProgress_->SetWork(workDone, workTotal);
    // The progress is asked for on the bar's own scale, which is smaller than the run's total once
    // that exceeds kMaxRunBarSteps.
    RunProgressBar->setValue(static_cast<int>(
        runProgress_->Scaled(static_cast<std::uint32_t>(RunProgressBar->maximum()))));
    const QString left = ShownText(TimeLeftText(runProgress_->TimeLeft(RunProgress::Clock::now())));
    if (left != TimeLeftLabel->text()) TimeLeftLabel->setText(left);
}

// Emptying runProgress_ turns later progress calls into no-ops. runStop_ is left alone, so whether
// the run was stopped can still be asked after this.
void TFMain::EndRun(bool completed) {
    if (completed) RunProgressBar->setValue(RunProgressBar->maximum());
    stopShortcut_->setEnabled(false);
    for (QWidget* widget : std::initializer_list<QWidget*>{RunProgressBar, TimeLeftLabel, BStop}) {
        widget->hide();
    }
    runProgress_.reset();
}

void TFMain::ShowCacheWarning(const std::string& warning) {
    if (!warning.empty()) ShowWarning(this, ShownText(warning));
}

// The menus are refreshed on both paths, since a handler may have changed commandStates_ before it
// failed; MEClearListClick, for one, records its change and leaves the refresh to this. On failure
// the refresh comes before the report, so the menus are right while it is shown. Only exceptions
// derived from std::exception are caught.
void TFMain::RunCommand(const std::function<void()>& command) {
    try {
        command();
    } catch (const std::exception& error) {
        UpdateMenuActionState();
        ShowErrorReport(this, error);
        return;
    }
    UpdateMenuActionState();
}

void TFMain::MFileClick() {
    commandStates_.FileMenuOpened(Work);
    UpdateMenuActionState();
}

// No refresh is needed here because ReadDeleteJournal ends with one. Reading the journal at each
// opening keeps the undo command true to what is on disk.
void TFMain::MRunClick() {
    commandStates_.RunMenuOpened(Work);
    ReadDeleteJournal();
}

void TFMain::MFExitClick() {
    close();
}

void TFMain::MSPositionClick() {
    // The values stand in the same order as in FormCreate, top before left; swapping them in one
    // place only would restore the window to the wrong spot.
    StorePosition(settingsFile_, WindowBounds{y(), x(), width(), height()});
}

void TFMain::MHContentsClick() {
    OpenHelpDocument(this, programPath_);
}

void TFMain::MHAboutClick() {
    ShowPlainMessage(this, QStringLiteral("Velmora バージョン %1\n\n"
                                          "フォルダ内の重複した JPEG 画像を見つけて整理するツール\n"
                                          "Velmora 開発チーム")
                               .arg(QString::fromUtf8(kVersion)));
}

}  // namespace velmora
