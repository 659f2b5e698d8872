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

// QtTest runs each private slot as a test, except the one ending in _data, which supplies the rows
// for the slot it is named after. Each test builds its own folder and window, so no thumbnail or
// count carries over.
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
        // Encoded with the options used for b.jpg, so its length also serves as that file's size
        // in the expected summary at the end.
        const std::vector<std::uint8_t> whole = test::EncodeJpeg(options);
        // Half the bytes keep the header and part of the picture. Row 1 is therefore expected to
        // show a thumbnail and be reported as damaged at the same time.
        test::WriteFile(dir.File("cut.jpg"),
                        std::vector<std::uint8_t>(whole.begin(), whole.begin() + whole.size() / 2));
        // One ordinary pair, one excluded by its leading semicolon with a damaged file, and one
        // whose second file does not exist. Together they cover the states checked below.
        std::vector<std::string> records{
            MakeCommaRecord(dir.File("a.jpg"), dir.File("b.jpg")),
            ";" + MakeCommaRecord(dir.File("a.jpg"), dir.File("cut.jpg")),
            MakeCommaRecord(dir.File("b.jpg"), dir.File("gone.jpg"))};
        // Many rows of the same files: thumbnails are decoded once per file.
        for (int i = 0; i < 200; ++i) records.push_back(records[0]);

        TFPairOverview window;
        // Created before the records are set, so it watches the model through the filling and each
        // later change, and reports an inconsistency as a test failure.
        QAbstractItemModelTester tester(window.Model(),
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(window.Model(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(window.Model(), &QAbstractItemModel::dataChanged);
        window.resize(900, 600);
        window.SetRecords(records);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Filling the model may reset it, so the count is taken as a baseline. A reset for each
        // arriving thumbnail would lose selection and scroll position in a view.
        const int resetsAtOpening = resets.count();
        PairOverviewModel* model = window.Model();
        const auto thumbnail = [model](int row, int column) {
            return model->index(row, column).data(PairOverviewModel::kThumbnailRole);
        };
        // Thumbnails and file details arrive asynchronously and in no assumed order, so the wait
        // names a result from each of the three different rows.
        QVERIFY(QTest::qWaitFor([&] {
            return thumbnail(0, PairOverviewModel::kKeptPicture).isValid() &&
                   thumbnail(1, PairOverviewModel::kRemovedPicture).isValid() &&
                   !model->index(2, PairOverviewModel::kRemovedFile).data().toString().isEmpty() &&
                   model->index(1, PairOverviewModel::kState).data().toString().contains("破損");
        }));
        QCoreApplication::processEvents();
        QCOMPARE(resets.count(), resetsAtOpening);  // no reset per thumbnail
        QVERIFY(changes.count() > 0);
        // 320 x 240 comes down to 40 x 30, an eighth of each side.
        QCOMPARE(thumbnail(0, PairOverviewModel::kKeptPicture).value<QImage>().size(),
                 QSize(40, 30));
        // The 203 rows name just four files, so the bound fails if decoding were done per row. It
        // is an upper bound because the missing file need not count as a decode.
        QVERIFY(window.Thumbnails().Decodes() <= 4);

        QCOMPARE(model->index(0, PairOverviewModel::kState).data().toString(), QString("削除"));
        // Exclusion comes from the record and damage from the file; the state shows both, one per
        // line.
        QCOMPARE(model->index(1, PairOverviewModel::kState).data().toString(),
                 QString("除外\n破損"));
        const QString keptText = model->index(0, PairOverviewModel::kKeptFile).data().toString();
        // The text holds the name, the folder and the pixel size on separate lines. The closing
        // newline in the prefix shows that more follows the size.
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

    // With FindScaledCopies a thumbnail shows upright by its Exif orientation
    // and the size as shown; without it, as stored.
    void scaledCopiesShowThumbnailsUpright_data() {
        QTest::addColumn<bool>("scaled");
        QTest::addColumn<QSize>("thumbnail");
        QTest::addColumn<QString>("size");
        // A quarter turn swaps both the thumbnail's sides and the size in the text, so either one
        // being left unturned is noticed.
        QTest::newRow("on") << true << QSize(30, 40) << "240 x 320";
        QTest::newRow("off") << false << QSize(40, 30) << "320 x 240";
    }

    void scaledCopiesShowThumbnailsUpright() {
        QFETCH(bool, scaled);
        QFETCH(QSize, thumbnail);
        QFETCH(QString, size);
        test::TempDir dir;
        // Stored 320 x 240, left half red, right half blue; tagged to show a
        // quarter turn clockwise: red above, blue below.
        test::JpegOptions options;
        options.width = 320;
        options.height = 240;
        // Full colour resolution keeps red and blue from bleeding across the border between the
        // halves.
        options.sampling = test::Sampling::k444;
        options.marker = test::Marker::kExif;
        options.orientation = 6;
        options.pixel = [](int x, int) {
            return x < 160 ? test::Rgb{230, 20, 20} : test::Rgb{20, 20, 230};
        };
        test::WriteJpeg(dir.File("tagged.jpg"), options);
        // The second file is portrait as stored and carries no turn, so it must read 120 x 160
        // whether the setting is on or off.
        options.orientation = 0;
        options.width = 120;
        options.height = 160;
        test::WriteJpeg(dir.File("small.jpg"), options);

        TFPairOverview window;
        window.resize(900, 600);
        // Set before the records, so the first thumbnails are already requested with the setting
        // under test.
        window.SetScaledCopies(scaled);
        window.SetRecords({MakeCommaRecord(dir.File("tagged.jpg"), dir.File("small.jpg"))});
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        PairOverviewModel* model = window.Model();
        const QModelIndex kept = model->index(0, PairOverviewModel::kKeptPicture);
        QVERIFY(QTest::qWaitFor([&] {
            return kept.data(PairOverviewModel::kThumbnailRole).isValid() &&
                   model->index(0, PairOverviewModel::kRemovedPicture)
                       .data(PairOverviewModel::kThumbnailRole)
                       .isValid();
        }));
        QCoreApplication::processEvents();
        const QImage image = kept.data(PairOverviewModel::kThumbnailRole).value<QImage>();
        QCOMPARE(image.size(), thumbnail);
        // Samples the middle column at one eighth and seven eighths of the height, far from the
        // colour border of a turned picture: rows 5 and 35 of 40.
        const QRgb high = image.pixel(image.width() / 2, image.height() / 8);
        const QRgb low = image.pixel(image.width() / 2, image.height() * 7 / 8);
        // Without the turn the border runs vertically, so both samples share a colour and the left
        // side is false. One comparison thus serves both data rows.
        QCOMPARE(qRed(high) > qBlue(high) && qBlue(low) > qRed(low), scaled);
        const QString text = model->index(0, PairOverviewModel::kKeptFile).data().toString();
        QVERIFY2(text.contains("\n" + size + "\n"), qPrintable(text));
        QVERIFY(model->index(0, PairOverviewModel::kRemovedFile)
                    .data()
                    .toString()
                    .contains("\n120 x 160\n"));
    }
};

}  // namespace velmora

QTEST_MAIN(velmora::OverviewWindowTest)
#include "OverviewWindowTest.moc"
