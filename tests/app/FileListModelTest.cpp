/*
 * Checks that a list of byte-string lines and the item model showing it agree in order, content
 * and change signals. Some tests edit through the model, while the table-driven one edits the
 * EntryList beneath it and compares the list with a ModelMirror fed by signals.
 * QAbstractItemModelTester watches the model in the tests that change rows and reports broken
 * model rules as test failures. The last test puts a million lines into a widget to check
 * selection, scrolling and sorting at that size.
 */
#include <QAbstractItemModelTester>
#include <QtTest>

#include "app/FileListModel.h"

#include <functional>

using namespace velmora;

namespace {

using Change = std::function<void(EntryList&)>;

// Decodes as UTF-8, the text form the model is expected to return, so the result can be compared
// directly with ModelMirror::rows.
QStringList Shown(const EntryList& list) {
    QStringList shown;
    for (const std::string& line : list.Lines()) shown << QString::fromUtf8(line);
    return shown;
}

// The rows of a model as a view learns them: read once, then kept up to date
// only through the model's change signals.
class ModelMirror {
  public:
    // Changes reported by rowsMoved or layoutChanged are not followed, so a model using those
    // would leave the mirror stale. The connections have no receiver object and capture this, so
    // the mirror must exist for as long as the model may still emit.
    explicit ModelMirror(const QAbstractItemModel& model) : model_(model) {
        ReadAll();
        QObject::connect(&model, &QAbstractItemModel::modelReset, [this] { ReadAll(); });
        // The signal comes after the insertion, so Text already reads the new rows. Going upwards
        // puts each one at its final index.
        QObject::connect(&model, &QAbstractItemModel::rowsInserted,
                         [this](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) rows.insert(row, Text(row));
                         });
        // Both ends are inclusive: first 1 and last 2 remove two rows.
        QObject::connect(&model, &QAbstractItemModel::rowsRemoved,
                         [this](const QModelIndex&, int first, int last) {
                             rows.remove(first, last - first + 1);
                         });
        QObject::connect(&model, &QAbstractItemModel::dataChanged,
                         [this](const QModelIndex& from, const QModelIndex& to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 rows[row] = Text(row);
                         });
    }

    QStringList rows;

  private:
    QString Text(int row) const { return model_.data(model_.index(row, 0)).toString(); }
    void ReadAll() {
        rows.clear();
        for (int row = 0; row < model_.rowCount(); ++row) rows << Text(row);
    }

    const QAbstractItemModel& model_;
};

}  // namespace

// Lets a std::function travel through a test table column and QFETCH. The macro has to stand at
// global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Change)

class FileListModelTest : public QObject {
    Q_OBJECT

  private slots:
    void unsortedKeepsOrderSortedKeepsListOrder() {
        FileListModel model;
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.AddLines({"/p/c.jpg", "/p/A.jpg", "/p/b.jpg"});
        model.Add("/p/a.jpg");
        QCOMPARE(model.Lines(),
                 (std::vector<std::string>{"/p/c.jpg", "/p/A.jpg", "/p/b.jpg", "/p/a.jpg"}));

        model.SetSorted(true);
        QCOMPARE(model.Lines(),
                 (std::vector<std::string>{"/p/A.jpg", "/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}));
        // Case decides only between otherwise equal names: B goes before b although it was added
        // later, yet after a.
        model.Add("/p/B.jpg");
        model.AddLines({"/p/0.jpg", "/p/z.jpg"});
        QCOMPARE(model.Lines(),
                 (std::vector<std::string>{"/p/0.jpg", "/p/A.jpg", "/p/a.jpg", "/p/B.jpg",
                                           "/p/b.jpg", "/p/c.jpg", "/p/z.jpg"}));

        model.SetSorted(false);  // keeps the sorted order
        // Row 0 already holds this name, so finding it at the back shows that the line was
        // appended and not placed by sort order.
        model.Add("/p/0.jpg");
        QCOMPARE(model.Lines().back(), std::string("/p/0.jpg"));
        model.Delete(0);
        model.SetLine(0, "/p/x.jpg");
        QCOMPARE(model.Line(0), std::string("/p/x.jpg"));
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
    }

    // The list keeps the bytes; the model decodes them only to show them.
    void showsBytesDecodedKeepsThemAsTheyAre_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("shown");
        // Neither byte can occur in UTF-8, so each is shown as one replacement character, while
        // Line must still return the original bytes.
        QTest::newRow("invalid UTF-8")
            << QByteArray("/p/\xff\xfe.jpg") << QStringLiteral("/p/\uFFFD\uFFFD.jpg");
        QTest::newRow("Japanese") << QByteArray("/p/写真 ﾌｧｲﾙ.jpg")
                                  << QStringLiteral("/p/写真 ﾌｧｲﾙ.jpg");
        QTest::newRow("blank and comma")
            << QByteArray("/p/a b,c.jpg") << QStringLiteral("/p/a b,c.jpg");
    }

    void showsBytesDecodedKeepsThemAsTheyAre() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, shown);
        FileListModel model;
        const std::string name = bytes.toStdString();
        model.Add(name);
        QCOMPARE(model.Line(0), name);
        QCOMPARE(model.data(model.index(0)).toString(), shown);
    }

