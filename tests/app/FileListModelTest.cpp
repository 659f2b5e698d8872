#include <QAbstractItemModelTester>
#include <QtTest>

#include "app/FileListModel.h"

using namespace velmora;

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
        model.Add("/p/B.jpg");
        model.AddLines({"/p/0.jpg", "/p/z.jpg"});
        QCOMPARE(model.Lines(),
                 (std::vector<std::string>{"/p/0.jpg", "/p/A.jpg", "/p/a.jpg", "/p/B.jpg",
                                           "/p/b.jpg", "/p/c.jpg", "/p/z.jpg"}));

        model.SetSorted(false);  // keeps the sorted order
        model.Add("/p/0.jpg");
        QCOMPARE(model.Lines().back(), std::string("/p/0.jpg"));
        model.Delete(0);
        model.SetLine(0, "/p/x.jpg");
        QCOMPARE(model.Line(0), std::string("/p/x.jpg"));
        model.Clear();
        QCOMPARE(model.rowCount(), 0);
    }

    void invalidUtf8IsKeptAsBytes() {
        FileListModel model;
        const std::string name = "/p/\xff\xfe.jpg";
        model.Add(name);
        QCOMPARE(model.Line(0), name);
        QVERIFY(!model.data(model.index(0)).toString().isEmpty());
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
        QCoreApplication::processEvents();
        QVERIFY(box.indexAt(QPoint(5, box.viewport()->height() - 5)).isValid());
        box.Items().SetSorted(true);
        QCOMPARE(box.Items().Line(0), std::string("/pics/0.jpg"));
        QCOMPARE(box.Items().Line(1), std::string("/pics/1.jpg"));
        QCOMPARE(box.Items().Line(2), std::string("/pics/10.jpg"));
    }
};

QTEST_MAIN(FileListModelTest)
#include "FileListModelTest.moc"
