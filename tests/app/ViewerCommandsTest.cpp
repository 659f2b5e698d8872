// The main window's viewer commands: fitting the window to the work area and
// handing the comparison window's records back.
#include <QComboBox>
#include <QPushButton>
#include <QtTest>

#include "app/MainWindow.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "viewer/CompareWindow.h"
#include "viewer/DesktopScreen.h"
#include "viewer/Display.h"
#include "widgets/Dialogs.h"

namespace velmora {

// Runs the main window's fitting commands against a made-up desktop, and its comparison window on
// real small pictures. For fitting, a window is placed by its outer frame, one command is called
// and the frame is compared, with toString making the rectangles readable in a failure. For the
// comparison window, the clicks are queued before the blocking command that opens it, and the main
// window's list or the view's picture limit is checked after it closes.
char* toString(const TRect& r) {
    return QTest::toString(
        QString("(%1, %2, %3, %4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom));
}

namespace {

// Passes width and height instead of the right and bottom edges, because QRect's own right() is
// left + width - 1.
QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

// Turned into a QStringList so that a failing QCOMPARE can name the first line that differs.
QStringList Lines(const SortedStringList& list) {
    QStringList lines;
    for (const std::string& line : list.Lines()) lines << QString::fromUtf8(line.c_str());
    return lines;
}

}  // namespace

class ViewerCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    // The provider is shared by the whole process, so a row's work area must not last into the
    // next test.
    void cleanup() { SetDesktopProvider(nullptr); }

    void adjustToWorkArea_data() {
        QTest::addColumn<TRect>("workArea");
        QTest::addColumn<TRect>("window");
        QTest::addColumn<TRect>("sized");
        QTest::addColumn<TRect>("moved");
        // The window is 400 by 300. Sizing cuts the right edge from 1100 to 1024 and the bottom
        // from 800 to 738; moving keeps the size, so left is 1024 - 400 = 624 and top is 738 - 300
        // = 438.
        QTest::newRow("over the bottom right")
            << TRect{0, 0, 1024, 738} << TRect{700, 500, 1100, 800} << TRect{700, 500, 1024, 738}
            << TRect{624, 438, 1024, 738};
        // The left edge goes from 10 to 60 either way. Sizing leaves the right edge at 310, so the
        // width drops to 250, while moving keeps 300 and ends at 360.
        QTest::newRow("under a bar at the left")
            << TRect{60, 0, 1024, 768} << TRect{10, 100, 310, 400} << TRect{60, 100, 310, 400}
            << TRect{60, 100, 360, 400};
        // 1200 by 900 cannot fit into 1024 by 738, so moving has to shrink the window too, and
        // both commands end at the work area itself.
        QTest::newRow("larger than the work area")
            << TRect{0, 30, 1024, 768} << TRect{-20, 0, 1180, 900} << TRect{0, 30, 1024, 768}
            << TRect{0, 30, 1024, 768};
        QTest::newRow("inside stays") << TRect{0, 0, 1024, 738} << TRect{100, 100, 700, 500}
                                      << TRect{100, 100, 700, 500} << TRect{100, 100, 700, 500};
    }

    void adjustToWorkArea() {
        QFETCH(TRect, workArea);
        QFETCH(TRect, window);
        QFETCH(TRect, sized);
        QFETCH(TRect, moved);
        // Takes workArea by value, since the provider stays set until cleanup, after this
        // function's locals are gone.
        SetDesktopProvider([workArea] {
            DesktopReport report;
            report.screen = {0, 0, 1024, 768};
            report.workArea = workArea;
            return report;
        });
        test::TempDir dir;
        // Each command gets a new window, as the first would leave its own result as the second
        // one's starting position.
        for (const auto& [handler, expected] :
             {std::pair{&TFMain::MSWindowAdjustSizeClick, sized},
              std::pair{&TFMain::MSWindowAdjustMoveClick, moved}}) {
            TFMain main(dir.File("velmora"));
            main.show();
            // The frame's size can be relied on only once the window is on the screen, and the
            // margins below are measured from it.
            QVERIFY(QTest::qWaitForWindowExposed(&main));
            const QMargins frame(main.geometry().left() - main.frameGeometry().left(),
                                 main.geometry().top() - main.frameGeometry().top(),
                                 main.frameGeometry().right() - main.geometry().right(),
                                 main.frameGeometry().bottom() - main.geometry().bottom());
            // setGeometry places the area inside the frame, while the table gives outer
            // rectangles, so the frame is taken off first. The check after it makes sure the start
            // is right before the command runs.
            main.setGeometry(ToQRect(window).marginsRemoved(frame));
            QCOMPARE(ToTRect(main.frameGeometry()), window);
            (main.*handler)();
            QCOMPARE(ToTRect(main.frameGeometry()), expected);
        }
    }

    // The command opens the window modally; the steps run from the event
    // queue once its loop is running, as the user's clicks would. Records and
    // expected lists name the pictures by letter. Steps: "x" exclude, "s"
    // swap, "n" next record (Enter), then "C" for "閉じる" or "X" for the
    // close box.
    void viewWindowHandsBackOnlyOnClose_data() {
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QString>("steps");
        QTest::addColumn<QStringList>("expected");
        const QStringList two{"a,b", "c,d"};
        // A leading ";" marks an excluded record, both here and in the main window's list.
        QTest::newRow("閉じる keeps an exclusion") << two << "xC" << QStringList{";a,b", "c,d"};
        QTest::newRow("close box discards it") << two << "xX" << two;
        // "n" goes on to "c,d", "s" turns it into "d,c" and "C" hands it back; the first record is
        // untouched.
        QTest::newRow("閉じる keeps a swap") << two << "nsC" << QStringList{"a,b", "d,c"};
        QTest::newRow("close box discards swaps and marks") << two << "sxnxX" << two;
        // "n" reaches "b,a" and "s" makes it "a,b", equal to the first record. The next "n" and
        // "s" turn "c,d" into "d,c", so three records come back as two.
        QTest::newRow("a swap into an equal record comes back once")
            << QStringList{"a,b", "b,a", "c,d"} << "nsnsC" << QStringList{"a,b", "d,c"};
    }

    void viewWindowHandsBackOnlyOnClose() {
        QFETCH(QStringList, records);
        QFETCH(QString, steps);
        QFETCH(QStringList, expected);
        test::TempDir dir;
        const auto path = [&dir](QChar letter) {
            return dir.File(QString(letter).toStdString() + ".jpg");
        };
        // Turns ";a,b" into a full record: the mark is cut off so that the letters stand at
        // positions 0 and 2, and is put back before the paths.
        const auto record = [&path](const QString& letters) {
            const bool excluded = letters.startsWith(';');
            const QString pair = excluded ? letters.mid(1) : letters;
            return (excluded ? ";" : "") + MakeCommaRecord(path(pair[0]), path(pair[2]));
        };
        for (const QChar letter : QString("abcd")) test::WriteJpeg(path(letter), {});

        test::DialogAnswers answers;
        TFMain main(dir.File("velmora"));
        TFViewGraph view(&main);
        main.SetWindows(nullptr, nullptr, &view);
        // The window holds its pictures within the setting's memory.
        main.Settings.maxPictureMegabytes = 3;
        for (const QString& letters : records) main.DuplicateList.Add(record(letters));

        // Posted before the command below blocks. The steps must end in "C" or "X", or the window
        // would stay open and the test would never go on.
        QMetaObject::invokeMethod(
            &view,
            [&view, steps] {
                for (const QChar step : steps) {
                    switch (step.toLatin1()) {
                        case 'x':
                            QTest::mouseClick(view.BListOut, Qt::LeftButton);
                            break;
                        case 's':
                            QTest::mouseClick(view.BSwap, Qt::LeftButton);
                            break;
                        case 'n':
                            QTest::keyClick(view.CBFileList, Qt::Key_Return);
                            break;
                        case 'C':
                            QTest::mouseClick(view.BClose, Qt::LeftButton);
                            break;
                        case 'X':
                            view.close();
                            break;
                    }
                }
            },
            Qt::QueuedConnection);
        main.MRViewWindowClick();

        QVERIFY(!view.isVisible());
        QVERIFY(answers.messages.empty());
        // Megabytes become bytes by a shift of 20: 3 gives 3,145,728.
        QCOMPARE(view.Browser().PictureLimit(), std::uint64_t{3} << 20);
        // The expected records go through the same list type, so that its ordering applies to both
        // sides.
        SortedStringList want;
        for (const QString& letters : expected) want.Add(record(letters));
        QCOMPARE(Lines(main.DuplicateList), Lines(want));
    }

    // The window decodes within the running setting, handed over at each opening.
    void viewWindowTakesThePictureLimit() {
        test::TempDir dir;
        // Written before the main window is built, so that the first opening works with the file's
        // value of 3.
        test::WriteFile(dir.File("velmora.ini"), std::string("[Setting]\nMaxPictureMegabytes=3\n"));
        TFMain main(dir.File("velmora"));
        TFViewGraph view(&main);
        main.SetWindows(nullptr, nullptr, &view);
        test::WriteJpeg(dir.File("a.jpg"), {});
        test::WriteJpeg(dir.File("b.jpg"), {});
        main.DuplicateList.Add(MakeCommaRecord(dir.File("a.jpg"), dir.File("b.jpg")));
        for (const int megabytes : {3, 7}) {
            // Queued anew in each round, because one close ends just one opening.
            QMetaObject::invokeMethod(
                &view, [&view] { view.close(); }, Qt::QueuedConnection);
            main.MRViewWindowClick();
            QCOMPARE(view.Browser().PictureLimit(), std::uint64_t(megabytes) << 20);
            // Changes the running setting after the first opening. The second must then report 7
            // << 20, or 7,340,032 bytes, though the file still says 3.
            main.Settings.maxPictureMegabytes = 7;
        }
    }
};

}  // namespace velmora

QTEST_MAIN(velmora::ViewerCommandsTest)
#include "ViewerCommandsTest.moc"