    // Changes made on the EntryList itself, not through the model: a mirror
    // that learns the rows only from the model's signals ends equal to the list.
    void followsChangesMadeOnTheList_data() {
        QTest::addColumn<bool>("sorted");
        QTest::addColumn<Change>("change");
        QTest::newRow("Add, unsorted") << false << Change([](EntryList& l) { l.Add("/p/0.jpg"); });
        // In sorted order this falls between b.jpg and c.jpg, because '.' sorts before '2', so the
        // insertion is in the middle.
        QTest::newRow("Add, sorted") << true << Change([](EntryList& l) { l.Add("/p/b2.jpg"); });
        QTest::newRow("AddLines, unsorted") << false << Change([](EntryList& l) {
            l.AddLines({"/p/z.jpg", "/p/0.jpg"});
        });
        QTest::newRow("AddLines, sorted") << true << Change([](EntryList& l) {
            l.AddLines({"/p/z.jpg", "/p/0.jpg"});
        });
        // An insertion of no rows would have last before first, a range Qt models must not
        // announce.
        QTest::newRow("AddLines, none") << true << Change([](EntryList& l) { l.AddLines({}); });
        QTest::newRow("SetLines, sorted") << true << Change([](EntryList& l) {
            l.SetLines({"/p/y.jpg", "/p/x.jpg"});
        });
        QTest::newRow("TakeLines")
            << false
            << Change([](EntryList& l) { QCOMPARE(l.TakeLines().size(), std::size_t{3}); });
        QTest::newRow("SetLine, unsorted")
            << false << Change([](EntryList& l) { l.SetLine(1, "/p/\xff.jpg"); });
        // The sorted list starts as a, b, c. Replacing a with z changes both the text and the
        // position, so updating row 0 alone would leave the mirror wrong.
        QTest::newRow("SetLine, sorted, moves")
            << true << Change([](EntryList& l) { l.SetLine(0, "/p/z.jpg"); });
        QTest::newRow("Delete first") << false << Change([](EntryList& l) { l.Delete(0); });
        QTest::newRow("Delete last") << true << Change([](EntryList& l) { l.Delete(2); });
        QTest::newRow("Clear") << true << Change([](EntryList& l) { l.Clear(); });
        // The second call meets an empty list, where there is no valid row range to report as
        // removed.
        QTest::newRow("Clear twice") << false << Change([](EntryList& l) {
            l.Clear();
            l.Clear();
        });
        QTest::newRow("SetSorted on") << false << Change([](EntryList& l) { l.SetSorted(true); });
        QTest::newRow("SetSorted off, then Add") << true << Change([](EntryList& l) {
            l.SetSorted(false);
            l.Add("/p/0.jpg");
        });
    }

    void followsChangesMadeOnTheList() {
        QFETCH(bool, sorted);
        QFETCH(Change, change);
        EntryList list;
        // Set before filling, so sorted cases start as a, b, c and unsorted ones as c, a, b. The
        // row numbers in the table refer to these orders.
        list.SetSorted(sorted);
        list.SetLines({"/p/c.jpg", "/p/a.jpg", "/p/b.jpg"});
        FileListModel model(&list);
        QAbstractItemModelTester tester(&model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        // Must be created before the change runs; otherwise its first read would already hold the
        // result and the signals would go untested.
        ModelMirror mirror(model);
        change(list);
        // A failed QCOMPARE inside a change, as in TakeLines, returns only from the lambda, so the
        // test has to stop here itself.
        if (QTest::currentTestFailed()) return;
        QCOMPARE(mirror.rows, Shown(list));
        QCOMPARE(model.rowCount(), static_cast<int>(list.Count()));
    }

    void millionLinesScrollToTheEnd() {
        FileListBox box;
        box.resize(400, 300);
        std::vector<std::string> lines;
        lines.reserve(1000000);
        for (int i = 0; i < 1000000; ++i) lines.push_back("/pics/" + std::to_string(i) + ".jpg");
        box.Items().SetLines(std::move(lines));
        box.show();
        box.SetItemIndex(999999);
        QCOMPARE(box.ItemIndex(), 999999);
        // Item views may put off layout and scrolling until events are handled, so the position is
        // checked only afterwards.
        QCoreApplication::processEvents();
        // A valid index near the bottom edge shows that a row is drawn there, not which row it is.
        QVERIFY(box.indexAt(QPoint(5, box.viewport()->height() - 5)).isValid());
        box.Items().SetSorted(true);
        QCOMPARE(box.Items().Line(0), std::string("/pics/0.jpg"));
        QCOMPARE(box.Items().Line(1), std::string("/pics/1.jpg"));
        // Sorting compares characters, not numbers: 10.jpg follows 1.jpg because '.' sorts before
        // '0', and 2.jpg comes much later.
        QCOMPARE(box.Items().Line(2), std::string("/pics/10.jpg"));
    }
};

// Supplies the application object that the widget test needs. The moc include follows because the
// Q_OBJECT class is defined in this source file.
QTEST_MAIN(FileListModelTest)
#include "FileListModelTest.moc"
