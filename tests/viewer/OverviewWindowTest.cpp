// The overview window alone: its model over the core, thumbnails arriving
// row by row, and what a row says of its files.
#include <QAbstractItemModelTester>
#include <QLabel>
#include <QSignalSpy>
#include <QTableView>
#include <QtTest>

#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "util/TextHelpers.h"
#include "viewer/OverviewWindow.h"

namespace velmora {

class OverviewWindowTest : public QObject {
    Q_OBJECT

  private slots:
    void thumbnailsArriveRowByRowAndRowsTellTheState() {
        test::TempDir dir;
        test::JpegOptions options;
        options.width = 320;
        options.height = 240;
        test::WriteJpeg(dir.File("a.jpg"), options);
        test::WriteJpeg(dir.File("b.jpg"), options);
        const std::vector<std::uint8_t> whole = test::EncodeJpeg(options);
        test::WriteFile(dir.File("cut.jpg"),
                        std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
        std::vector<std::string> records{
            MakeCommaRecord(dir.File("a.jpg"), dir.File("b.jpg")),
            ";" + MakeCommaRecord(dir.File("a.jpg"), dir.File("cut.jpg")),
            MakeCommaRecord(dir.File("b.jpg"), dir.File("gone.jpg"))};
        // Many rows of the same files: thumbnails are decoded once per file.
        for (int i = 0; i < 200; ++i) records.push_back(records[0]);

        TFPairOverview window;
        QAbstractItemModelTester tester(window.Model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(window.Model(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(window.Model(), &QAbstractItemModel::dataChanged);
        window.resize(900, 600);
        window.SetRecords(records);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const int resetsAtOpening = resets.count();
        PairOverviewModel* model = window.Model();
        const auto thumbnail = [model](int row, int column) {
            return model->index(row, column).data(PairOverviewModel::kThumbnailRole);
        };
        QVERIFY(QTest::qWaitFor([&] {
            return thumbnail(0, PairOverviewModel::kKeptPicture).isValid() &&
                   thumbnail(1, PairOverviewModel::kRemovedPicture).isValid() &&
                   !model->index(2, PairOverviewModel::kRemovedFile).data().toString().isEmpty() &&
                   model->index(1, PairOverviewModel::kState).data().toString().contains("破損");
        }));
        QCoreApplication::processEvents();
        QCOMPARE(resets.count(), resetsAtOpening);  // no reset per thumbnail
        QVERIFY(changes.count() > 0);
        QCOMPARE(thumbnail(0, PairOverviewModel::kKeptPicture).value<QImage>().size(),
                 QSize(40, 30));
        QVERIFY(window.Thumbnails().Decodes() <= 4);

        QCOMPARE(model->index(0, PairOverviewModel::kState).data().toString(), QString("削除"));
        QCOMPARE(model->index(1, PairOverviewModel::kState).data().toString(),
                 QString("除外\n破損"));
        const QString keptText = model->index(0, PairOverviewModel::kKeptFile).data().toString();
        QVERIFY2(
            keptText.startsWith("a.jpg\n" + QString::fromStdString(dir.Path()) + "\n320 x 240\n"),
            qPrintable(keptText));
        QVERIFY(model->index(2, PairOverviewModel::kRemovedFile)
                    .data()
                    .toString()
                    .contains("ファイルがありません"));
        // b.jpg once (the missing file and the excluded record free nothing).
        QCOMPARE(window.SummaryText(),
                 QString::fromStdString("削除 1 ファイル / " +
                                        GroupThousands(static_cast<std::int64_t>(whole.size())) +
                                        " byte"));
    }
};

}  // namespace velmora

QTEST_MAIN(velmora::OverviewWindowTest)
#include "OverviewWindowTest.moc"
