/*
 * Drives the folder picker dialog as a user would, with clicks and keys sent to its widgets, and
 * reads the result back through the picker's current folder and the rows of its tree. Helpers turn
 * the tree into a flat list of rows or find the row of a folder, comparing folder paths and not
 * the displayed text. Tests that need row positions or keyboard input show the window first and
 * wait until it is exposed. The home folder is replaced once before the tests, because the drive
 * selector offers it.
 */
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QtTest>
#include <filesystem>

#include "filelist/FolderPicker.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "util/Error.h"

namespace velmora {
namespace {

// Passes the length along, so bytes that are not valid UTF-8 reach the comparison unchanged.
QByteArray Bytes(const std::string& s) {
    return QByteArray(s.data(), qsizetype(s.size()));
}

// The rows of the folder list, top to bottom: the folder each stands for and
// its depth in the tree.
struct Row {
    std::string folder;
    int depth = 0;
    // Lets two whole vectors of rows be compared with ==.
    bool operator==(const Row&) const = default;
};

// The iterator visits a parent before its children, which is the order on screen. Depth is counted
// by climbing the parents: "/" has none and gets 0, "/tmp" gets 1.
std::vector<Row> Rows(const TFDirectory& picker) {
    std::vector<Row> rows;
    for (QTreeWidgetItemIterator it(picker.DirectoryListBox); *it != nullptr; ++it) {
        int depth = 0;
        for (const QTreeWidgetItem* up = (*it)->parent(); up != nullptr; up = up->parent()) ++depth;
        rows.push_back({TFDirectory::ItemFolder(*it), depth});
    }
    return rows;
}

// Gives nullptr when no row stands for the folder, which the tests also use to check that a row is
// there.
QTreeWidgetItem* RowFor(const TFDirectory& picker, const std::string& folder) {
    for (QTreeWidgetItemIterator it(picker.DirectoryListBox); *it != nullptr; ++it) {
        if (TFDirectory::ItemFolder(*it) == folder) return *it;
    }
    return nullptr;
}

// The row's rectangle is in viewport coordinates, so the events go to the viewport and callers
// show the picker first. QVERIFY leaves only this helper on a null item; the failure is recorded,
// but the calling test goes on.
void DoubleClick(TFDirectory& picker, QTreeWidgetItem* item) {
    QVERIFY(item != nullptr);
    const QRect rect = picker.DirectoryListBox->visualItemRect(item);
    // What the window system delivers: a click, then the double-click event.
    QTest::mouseClick(picker.DirectoryListBox->viewport(), Qt::LeftButton, {}, rect.center());
    QTest::mouseDClick(picker.DirectoryListBox->viewport(), Qt::LeftButton, {}, rect.center());
}

}  // namespace

class FolderPickerTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() {
        // The drive selector offers the home folder; keep it a folder of the test's own.
        qputenv("HOME", Bytes(home_.Path()));
    }

    void componentsAndPlaces() {
        TFDirectory picker;
        QCOMPARE(picker.windowTitle(), QStringLiteral("ﾌｫﾙﾀﾞ指定"));
        QCOMPARE(picker.size(), QSize(181, 254));
        // Equal minimum and maximum sizes mean that the user cannot resize the window.
        QCOMPARE(picker.minimumSize(), picker.maximumSize());
        QCOMPARE(picker.DriveComboBox->geometry(), QRect(0, 8, 177, 18));
        QCOMPARE(picker.DirectoryListBox->geometry(), QRect(0, 32, 177, 185));
        QCOMPARE(picker.BCancel->geometry(), QRect(96, 224, 75, 25));
        QCOMPARE(picker.BCancel->text(), QStringLiteral("ｷｬﾝｾﾙ"));
        QCOMPARE(picker.BOK->geometry(), QRect(8, 224, 75, 25));
        QCOMPARE(picker.BOK->text(), QStringLiteral("OK"));
        const QList<QWidget*> components = {picker.DriveComboBox, picker.DirectoryListBox,
                                            picker.BCancel, picker.BOK};
        QList<QWidget*> tabOrder;
        // The focus chain is a ring, so the walk ends on coming back to the picker. Inner widgets
        // also sit in that ring, so only the four components are kept for the comparison.
        for (QWidget* w = picker.nextInFocusChain(); w != &picker; w = w->nextInFocusChain()) {
            if (components.contains(w)) tabOrder << w;
        }
        QCOMPARE(tabOrder, components);
        // The root and the home folder are certain; a machine may offer more entries after them.
        QVERIFY(picker.DriveComboBox->count() >= 2);
        QCOMPARE(picker.DriveComboBox->itemData(0).toByteArray(), QByteArray("/"));
        QCOMPARE(picker.DriveComboBox->itemData(1).toByteArray(), Bytes(home_.Path()));
    }

