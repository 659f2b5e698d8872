#include <QAction>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QFontInfo>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QtTest>

#include <memory>

#include "app/MainWindow.h"
#include "app/ShellServices.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/AtomicFile.h"
#include "util/Error.h"
#include "velmora_version.h"
#include "widgets/CloseItem.h"
#include "widgets/Dialogs.h"

using namespace velmora;

namespace {

QStringList Captions(const QList<QAction*>& actions) {
    QStringList captions;
    for (const QAction* action : actions)
        captions << (action->isSeparator() ? "-" : action->text());
    return captions;
}

}  // namespace

class MainWindowTest : public QObject {
    Q_OBJECT

  private:
    std::unique_ptr<test::TempDir> dir_;
    std::unique_ptr<TFMain> window_;
    std::unique_ptr<test::DialogAnswers> answers_;

    std::string Program() const { return dir_->File("velmora"); }

  private slots:
    void init() {
        dir_ = std::make_unique<test::TempDir>();
        answers_ = std::make_unique<test::DialogAnswers>();
        window_ = std::make_unique<TFMain>(Program());
    }

    void cleanup() {
        window_.reset();
        answers_.reset();
        dir_.reset();
    }

    void opensAtDesignSizeWithTitle() {
        QCOMPARE(window_->size(), QSize(542, 361));
        QCOMPARE(window_->windowTitle(), QString("Velmora"));
        QCOMPARE(window_->StatusBar->height(), 19);
        QVERIFY(window_->FileList->Items().Count() == 0);
        QVERIFY(!window_->FileList->Items().Sorted());
        QCOMPARE(window_->Settings.openFolder, dir_->Path());
        QCOMPARE(window_->Settings.sameColor, 20);
        QCOMPARE(window_->Settings.sameWindow, 4);
        QCOMPARE(window_->Settings.diffColorVol, 10);
    }

    void appliesStoredGeometry() {
        test::WriteFile(
            dir_->File("velmora.ini"),
            std::string("[Position]\nWidth=600\nHeight=400\n[Setting]\nSameWindow=0\n"));
        TFMain window(Program());
        QCOMPARE(window.size(), QSize(600, 400));
        QCOMPARE(window.Settings.sameWindow, 4);
    }

    void menuCaptionsInOrder() {
        QCOMPARE(Captions(window_->menuBar()->actions()),
                 QStringList({"ﾌｧｲﾙ(&F)", "編集(&E)", "実行(&R)", "設定(&S)", "ﾍﾙﾌﾟ(&H)"}));
        QCOMPARE(Captions(window_->MFile->actions()),
                 QStringList({"ﾌｫﾙﾀﾞ指定(&F)...", "開く(&O)...", "-", "保存(&S)",
                              "名前を付けて保存(&A)...", "-", "終了(&X)"}));
        QCOMPARE(Captions(window_->MEdit->actions()),
                 QStringList({"ﾘｽﾄ消去(&C)", "-", "画像属性を取得(&A)", "画像属性でｿｰﾄ(&S)"}));
        QCOMPARE(Captions(window_->MRun->actions()),
                 QStringList({"比較実行(&C)", "画像比較ｳｨﾝﾄﾞｳ(&V)...", "-", "削除実行(&D)"}));
        QCOMPARE(Captions(window_->MSetting->actions()),
                 QStringList({"判定設定（&D)...", "ﾌｫﾙﾀﾞ設定(&F)...", "-", "ｻｲｽﾞ変更でﾌｨｯﾄ(&S)",
                              "位置移動でﾌｨｯﾄ(&M)", "動作位置保存(&P)"}));
        QCOMPARE(Captions(window_->MHelp->actions()),
                 QStringList({"目次(&C)", "-", "ﾊﾞｰｼﾞｮﾝ情報(&A)"}));
        for (QMenu* menu :
             {window_->MFile, window_->MEdit, window_->MRun, window_->MSetting, window_->MHelp}) {
            for (const QAction* action : menu->actions()) QVERIFY(action->shortcut().isEmpty());
        }
    }

    void enabledStatesAtStart() {
        const std::vector<std::pair<QAction*, bool>> expected = {
            {window_->MFFolderOpen, true},
            {window_->MFOpen, true},
            {window_->MFSave, false},
            {window_->MFSaveAs, false},
            {window_->MFExit, true},
            {window_->MEClearList, true},
            {window_->MEGraphicsAttribute, false},
            {window_->MESortOfGraphAttribute, false},
            {window_->MRDiffCheck, false},
            {window_->MRViewWindow, false},
            {window_->MRDeleteFile, false},
            {window_->MSDIffSetting, true},
            {window_->F1, true},
            {window_->MSWindowAdjustSize, true},
            {window_->MSWindowAdjustMove, true},
            {window_->MSPosition, true},
            {window_->MHContents, true},
            {window_->MHAbout, true},
        };
        for (const auto& [action, enabled] : expected) {
            QVERIFY2(action->isEnabled() == enabled, qPrintable(action->text()));
        }
    }

    void fileMenuEnablesSaveWhenThereIsSomethingToSave() {
        emit window_->MFile->aboutToShow();
        QVERIFY(!window_->MFSave->isEnabled());
        QVERIFY(!window_->MFSaveAs->isEnabled());

        window_->DuplicateList.Add("/p/a.jpg,/p/b.jpg");
        emit window_->MFile->aboutToShow();
        QVERIFY(window_->MFSave->isEnabled());
        QVERIFY(window_->MFSaveAs->isEnabled());

        window_->DuplicateList.Clear();
        window_->FileList->Items().Add("/p/a.jpg");
        emit window_->MFile->aboutToShow();
        QVERIFY(window_->MFSave->isEnabled());

        window_->FileList->Items().Clear();
        emit window_->MFile->aboutToShow();
        QVERIFY(!window_->MFSaveAs->isEnabled());
    }

