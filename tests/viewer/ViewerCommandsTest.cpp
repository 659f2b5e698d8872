// The main window's viewer commands: fitting the window to the work area and
// handing the comparison window's records back.
#include <QtTest>

#include "app/MainWindow.h"
#include "support/TempDir.h"
#include "viewer/DesktopScreen.h"
#include "viewer/Display.h"

// Lets the data table hold a TRect in a QVariant. It has to stand outside any namespace and ahead
// of the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(velmora::TRect)

namespace velmora {

// QCOMPARE finds this through the namespace of TRect, so it cannot move into the unnamed one
// below. The caller frees the returned text.
char* toString(const TRect& r) {
    return QTest::toString(
        QString("(%1, %2, %3, %4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom));
}

namespace {

// Built from corner and size, since right() and bottom() of a QRect lie one pixel short of left +
// width and top + height.
QRect ToQRect(const TRect& r) {
    return QRect(r.Left, r.Top, r.Width(), r.Height());
}

}  // namespace

class ViewerCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this after every data row, even a failed one, so no row's desktop reaches the
    // next.
    void cleanup() { SetDesktopProvider(nullptr); }

    void adjustToWorkArea_data() {
        QTest::addColumn<TRect>("workArea");
        QTest::addColumn<TRect>("window");
        QTest::addColumn<TRect>("sized");
        QTest::addColumn<TRect>("moved");
        // Sizing cuts the 400 x 300 window at the edges; moving keeps its size and shifts it to
        // 1024 - 400 = 624 and 738 - 300 = 438.
        QTest::newRow("over the bottom right")
            << TRect{0, 0, 1024, 738} << TRect{700, 500, 1100, 800} << TRect{700, 500, 1024, 738}
            << TRect{624, 438, 1024, 738};
        QTest::newRow("under a bar at the left")
            << TRect{60, 0, 1024, 768} << TRect{10, 100, 310, 400} << TRect{60, 100, 310, 400}
            << TRect{60, 100, 360, 400};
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
        SetDesktopProvider([workArea] {
            DesktopReport report;
            report.screen = {0, 0, 1024, 768};
            report.workArea = workArea;
            return report;
        });
        test::TempDir dir;
        for (const auto& [handler, expected] :
             {std::pair{&TFMain::MSWindowAdjustSizeClick, sized},
              std::pair{&TFMain::MSWindowAdjustMoveClick, moved}}) {
            // A new window for each handler, so the second does not start from what the first
            // left.
            TFMain main(dir.File("velmora"));
            main.show();
            QVERIFY(QTest::qWaitForWindowExposed(&main));
            // The table gives outer frames but setGeometry places the inside, so the borders are
            // measured, once the window is exposed, and taken off.
            const QMargins frame(main.geometry().left() - main.frameGeometry().left(),
                                 main.geometry().top() - main.frameGeometry().top(),
                                 main.frameGeometry().right() - main.geometry().right(),
                                 main.frameGeometry().bottom() - main.geometry().bottom());
            main.setGeometry(ToQRect(window).marginsRemoved(frame));
            QCOMPARE(ToTRect(main.frameGeometry()), window);
            (main.*handler)();
            QCOMPARE(ToTRect(main.frameGeometry()), expected);
        }
    }
};

}  // namespace velmora

QTEST_MAIN(velmora::ViewerCommandsTest)
#include "ViewerCommandsTest.moc"