    void showsAncestorsThenSubfolders() {
        test::TempDir dir;
        for (const char* name : {"b", "A", ".hidden", "\xff\xfe"}) {
            std::filesystem::create_directory(dir.File(name));
        }
        std::filesystem::create_directory(dir.File("b/inner"));
        QFile(QString::fromStdString(dir.File("f.jpg"))).open(QIODevice::WriteOnly);

        TFDirectory picker;
        // The final "/" is dropped from the folder the picker reports.
        picker.SetFolder(dir.Path() + "/");
        QCOMPARE(picker.Folder(), dir.Path());

        // Builds the expected rows from the real path. For /tmp/t they are "/" at depth 0, "/tmp"
        // at 1, "/tmp/t" at 2, and then "A", "b" and the ff fe folder at 3. The hidden folder, the
        // file and b/inner must not appear.
        std::vector<Row> expected;
        std::string ancestor;
        int depth = 0;
        expected.push_back({"/", depth++});
        for (const auto& part : std::filesystem::path(dir.Path()).relative_path()) {
            ancestor += "/" + part.string();
            expected.push_back({ancestor, depth++});
        }
        for (const char* name : {"A", "b", "\xff\xfe"}) expected.push_back({dir.File(name), depth});
        QVERIFY(Rows(picker) == expected);

        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QTreeWidgetItem* current = picker.DirectoryListBox->currentItem();
        QVERIFY(current != nullptr);
        QCOMPARE(TFDirectory::ItemFolder(current), dir.Path());
        QCOMPARE(picker.DirectoryListBox->visualItemRect(current).height(), 16);
    }