    void runMenuFollowsTheDuplicateList() {
        window_->MRDiffCheck->setEnabled(true);
        window_->DuplicateList.Add("/p/a.jpg,/p/b.jpg");
        emit window_->MRun->aboutToShow();
        QVERIFY(window_->MRViewWindow->isEnabled());
        QVERIFY(window_->MRDeleteFile->isEnabled());
        window_->DuplicateList.Clear();
        emit window_->MRun->aboutToShow();
        QVERIFY(!window_->MRViewWindow->isEnabled());
        QVERIFY(!window_->MRDeleteFile->isEnabled());
        QVERIFY(window_->MRDiffCheck->isEnabled());  // not touched by the Run menu
    }

    void enableCommandsLocksMenusAndCloseButKeepsHelp() {
        window_->show();
        window_->EnableCommands(false);
        for (QMenu* menu : {window_->MFile, window_->MEdit, window_->MRun, window_->MSetting}) {
            QVERIFY(!menu->menuAction()->isEnabled());
        }
        QVERIFY(window_->MHelp->menuAction()->isEnabled());
        QVERIFY(window_->MFFolderOpen->isEnabled());  // items inside keep their states
        QVERIFY(!IsCloseItemEnabled(window_.get()));
        window_->close();
        QVERIFY(window_->isVisible());
        QCloseEvent closeEvent;
        QCoreApplication::sendEvent(window_.get(), &closeEvent);
        QVERIFY(!closeEvent.isAccepted());
        QVERIFY(window_->isVisible());

        window_->EnableCommands(true);
        for (QMenu* menu : {window_->MFile, window_->MEdit, window_->MRun, window_->MSetting}) {
            QVERIFY(menu->menuAction()->isEnabled());
        }
        QVERIFY(window_->close());
    }

    void listFileNameSetsCaptionAndTitle() {
        window_->SetListFileName(dir_->File("pics.txt"));
        QCOMPARE(window_->windowTitle(), QString("pics.txt - Velmora"));
        QCOMPARE(ApplicationTitle(), QString("pics.txt - Velmora"));
        QCOMPARE(window_->ListFileName, dir_->File("pics.txt"));
        window_->MEClearListClick();
        QCOMPARE(window_->windowTitle(), QString("Velmora"));
        QCOMPARE(ApplicationTitle(), QString("Velmora"));
        QVERIFY(window_->ListFileName.empty());
    }

    void clearListKeepsTheAttributeCommand() {
        window_->MEGraphicsAttribute->setEnabled(true);
        window_->MESortOfGraphAttribute->setEnabled(true);
        window_->MRDiffCheck->setEnabled(true);
        window_->FileList->Items().SetSorted(true);
        window_->SetStatusText(1, "busy");
        window_->MEClearListClick();
        QVERIFY(window_->MEGraphicsAttribute->isEnabled());
        QVERIFY(!window_->MESortOfGraphAttribute->isEnabled());
        QVERIFY(!window_->MRDiffCheck->isEnabled());
        QVERIFY(!window_->MFSave->isEnabled());
        QVERIFY(!window_->FileList->Items().Sorted());
        QVERIFY(window_->StatusText(1).isEmpty());
    }

    void positionCommandCreatesTheSettingsFile() {
        window_->MSPosition->trigger();
        std::string content;
        QVERIFY(ReadWholeFile(dir_->File("velmora.ini"), &content));
        QVERIFY(content.find("[Position]\nTop=") == 0);
        QVERIFY(content.find("Width=542\nHeight=361\n") != std::string::npos);
        QVERIFY(content.find("[File]") == std::string::npos);
    }

    void helpOpensTheFirstCandidate() {
        std::vector<std::string> opened;
        SetDocumentOpenerForTesting([&](const std::string& path) {
            opened.push_back(path);
            return true;
        });
        window_->MHContents->trigger();
        QVERIFY(opened.empty());
        QVERIFY(!OpenHelpDocument(window_.get(), Program()));

        QVERIFY(QDir().mkdir(QString::fromStdString(dir_->File("velmora.html"))));
        test::WriteFile(dir_->File("velmora.txt"), std::string("help"));
        window_->MHContents->trigger();
        SetDocumentOpenerForTesting({});
        QCOMPARE(opened.size(), std::size_t(1));
        QCOMPARE(opened[0], dir_->File("velmora.txt"));
        QVERIFY(answers_->messages.empty());
    }

    void aboutIsAPlainMessageWithVersion() {
        window_->MHAbout->trigger();
        QCOMPARE(answers_->messages.size(), std::size_t(1));
        QVERIFY(answers_->messages[0].kind == MessageRequest::Kind::Plain);
        QCOMPARE(answers_->messages[0].title, QString("Velmora"));
        QVERIFY(answers_->messages[0].text.contains("Velmora"));
        QVERIFY(answers_->messages[0].text.contains(QString::fromUtf8(kVersion)));
    }

    void errorsOfACommandAreReported() {
        window_->RunCommand([] { throw Error("broken"); });
        QCOMPARE(answers_->messages.size(), std::size_t(1));
        QVERIFY(answers_->messages[0].kind == MessageRequest::Kind::Error);
        QCOMPARE(answers_->messages[0].text, QString("broken"));
    }

    void japaneseFontIsAvailable() {
        const QFontInfo info(window_->font());
        QVERIFY2(QFontDatabase::writingSystems(info.family()).contains(QFontDatabase::Japanese),
                 qPrintable(info.family()));
        QCOMPARE(window_->font().pixelSize(), 12);
    }
};

QTEST_MAIN(MainWindowTest)
#include "MainWindowTest.moc"