    // The folder's name is not valid UTF-8, so the path must survive the way through the tree and
    // back to the file system byte for byte.
    void doubleClickEntersAFolder() {
        test::TempDir dir;
        std::filesystem::create_directory(dir.File("\xff\xfe"));
        std::filesystem::create_directory(dir.File("\xff\xfe/deeper"));
        TFDirectory picker;
        picker.SetFolder(dir.Path());
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));

        // The rows change with the folder, so each step looks its row up again and keeps no item
        // pointer across a double-click.
        DoubleClick(picker, RowFor(picker, dir.File("\xff\xfe")));
        QCOMPARE(picker.Folder(), dir.File("\xff\xfe"));
        QVERIFY(RowFor(picker, dir.File("\xff\xfe/deeper")) != nullptr);

        // A single click only selects; a double-click on an ancestor climbs back.
        QTreeWidgetItem* top = RowFor(picker, "/");
        QTest::mouseClick(picker.DirectoryListBox->viewport(), Qt::LeftButton, {},
                          picker.DirectoryListBox->visualItemRect(top).center());
        QCOMPARE(picker.Folder(), dir.File("\xff\xfe"));
        DoubleClick(picker, RowFor(picker, dir.Path()));
        QCOMPARE(picker.Folder(), dir.Path());
    }

    void aMissingFolderIsRefused() {
        test::TempDir dir;
        TFDirectory picker;
        picker.SetFolder(dir.Path());
        // The refusal must come before the picker changes anything: the folder set earlier is
        // still the current one afterwards.
        QVERIFY_THROWS_EXCEPTION(Error, picker.SetFolder(dir.File("gone")));
        QCOMPARE(picker.Folder(), dir.Path());
    }

    void driveSelectorFollowsAndLeadsTheFolder() {
        std::filesystem::create_directory(home_.File("pics"));
        TFDirectory picker;
        picker.SetFolder(home_.File("pics"));
        // Both "/" and the home folder contain pics; the selector has to show the closer of the
        // two.
        QCOMPARE(picker.DriveComboBox->currentData().toByteArray(), Bytes(home_.Path()));
        picker.SetFolder("/");
        QCOMPARE(picker.DriveComboBox->currentData().toByteArray(), QByteArray("/"));

        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        picker.DriveComboBox->setFocus();
        // The step down relies on SetFolder("/") above having left the selector at its first
        // entry.
        QTest::keyClick(picker.DriveComboBox, Qt::Key_Down);  // the home folder, second
        QCOMPARE(picker.Folder(), home_.Path());
        QVERIFY(RowFor(picker, home_.File("pics")) != nullptr);
    }

    // Each row gives the object name of a button and the dialog result its click should leave.
    void closesOnlyByItsButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("result");
        QTest::newRow("OK") << "BOK" << int(QDialog::Accepted);
        QTest::newRow("Cancel") << "BCancel" << int(QDialog::Rejected);
    }

    void closesOnlyByItsButtons() {
        QFETCH(QString, button);
        QFETCH(int, result);
        TFDirectory picker;
        QPushButton* pressed = picker.findChild<QPushButton*>(button);
        QVERIFY(pressed != nullptr);
        // A dialog presses its default button on Enter, and an auto-default button takes over that
        // role, so both properties must be off.
        QVERIFY(!pressed->isDefault() && !pressed->autoDefault());
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        // Keys go once to the dialog and once to the button that has the focus, since a button
        // could act on a key before the dialog sees it.
        for (QWidget* target : {static_cast<QWidget*>(&picker), static_cast<QWidget*>(pressed)}) {
            pressed->setFocus();
            QTest::keyClick(target, Qt::Key_Escape);
            QTest::keyClick(target, Qt::Key_Return);
            QTest::keyClick(target, Qt::Key_Enter);
            QVERIFY2(picker.isVisible(), "Enter or Escape closed the picker");
        }
        QTest::mouseClick(pressed, Qt::LeftButton);
        QVERIFY(!picker.isVisible());
        QCOMPARE(picker.result(), result);
    }

    void keepsItsFolderBetweenShowings() {
        test::TempDir dir;
        TFDirectory picker;
        picker.SetFolder(dir.Path());
        picker.show();
        QTest::mouseClick(picker.BOK, Qt::LeftButton);
        picker.show();
        QCOMPARE(picker.Folder(), dir.Path());
        QCOMPARE(TFDirectory::ItemFolder(picker.DirectoryListBox->currentItem()), dir.Path());
    }

    // Queued answers stand in for the user, one for each Execute call in order. A path accepts and
    // moves the picker there, an empty QString accepts and leaves the folder as it is, and nullopt
    // cancels. Each call also records its request, whose start folder is the one current before
    // the answer.
    void hooksAnswerTheModalShowing() {
        test::TempDir dir;
        std::filesystem::create_directory(dir.File("next"));
        TFDirectory picker;
        picker.SetFolder(dir.Path());
        test::DialogAnswers answers;
        answers.Answer(QString::fromStdString(dir.File("next")));
        answers.Answer(QString());
        answers.Answer(std::nullopt);
        QCOMPARE(picker.Execute(), int(QDialog::Accepted));
        QCOMPARE(picker.Folder(), dir.File("next"));
        QCOMPARE(picker.Execute(), int(QDialog::Accepted));
        QCOMPARE(picker.Folder(), dir.File("next"));
        QCOMPARE(picker.Execute(), int(QDialog::Rejected));
        QCOMPARE(answers.requests.size(), std::size_t(3));
        QCOMPARE(answers.requests[0].kind, FileDialogRequest::Kind::Folder);
        QCOMPARE(answers.requests[0].startFolder, QString::fromStdString(dir.Path()));
        QCOMPARE(answers.requests[0].title, QStringLiteral("ﾌｫﾙﾀﾞ指定"));
    }

  private:
    // Shared by the tests and alive as long as the test object, so HOME stays valid for each
    // picker they create.
    test::TempDir home_;
};

}  // namespace velmora

// Supplies main with the application object that widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file.
QTEST_MAIN(velmora::FolderPickerTest)
#include "FolderPickerTest.moc"
