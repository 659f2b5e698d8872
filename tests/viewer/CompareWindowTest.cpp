// The comparison window, driven directly: records are set, the window shown
// (not modally), and buttons and keys sent to it. The pictures are decoded on
// workers, so each step waits until the window has drawn what it shows.
#include <QComboBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>

#include <filesystem>
#include <memory>
#include <tuple>

#include "signature/ExifOrientation.h"
#include "signature/JpegDecoder.h"
#include "signature/PixelDifference.h"
#include "support/DialogAnswers.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/CommaText.h"
#include "util/FileDir.h"
#include "util/TextHelpers.h"
#include "viewer/CompareWindow.h"
#include "viewer/Display.h"
#include "viewer/FittedPicture.h"
#include "widgets/Dialogs.h"

namespace velmora {
namespace {

// The three colours differ from each other by at least 180 in two channels, far more than the
// tolerance of Shows, so JPEG loss cannot make one pass for another. None is near white, which
// DrawnArea takes for background.
constexpr test::Rgb kRed{230, 20, 20};
constexpr test::Rgb kBlue{20, 20, 230};
constexpr test::Rgb kGreen{20, 200, 20};

// The client size the tests open the window at: panes of 319 by 321 pixels.
constexpr QSize kWindowSize(640, 365);

void WriteSolidJpeg(const std::string& path, int width, int height, test::Rgb color) {
    // High quality and unreduced chroma keep the decoded colour within the tolerance that Shows
    // allows.
    test::JpegOptions options;
    options.width = width;
    options.height = height;
    options.quality = 95;
    options.sampling = test::Sampling::k444;
    options.pixel = [color](int, int) { return color; };
    test::WriteJpeg(path, options);
}

// A picture red above (its left quarter green) and blue below as it shows
// upright, its pixels stored
// as the Exif `orientation` (0: no Exif segment) turns them to show so.
void WriteSplitJpeg(const std::string& path, int width, int height, int orientation) {
    // The pixels are stored by the inverse of the turn a viewer applies, so that the two cancel
    // out. Width and height are those of the upright picture: 400 x 300 with orientation 6 is
    // stored as 300 x 400.
    const PictureTurn back = InverseTurn(UprightTurn(orientation));
    const bool swapped = back.SwapsSides();
    test::JpegOptions options;
    options.width = swapped ? height : width;
    options.height = swapped ? width : height;
    options.quality = 95;
    options.sampling = test::Sampling::k444;
    if (orientation != 0) {
        options.marker = test::Marker::kExif;
        options.orientation = orientation;
    }
    // The stored pixel's place when shown, by turning it the way the tag does.
    const PictureTurn show = UprightTurn(orientation);
    // Each stored pixel holds its own index. After the turn, the value found at (x, y) tells which
    // stored pixel shows there, so the colour wanted at (x, y) can be filed under that index
    // without working out the mapping for each orientation.
    Bitmap stored;
    stored.Resize(options.width, options.height);
    for (int y = 0; y < stored.Height(); ++y) {
        for (int x = 0; x < stored.Width(); ++x) stored.SetPixel(x, y, y * stored.Width() + x);
    }
    const Bitmap shown = TurnedBitmap(stored, show);
    std::vector<test::Rgb> colors(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < shown.Height(); ++y) {
        for (int x = 0; x < shown.Width(); ++x) {
            // For 400 x 300 the lower half starts at row 150 and the green quarter ends at column
            // 99. No quarter turn or mirroring maps this pattern onto itself, so a wrongly turned
            // picture can be told from an upright one.
            colors[shown.Pixel(x, y)] = y >= height / 2 ? kBlue : x < width / 4 ? kGreen : kRed;
        }
    }
    // The lookup goes by stored position, so rows are options.width long, which is the upright
    // height when the sides are swapped. The table is captured by copy and lives as long as the
    // function that reads it.
    options.pixel = [colors, w = options.width](int x, int y) {
        return colors[static_cast<std::size_t>(y) * w + x];
    };
    test::WriteJpeg(path, options);
}

QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes.c_str());
}

// Builds the expected status text from the size of the file on disk, so the tests need not know
// how many bytes the encoder produced. A size of 1234567 would read "1,234,567byte".
QString SizeText(const std::string& path) {
    return Text(GroupThousands(FileSizeOf(path)) + "byte");
}

bool IsWhite(QRgb pixel) {
    return pixel == qRgb(255, 255, 255);
}

// The colour of the picture at (x, y) of `canvas` is close to `color`.
bool Shows(const QImage& canvas, int x, int y, test::Rgb color) {
    // A point outside the canvas counts as not showing the colour, so a misplaced picture fails
    // the check instead of reading a pixel that is not there.
    if (x < 0 || y < 0 || x >= canvas.width() || y >= canvas.height()) return false;
    const QRgb pixel = canvas.pixel(x, y);
    // Each channel may be off by up to 15 either way: a red of 230 passes from 215 to 245.
    return std::abs(qRed(pixel) - color.r) < 16 && std::abs(qGreen(pixel) - color.g) < 16 &&
           std::abs(qBlue(pixel) - color.b) < 16;
}

// The bounds of everything not white on `canvas`, as Left, Top, Right, Bottom.
TRect DrawnArea(const QImage& canvas) {
    // The area starts inside out, so the first coloured pixel sets all four edges. Right and
    // Bottom are exclusive: a lone pixel at (5, 7) gives 5, 7, 6, 8. With no such pixel the area
    // stays inside out and is returned as all zeros. White at a picture's edge would not count, so
    // the bounds are exact only for pictures coloured up to their edges.
    TRect area{canvas.width(), canvas.height(), 0, 0};
    for (int y = 0; y < canvas.height(); ++y) {
        for (int x = 0; x < canvas.width(); ++x) {
            if (IsWhite(canvas.pixel(x, y))) continue;
            area.Left = std::min(area.Left, x);
            area.Top = std::min(area.Top, y);
            area.Right = std::max(area.Right, x + 1);
            area.Bottom = std::max(area.Bottom, y + 1);
        }
    }
    return area.IsEmpty() ? TRect{} : area;
}

bool AllWhite(const QImage& canvas) {
    return DrawnArea(canvas).IsEmpty();
}

// The colour in the middle of the picture drawn on `canvas`.
bool ShowsInItsMiddle(const QImage& canvas, test::Rgb color) {
    // The middle is taken from what was drawn, not from the pane, so the check holds for a picture
    // placed against one side. An all-white canvas gives false.
    const TRect area = DrawnArea(canvas);
    return !area.IsEmpty() &&
           Shows(canvas, (area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2, color);
}

}  // namespace

// QtTest uses this to print the edges of both rectangles when a QCOMPARE of them fails. The text
// comes from QTest::toString because QtTest frees it with delete[].
char* toString(const TRect& r) {
    return QTest::toString(
        QString("(%1, %2, %3, %4)").arg(r.Left).arg(r.Top).arg(r.Right).arg(r.Bottom));
}

// Each private slot is a test, and one with a _data partner runs once per row. The files are
// written once in initTestCase; init and cleanup run around every row, so each starts with a new
// window and an empty list of messages. A test sets the window's options, calls Open with its
// records, then sends keys and clicks through helpers that wait until the window has finished
// drawing, and reads the canvases and status texts.
class CompareWindowTest : public QObject {
    Q_OBJECT

  private:
    test::TempDir dir_;
    std::string red_;         // 400 x 300
    std::string blue_;        // 400 x 300
    std::string greenBlank_;  // 200 x 100, in a folder whose name holds a blank
    std::string quoted_;      // a name holding a double quote and a comma
    std::string notJpeg_;
    // Nothing is ever written at this path, so opening it fails, while notJpeg_ can be read but
    // not decoded.
    std::string missing_;
    // Collects the messages the window reports, so the tests can count them. It is declared before
    // the window and so outlives it when the members are destroyed.
    std::unique_ptr<test::DialogAnswers> answers_;
    std::unique_ptr<TFViewGraph> window_;

    // Opens the window at kWindowSize on `records`, as an opening would.
    void Open(const std::vector<std::string>& records) {
        window_->SetRecords(records);
        window_->resize(kWindowSize);
        window_->show();
        // A failing QVERIFY returns only from this helper: the failure is recorded, but the test
        // that called it runs on.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
        QCoreApplication::processEvents();
        Settle();
    }

    // Waits until every picture shown is drawn or reported.
    void Settle() {
        // qWaitFor keeps the event loop running while it waits. Blocking the thread instead would
        // hold up the events by which the window takes over the finished pictures.
        QVERIFY(QTest::qWaitFor([this] { return !window_->Drawing(); }));
        // A report queued while the window opened.
        QCoreApplication::processEvents();
    }

    // The key goes straight to the list, and the helper returns only after the new pictures are
    // drawn. A test that looks at the window right after the key must call QTest::keyClick itself.
    void PressOnList(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(window_->CBFileList, key, modifiers);
        Settle();
    }

    void Click(QPushButton* button) {
        QTest::mouseClick(button, Qt::LeftButton);
        Settle();
    }

    const QImage& LeftCanvas() const { return window_->ILeft->Canvas(); }
    const QImage& RightCanvas() const { return window_->IRight->Canvas(); }

  private slots:
    void initTestCase() {
        // The folder has to exist before a picture is written into it. Its blank makes every path
        // below it one that a record must quote.
        std::filesystem::create_directory(dir_.File("my pics"));
        red_ = dir_.File("b.jpg");
        blue_ = dir_.File("a.jpg");
        greenBlank_ = dir_.File("my pics/c.jpg");
        quoted_ = dir_.File("say \"hi\", d.jpg");
        notJpeg_ = dir_.File("text.jpg");
        missing_ = dir_.File("moved away.jpg");
        WriteSolidJpeg(red_, 400, 300, kRed);
        WriteSolidJpeg(blue_, 400, 300, kBlue);
        // At 200 x 100 this picture is smaller than either pane, unlike the 400 x 300 ones, which
        // have to be shrunk to fit a pane 319 wide.
        WriteSolidJpeg(greenBlank_, 200, 100, kGreen);
        WriteSolidJpeg(quoted_, 400, 300, kGreen);
        test::WriteFile(notJpeg_, std::string("this is not a picture"));
    }

    void init() {
        // The message collector is in place before the window exists, and cleanup takes the two
        // down in the reverse order, so the window never runs without it.
        answers_ = std::make_unique<test::DialogAnswers>();
        window_ = std::make_unique<TFViewGraph>();
    }

    void cleanup() {
        window_.reset();
        answers_.reset();
    }

    void formHasItsComponents() {
        QCOMPARE(window_->windowTitle(), QString("画像比較ｳｨﾝﾄﾞｳ"));
        QVERIFY(!window_->CBFileList->isEditable());
        QCOMPARE(window_->BClose->text(), QString("閉じる"));
        QCOMPARE(window_->BSwap->text(), QString("交換"));
        QCOMPARE(window_->BListOut->text(), QString("除外"));
        for (QPushButton* button : {window_->BClose, window_->BSwap, window_->BListOut}) {
            QCOMPARE(button->size(), QSize(45, 20));
            // Push buttons in a QDialog are auto-default unless told otherwise, and Enter could
            // then press one of them. In this window Enter walks on to the next record.
            QVERIFY(!button->autoDefault());
        }
        // Tab goes from the list through the buttons in this order: close, swap, exclude.
        QCOMPARE(window_->CBFileList->nextInFocusChain(), window_->BClose);
        QCOMPARE(window_->BClose->nextInFocusChain(), window_->BSwap);
        QCOMPARE(window_->BSwap->nextInFocusChain(), window_->BListOut);
    }

    void layoutFollowsTheWidth_data() {
        // A pane is half the width, rounded down, less one: 640 / 2 - 1 is 319 and 1001 / 2 - 1 is
        // 499. The gap in the middle is therefore 2 pixels for an even width and 3 for an odd one.
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("paneWidth");
        QTest::newRow("opening width") << 640 << 319;
        QTest::newRow("odd width") << 1001 << 499;
    }

    void layoutFollowsTheWidth() {
        QFETCH(int, width);
        QFETCH(int, paneWidth);
        Open({MakeCommaRecord(red_, blue_)});
        window_->resize(width, 400);
        QCoreApplication::processEvents();

        QCOMPARE(window_->Panel->geometry(), QRect(0, 0, width, 25));
        // The buttons stand 49 pixels apart, 45 for the button and 4 between. The list starts at 2
        // and ends at width - 151, again 4 pixels short of the leftmost button at width - 147.
        QCOMPARE(window_->BClose->geometry(), QRect(width - 49, 3, 45, 20));
        QCOMPARE(window_->BSwap->x(), width - 98);
        QCOMPARE(window_->BListOut->x(), width - 147);
        QCOMPARE(window_->CBFileList->geometry(), QRect(2, 3, width - 153, 20));
        QCOMPARE(window_->ILeft->geometry(), QRect(0, 25, paneWidth, 400 - 25 - 19));
        QCOMPARE(window_->IRight->geometry(),
                 QRect(width - paneWidth, 25, paneWidth, 400 - 25 - 19));
        QCOMPARE(window_->StatusBar->geometry(), QRect(0, 400 - 19, width, 19));
        // The canvas must follow its pane on every resize, since the tests read positions on the
        // canvas as positions in the pane.
        QCOMPARE(LeftCanvas().size(), window_->ILeft->size());
        QCOMPARE(RightCanvas().size(), window_->IRight->size());
    }

    void opensOnTheFirstRecord() {
        Open({MakeCommaRecord(red_, blue_), MakeCommaRecord(blue_, greenBlank_)});
        QCOMPARE(window_->CBFileList->currentIndex(), 0);
        QCOMPARE(window_->CBFileList->count(), 2);
        // The list has the focus from the start, so the keys work without a click first.
        QCOMPARE(window_->focusWidget(), window_->CBFileList);
        QCOMPARE(Text(window_->LeftFile), Text(red_));
        QCOMPARE(Text(window_->RightFile), Text(blue_));
        QCOMPARE(window_->StatusText(0), SizeText(red_));
        QCOMPARE(window_->StatusText(1), SizeText(blue_));
        QVERIFY(window_->StatusText(0).endsWith("byte"));
        QVERIFY(ShowsInItsMiddle(LeftCanvas(), kRed));
        QVERIFY(ShowsInItsMiddle(RightCanvas(), kBlue));
        QVERIFY(answers_->messages.empty());
    }

    // Left against the middle of the window, right likewise, both centred
    // vertically; a picture smaller than its pane keeps its size.
    void placesThePairAgainstTheMiddle_data() {
        // The larger picture is drawn 300 * 319 / 400 = 239 high, with (321 - 239) / 2 = 41 rows
        // free above it, so it covers rows 41 to 280 and the full width of both panes.
        QTest::addColumn<bool>("large");
        QTest::addColumn<TRect>("left");
        QTest::addColumn<TRect>("right");
        // 400 x 300 into 319 x 321: the width decides, 319 / 400 of the height.
        QTest::newRow("shrunk") << true << TRect{0, 41, 319, 280} << TRect{0, 41, 319, 280};
        // The 200 x 100 picture keeps its size: it starts at 319 - 200 = 119 on the left, at 0 on
        // the right, and at (321 - 100) / 2 = 110 from the top.
        QTest::newRow("never enlarged")
            << false << TRect{119, 110, 319, 210} << TRect{0, 110, 200, 210};
    }

    void placesThePairAgainstTheMiddle() {
        QFETCH(bool, large);
        QFETCH(TRect, left);
        QFETCH(TRect, right);
        const std::string& file = large ? red_ : greenBlank_;
        // The same file stands on both sides, so the two areas can differ only by how each side is
        // aligned.
        Open({MakeCommaRecord(file, file)});
        QCOMPARE(DrawnArea(LeftCanvas()), left);
        QCOMPARE(DrawnArea(RightCanvas()), right);
    }

    void splitsTheRecord_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("left");
        QTest::addColumn<QString>("right");
        QTest::addColumn<QString>("caption");
        const QString red = Text(red_);
        const QString blue = Text(blue_);
        const QString green = Text(greenBlank_);
        // The caption tells whether the record is marked: a leading semicolon turns the button
        // from exclude (除外) to restore (復帰). The semicolon is no part of the left path, and
        // neither are the quotes around a path or the blanks beside the comma.
        QTest::newRow("plain") << red + "," + blue << red << blue << "除外";
        QTest::newRow("quoted path with a blank")
            << "\"" + green + "\"," + red << green << red << "除外";
        QTest::newRow("marked") << ";\"" + green + "\"," + red << green << red << "復帰";
        QTest::newRow("doubled quote inside")
            << Text(MakeCommaRecord(blue_, quoted_)) << blue << Text(quoted_) << "除外";
        QTest::newRow("blanks around the comma")
            << "  " + red + " ,  " + blue << red << blue << "除外";
    }

    void splitsTheRecord() {
        QFETCH(QString, record);
        QFETCH(QString, left);
        QFETCH(QString, right);
        QFETCH(QString, caption);
        Open({record.toStdString()});
        QCOMPARE(Text(window_->LeftFile), left);
        QCOMPARE(Text(window_->RightFile), right);
        QCOMPARE(window_->BListOut->text(), caption);
        // The list shows the record exactly as it was given, quotes, mark and extra blanks
        // included; only the two paths taken from it are stripped.
        QCOMPARE(window_->CBFileList->itemText(0), record);
        QVERIFY(answers_->messages.empty());
    }

    void swapRewritesTheItemAndKeepsTheMark_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("swapped");
        const QString red = Text(red_);
        const QString blue = Text(blue_);
        const QString green = Text(greenBlank_);
        // Swapping quotes each path anew for its new place: the path with a blank has its quotes
        // on either side, the plain one has none. The semicolon belongs to the record, not to the
        // left path, and stays in front.
        QTest::newRow("plain") << red + "," + blue << blue + "," + red;
        QTest::newRow("path with a blank comes left") << blue + ",\"" + green + "\""
                                                      << "\"" + green + "\"," + blue;
        QTest::newRow("quoted path moves right")
            << "\"" + green + "\"," + red << red + ",\"" + green + "\"";
        QTest::newRow("mark kept") << ";" + red + "," + blue << ";" + blue + "," + red;
    }

    void swapRewritesTheItemAndKeepsTheMark() {
        QFETCH(QString, record);
        QFETCH(QString, swapped);
        // The record under test comes second, after one that reads the same when swapped but is
        // checked too, so that a change to the wrong item's text or mark shows.
        Open({MakeCommaRecord(blue_, blue_), record.toStdString()});
        window_->CBFileList->setCurrentIndex(1);
        // An index set by program does not emit the activated signal a user's choice does, so the
        // handler is called directly to take up record 1.
        window_->CBFileListChange();
        const std::string left = window_->LeftFile;
        const std::string right = window_->RightFile;
        const QString caption = window_->BListOut->text();

        Click(window_->BSwap);
        QCOMPARE(Text(window_->Records()[1]), swapped);
        QCOMPARE(window_->CBFileList->itemText(1), swapped);
        QCOMPARE(window_->CBFileList->currentIndex(), 1);
        // The paths in use must change along with the text. If only the item were rewritten, the
        // next action would still work on the old order.
        QCOMPARE(window_->LeftFile, right);
        QCOMPARE(window_->RightFile, left);
        QCOMPARE(window_->BListOut->text(), caption);
        QCOMPARE(Text(window_->Records()[0]), Text(MakeCommaRecord(blue_, blue_)));
    }

    // The protected file is marked after its size, on whichever side a swap
    // puts it; the other side shows its size alone.
    void marksAProtectedFile() {
        // The folders are set before the window opens, so that the first record already shows the
        // mark. Only the picture in "my pics" lies under them.
        window_->SetProtectedFolders({dir_.File("my pics")});
        Open({MakeCommaRecord(red_, greenBlank_)});
        const QString mark = QStringLiteral(" [保護]");
        QCOMPARE(window_->StatusText(0), SizeText(red_));
        QCOMPARE(window_->StatusText(1), SizeText(greenBlank_) + mark);
        Click(window_->BSwap);
        QCOMPARE(window_->StatusText(0), SizeText(greenBlank_) + mark);
        QCOMPARE(window_->StatusText(1), SizeText(red_));
    }

    void swapShowsTheFilesTheOtherWayRound() {
        Open({MakeCommaRecord(red_, blue_)});
        Click(window_->BSwap);
        QVERIFY(ShowsInItsMiddle(LeftCanvas(), kBlue));
        QVERIFY(ShowsInItsMiddle(RightCanvas(), kRed));
        QCOMPARE(window_->StatusText(0), SizeText(blue_));
        // The click must not leave the focus on the button, or the next Enter or keypad key would
        // no longer reach the list.
        QCOMPARE(window_->focusWidget(), window_->CBFileList);
    }

    void excludeAndRestoreToggleTheMark() {
        const std::string record = MakeCommaRecord(red_, blue_);
        Open({record});
        Click(window_->BListOut);
        // Excluding puts a semicolon before the record and changes nothing else, so the second
        // click can take it off and give back the very same text. The selection and the pictures
        // stay.
        QCOMPARE(window_->Records()[0], ";" + record);
        QCOMPARE(window_->CBFileList->itemText(0), Text(";" + record));
        QCOMPARE(window_->BListOut->text(), QString("復帰"));
        QCOMPARE(window_->CBFileList->currentIndex(), 0);
        QCOMPARE(Text(window_->LeftFile), Text(red_));
        QVERIFY(ShowsInItsMiddle(LeftCanvas(), kRed));

        Click(window_->BListOut);
        QCOMPARE(window_->Records()[0], record);
        QCOMPARE(window_->BListOut->text(), QString("除外"));
    }

    void enterWalksToTheEndAndStartsOver() {
        const std::vector<std::string> records = {MakeCommaRecord(red_, blue_),
                                                  MakeCommaRecord(blue_, greenBlank_),
                                                  ";" + MakeCommaRecord(greenBlank_, red_)};
        Open(records);
        PressOnList(Qt::Key_Return);
        QCOMPARE(window_->CBFileList->currentIndex(), 1);
        QCOMPARE(Text(window_->RightFile), Text(greenBlank_));
        // The keypad's Enter arrives as another key code with the keypad modifier and must do the
        // same as the main one.
        PressOnList(Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(window_->CBFileList->currentIndex(), 2);
        QCOMPARE(window_->BListOut->text(), QString("復帰"));

        // Past the last record nothing is selected, nothing is shown and the
        // buttons change nothing.
        PressOnList(Qt::Key_Return);
        QCOMPARE(window_->CBFileList->currentIndex(), -1);
        QVERIFY(window_->LeftFile.empty());
        QVERIFY(window_->RightFile.empty());
        QVERIFY(AllWhite(LeftCanvas()));
        QVERIFY(AllWhite(RightCanvas()));
        QCOMPARE(window_->StatusText(0), QString());
        QCOMPARE(window_->BListOut->text(), QString("除外"));
        // With index -1 there is no record to change. The handlers are called directly, and the
        // keypad keys are sent as well; the records compared below must come out untouched.
        window_->BSwapClick();
        window_->BListOutClick();
        PressOnList(Qt::Key_1, Qt::KeypadModifier);
        QVERIFY(!window_->SingleView());
        PressOnList(Qt::Key_2, Qt::KeypadModifier);
        QCOMPARE(window_->Records(), records);
        QCOMPARE(window_->CBFileList->currentIndex(), -1);

        // From no selection, Enter goes to index 0, so the walk starts over after one step without
        // a picture.
        PressOnList(Qt::Key_Return);
        QCOMPARE(window_->CBFileList->currentIndex(), 0);
        QCOMPARE(Text(window_->LeftFile), Text(red_));
        QVERIFY(ShowsInItsMiddle(LeftCanvas(), kRed));
        QVERIFY(answers_->messages.empty());
    }

    // While a pair is shown the next one is decoded ahead: Enter draws it at
    // once, with no decode left to wait for.
    void enterShowsThePairDecodedAhead() {
        Open({MakeCommaRecord(red_, blue_), MakeCommaRecord(blue_, greenBlank_)});
        // This waits for the browser's workers, which goes beyond Settle: the window may have
        // finished drawing the first pair while the second is still being decoded.
        window_->Browser().WaitUntilIdle();
        // The key is sent without the helper, because waiting for the drawing would hide whether
        // the pair was ready at the key press.
        QTest::keyClick(window_->CBFileList, Qt::Key_Return);
        QVERIFY(!window_->Drawing());
        QVERIFY(ShowsInItsMiddle(LeftCanvas(), kBlue));
        QVERIFY(ShowsInItsMiddle(RightCanvas(), kGreen));
        QCOMPARE(window_->StatusText(1), SizeText(greenBlank_));
    }

    // With FindScaledCopies a picture shows upright by its Exif orientation,
    // and a pair of two sizes or orientations at one size, each with its
    // pixel size under it; without it, as stored, each at its own fit, and
    // the texts are the sizes alone.
    void scaledCopiesShowUprightAtOneSize_data() {
        // Widths and heights are those of the upright picture. With a caption the fit leaves 20
        // rows below: (301 - 239) / 2 = 31 rows stay free above, so the picture covers rows 31 to
        // 270. Without one it has all 321 rows and covers 41 to 280.
        QTest::addColumn<bool>("scaled");
        QTest::addColumn<int>("leftWidth");
        QTest::addColumn<int>("leftHeight");
        QTest::addColumn<int>("leftOrientation");
        QTest::addColumn<int>("rightWidth");
        QTest::addColumn<int>("rightHeight");
        QTest::addColumn<TRect>("left");
        QTest::addColumn<TRect>("right");
        QTest::addColumn<QString>("leftCaption");
        QTest::addColumn<QString>("rightCaption");
        // 400 x 300 into 319 x 301 (the pane less the caption): 319 x 239.
        QTest::newRow("tagged a quarter turn")
            << true << 400 << 300 << 6 << 400 << 300 << TRect{0, 31, 319, 270}
            << TRect{0, 31, 319, 270} << "400×300"
            << "400×300";
        QTest::newRow("tagged mirrored and turned")
            << true << 400 << 300 << 7 << 400 << 300 << TRect{0, 31, 319, 270}
            << TRect{0, 31, 319, 270} << "400×300"
            << "400×300";
        QTest::newRow("two sizes, the smaller enlarged")
            << true << 400 << 300 << 0 << 200 << 150 << TRect{0, 31, 319, 270}
            << TRect{0, 31, 319, 270} << "400×300"
            << "200×150";
        // Orientation 1 means the picture is already upright, so with equal sizes on both sides
        // there is nothing to explain: no caption, and the full pane for the picture.
        QTest::newRow("one size untagged, as without")
            << true << 400 << 300 << 1 << 400 << 300 << TRect{0, 41, 319, 280}
            << TRect{0, 41, 319, 280} << ""
            << "";
        // 300 x 400 as stored into 319 x 321: 240 x 321, against the middle.
        QTest::newRow("off: tagged as stored")
            << false << 400 << 300 << 6 << 400 << 300 << TRect{79, 0, 319, 321}
            << TRect{0, 41, 319, 280} << ""
            << "";
        // Without the option the 200 x 150 picture keeps its size and starts (321 - 150) / 2 = 85
        // rows down, while its larger partner is shrunk to the pane's width.
        QTest::newRow("off: two sizes, never enlarged")
            << false << 400 << 300 << 0 << 200 << 150 << TRect{0, 41, 319, 280}
            << TRect{0, 85, 200, 235} << ""
            << "";
    }

    void scaledCopiesShowUprightAtOneSize() {
        QFETCH(bool, scaled);
        QFETCH(int, leftWidth);
        QFETCH(int, leftHeight);
        QFETCH(int, leftOrientation);
        QFETCH(int, rightWidth);
        QFETCH(int, rightHeight);
        QFETCH(TRect, left);
        QFETCH(TRect, right);
        QFETCH(QString, leftCaption);
        QFETCH(QString, rightCaption);
        const std::string leftFile = dir_.File("tagged.jpg");
        const std::string rightFile = dir_.File("upright.jpg");
        // Every row writes new pictures under the same two names. The window is new for each row
        // as well, so none can show a picture of the row before.
        WriteSplitJpeg(leftFile, leftWidth, leftHeight, leftOrientation);
        WriteSplitJpeg(rightFile, rightWidth, rightHeight, 0);
        // The option has to be set before the window opens, since the first record is fitted and
        // captioned while opening.
        window_->SetScaledCopies(scaled);
        Open({MakeCommaRecord(leftFile, rightFile)});

        QCOMPARE(window_->PictureTarget(PairSide::kLeft), left);
        QCOMPARE(window_->PictureTarget(PairSide::kRight), right);
        QCOMPARE(window_->PixelSizeText(PairSide::kLeft), leftCaption);
        QCOMPARE(window_->PixelSizeText(PairSide::kRight), rightCaption);
        QCOMPARE(window_->StatusText(0), SizeText(leftFile));
        QCOMPARE(window_->StatusText(1), SizeText(rightFile));
        // Green at the top left, red at the top right, blue below wherever
        // the picture shows upright.
        const bool upright = scaled || leftOrientation <= 1;
        for (const auto& [canvas, target, shownUpright] :
             {std::tuple{&LeftCanvas(), left, upright}, std::tuple{&RightCanvas(), right, true}}) {
            // The points lie well inside their colours, away from edges blurred by scaling. For a
            // target 319 x 239 at row 41 they are 39 pixels in from each side and 59 rows down,
            // and the green reaches about 80 pixels in.
            const int high = target.Top + target.Height() / 4;
            const int eighth = target.Width() / 8;
            // Comparing with the expected flag tests both ways: an upright picture must show green
            // and red at these points, and one stored sideways must not.
            QCOMPARE(Shows(*canvas, target.Left + eighth, high, kGreen), shownUpright);
            QCOMPARE(Shows(*canvas, target.Right - eighth, high, kRed), shownUpright);
            QVERIFY(!shownUpright || Shows(*canvas, (target.Left + target.Right) / 2,
                                           target.Bottom - target.Height() / 4, kBlue));
        }
        // The caption starts right below the picture, in rows 270 to 289 for these targets, still
        // inside the 321 rows of the pane. Anything not white in that strip counts as the caption.
        if (!leftCaption.isEmpty()) {
            // The caption under each picture, inside its pane.
            QVERIFY(!AllWhite(LeftCanvas().copy(left.Left, left.Bottom, left.Width(), 20)));
            QVERIFY(!AllWhite(RightCanvas().copy(right.Left, right.Bottom, right.Width(), 20)));
        }
        QVERIFY(answers_->messages.empty());
    }

    void keypadShowsOnePictureAlone_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("showsLeft");
        QTest::newRow("keypad 1: left") << int(Qt::Key_1) << true;
        QTest::newRow("keypad 3: right") << int(Qt::Key_3) << false;
    }

    void keypadShowsOnePictureAlone() {
        QFETCH(int, key);
        QFETCH(bool, showsLeft);
        Open({MakeCommaRecord(red_, blue_), MakeCommaRecord(blue_, red_)});
        PressOnList(Qt::Key(key), Qt::KeypadModifier);
        QVERIFY(window_->SingleView());
        // One picture alone takes the left pane, widened to the whole window, whichever side it
        // comes from; the right pane shrinks to nothing. So the canvas to look at is the left one
        // for both keys.
        QCOMPARE(window_->ILeft->geometry(), QRect(0, 25, 640, 365 - 25 - 19));
        QCOMPARE(window_->IRight->width(), 0);
        QVERIFY(!window_->IRight->isVisible());
        // 400 x 300 fits into 640 x 321 unscaled; centred both ways.
        QCOMPARE(DrawnArea(LeftCanvas()), (TRect{120, 10, 520, 310}));
        QVERIFY(ShowsInItsMiddle(LeftCanvas(), showsLeft ? kRed : kBlue));
        // The status texts go on describing the pair, not just the picture shown.
        QCOMPARE(window_->StatusText(0), SizeText(red_));
        QCOMPARE(window_->StatusText(1), SizeText(blue_));

        // Keypad 2 returns to the pair on the same record.
        PressOnList(Qt::Key_2, Qt::KeypadModifier);
        QVERIFY(!window_->SingleView());
        QCOMPARE(window_->ILeft->width(), 319);
        QVERIFY(window_->IRight->isVisible());
        QVERIFY(ShowsInItsMiddle(LeftCanvas(), kRed));
        QVERIFY(ShowsInItsMiddle(RightCanvas(), kBlue));

        // So does choosing another record with the arrow keys.
        PressOnList(Qt::Key(key), Qt::KeypadModifier);
        PressOnList(Qt::Key_Down);
        QVERIFY(!window_->SingleView());
        QCOMPARE(window_->CBFileList->currentIndex(), 1);
        QVERIFY(ShowsInItsMiddle(LeftCanvas(), kBlue));
        QVERIFY(ShowsInItsMiddle(RightCanvas(), kRed));
    }

    void digitsOffTheKeypadKeepTheListsBehaviour() {
        Open({MakeCommaRecord(red_, blue_)});
        // The same key without the keypad modifier is left to the list, so it must not switch to a
        // single picture.
        PressOnList(Qt::Key_1);
        QVERIFY(!window_->SingleView());
    }

    void escapeDoesNotThrowTheChangesAway() {
        Open({MakeCommaRecord(red_, blue_)});
        Click(window_->BListOut);
        PressOnList(Qt::Key_Escape);
        // A QDialog normally hides itself on Escape. Visibility is what tells here, because 0 is
        // also the value of QDialog::Rejected.
        QVERIFY(window_->isVisible());
        QCOMPARE(window_->result(), 0);
    }

    // ShowModal maximises the window; the pair is fitted to the size it opens
    // at, even when the window system applies that size after showing it.
    void differenceViewIsOffUntilToggled_data() {
        // The first number counts pixels at one eighth of the size, 400 / 8 = 50 by 300 / 8
        // rounded up to 38, which makes 1,900 when every one differs. The allowance belongs to the
        // left picture and is the same for both rows.
        QTest::addColumn<bool>("samePicture");
        QTest::addColumn<QString>("status");
        // 400 x 300 is 50 x 38 at the comparison's scale: an allowance of 1.
        QTest::newRow("every pixel differs") << false << QString("差分 1,900 / 許容 1 画素");
        QTest::newRow("identical pictures") << true << QString("差分 0 / 許容 1 画素");
    }

    void differenceViewIsOffUntilToggled() {
        QFETCH(bool, samePicture);
        QFETCH(QString, status);
        // The tolerances are given before opening. The first one decides whether a pixel differs,
        // the second how many differing pixels are still allowed.
        window_->SetTolerances(20, 10);
        const std::string right = samePicture ? red_ : blue_;
        Open({MakeCommaRecord(red_, right)});
        const test::Rgb rightColor = samePicture ? kRed : kBlue;
        QVERIFY(!window_->DifferenceView());
        QVERIFY(window_->DifferenceStatus().isEmpty());
        QVERIFY(ShowsInItsMiddle(RightCanvas(), rightColor));

        PressOnList(Qt::Key_D);
        QVERIFY(window_->DifferenceView());
        QCOMPARE(window_->DifferenceStatus(), status);
        // The count has a text of its own; the file size in the status bar stays while the view is
        // on.
        QCOMPARE(window_->StatusText(1), SizeText(right));
        const TRect area = DrawnArea(RightCanvas());
        const QRgb middle =
            RightCanvas().pixel((area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2);
        // Identical pictures get no marks, so the right one must look as it did. For the others
        // the test asks only for a strong red and a weak blue in the middle, which the plain blue
        // of 20, 20, 230 fails on both counts.
        if (samePicture) {
            QVERIFY(Shows(RightCanvas(), (area.Left + area.Right) / 2, (area.Top + area.Bottom) / 2,
                          kRed));
        } else {
            QVERIFY2(qRed(middle) > 150 && qBlue(middle) < 120, "the blue picture is marked red");
        }
        QVERIFY(ShowsInItsMiddle(LeftCanvas(), kRed));

        PressOnList(Qt::Key_D);
        QVERIFY(!window_->DifferenceView());
        QVERIFY(ShowsInItsMiddle(RightCanvas(), rightColor));

        // Each opening starts with the view off.
        PressOnList(Qt::Key_D);
        window_->hide();
        Open({MakeCommaRecord(red_, right)});
        QVERIFY(!window_->DifferenceView());
        QVERIFY(ShowsInItsMiddle(RightCanvas(), rightColor));
    }

    // Two 800 x 300 pictures, each of two halves: 1:1 on a point of the left
    // half shows both left halves; a drag of 300 pixels brings both right halves.
    void zoomShowsBothAtOneSpotAndPansBoth() {
        const auto halves = [this](const std::string& name, test::Rgb left, test::Rgb right) {
            test::JpegOptions options;
            options.width = 800;
            options.height = 300;
            options.quality = 95;
            options.sampling = test::Sampling::k444;
            options.pixel = [left, right](int x, int) { return x < 400 ? left : right; };
            const std::string path = dir_.File(name);
            test::WriteJpeg(path, options);
            return path;
        };
        const std::string first = halves("halves1.jpg", kRed, kGreen);
        const std::string second = halves("halves2.jpg", kBlue, test::Rgb{240, 240, 20});
        Open({MakeCommaRecord(first, second)});
        const auto middle = [](const QImage& canvas, test::Rgb color) {
            return Shows(canvas, canvas.width() / 2, canvas.height() / 2, color);
        };
        const TRect drawn = DrawnArea(LeftCanvas());
        // Three eighths across the left picture: picture x 300.
        const QPoint spot(drawn.Left + drawn.Width() * 3 / 8, (drawn.Top + drawn.Bottom) / 2);
        QTest::mouseDClick(window_->ILeft, Qt::LeftButton, Qt::NoModifier, spot);
        QVERIFY(window_->Zoomed());
        Settle();
        QVERIFY(middle(LeftCanvas(), kRed));
        QVERIFY(middle(RightCanvas(), kBlue));
        // At 1:1 the pane shows 319 of the 800 columns: the red and green
        // boundary at column 400 lies 100 pixels right of the middle.
        const int boundary = LeftCanvas().width() / 2 + 100;
        // The margin of 3 pixels takes up rounding: the fitted picture is only 319 wide, so the
        // spot at its column 119 stands for picture column 119 * 800 / 319 = 298, not exactly 300.
        QVERIFY(Shows(LeftCanvas(), boundary - 3, LeftCanvas().height() / 2, kRed));
        QVERIFY(Shows(LeftCanvas(), boundary + 3, LeftCanvas().height() / 2, kGreen));

        // Dragging the right pane 300 pixels to the left moves both pictures.
        const QPoint from(RightCanvas().width() - 10, RightCanvas().height() / 2);
        QTest::mousePress(window_->IRight, Qt::LeftButton, Qt::NoModifier, from);
        // The event names the left button as held, which makes the movement a drag. It needs the
        // global position too, mapped from the same point.
        QMouseEvent move(QEvent::MouseMove, QPointF(from - QPoint(300, 0)),
                         window_->IRight->mapToGlobal(QPointF(from - QPoint(300, 0))),
                         Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window_->IRight, &move);
        QTest::mouseRelease(window_->IRight, Qt::LeftButton, Qt::NoModifier, from - QPoint(300, 0));
        // The middle is now near picture column 598, in the right half of both pictures, and the
        // pane ends near 757, short of the 800 columns, so no edge limits the pan. There is no
        // wait: the whole pictures are decoded already.
        QVERIFY(middle(LeftCanvas(), kGreen));
        QVERIFY(middle(RightCanvas(), test::Rgb{240, 240, 20}));

        // A double click ends it: the fitted pair again.
        QTest::mouseDClick(window_->IRight, Qt::LeftButton, Qt::NoModifier, from);
        QVERIFY(!window_->Zoomed());
        // The fitted pair must be back at once and at the same place, as nothing needs decoding
        // again.
        QCOMPARE(DrawnArea(LeftCanvas()), drawn);
        // Outside the picture a double click does nothing.
        QTest::mouseDClick(window_->ILeft, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
        QVERIFY(!window_->Zoomed());
        // A new selection ends it too.
        QTest::mouseDClick(window_->ILeft, Qt::LeftButton, Qt::NoModifier, spot);
        QVERIFY(window_->Zoomed());
        Settle();
        PressOnList(Qt::Key_Return);
        QVERIFY(!window_->Zoomed());
    }

    // The difference and the 1:1 view's whole pictures are made by the
    // browser's workers: each step returns at once, the window handles an
    // event posted after it while the work goes on, and draws the result once
    // it comes. The count shown is the comparison's own measure; a result for
    // a pair left meanwhile is dropped.
    void pairWorkLeavesTheWindowResponsive() {
        const std::string photo = dir_.File("photo 1.jpg");
        const std::string again = dir_.File("photo 2.jpg");
        test::JpegOptions options;
        // The size makes decoding slow enough for a queued event to be handled before it ends.
        // Both files hold one pattern at two qualities, so they differ by compression loss only.
        options.width = 3200;
        options.height = 2400;
        options.pixel = test::PhotoPattern(11);
        test::WriteJpeg(photo, options);
        options.quality = 30;
        test::WriteJpeg(again, options);
        window_->SetTolerances(20, 10);
        Open({MakeCommaRecord(photo, again), MakeCommaRecord(red_, blue_)});

        // True only if three things hold: work is pending when the step returns, an event posted
        // afterwards is handled, and work is still pending at that moment. A step that decoded on
        // the window's own thread would fail the first or the last. The queued call writes to
        // locals by reference, which holds because Settle processes it before they go away.
        const auto respondsDuring = [this](const std::function<void()>& step) {
            step();
            const bool waited = window_->Drawing();
            bool handled = false;
            bool stillWaiting = false;
            QMetaObject::invokeMethod(
                window_.get(),
                [&] {
                    handled = true;
                    stillWaiting = window_->Drawing();
                },
                Qt::QueuedConnection);
            Settle();
            return waited && handled && stillWaiting;
        };
        const auto doubleClick = [this](QPoint at) {
            QMouseEvent click(QEvent::MouseButtonDblClick, QPointF(at),
                              window_->ILeft->mapToGlobal(QPointF(at)), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(window_->ILeft, &click);
        };

        QVERIFY(respondsDuring([this] { window_->SetDifferenceView(true); }));
        // The expected count is measured here from the two reduced pictures, with the same 20 and
        // 10 the window was given, and put into words by the same function. The check that it is
        // above zero keeps the comparison from passing on two empty results.
        Bitmap left;
        Bitmap right;
        LoadReducedPicture(photo, left);
        LoadReducedPicture(again, right);
        PairDifference measured;
        measured.pixels = MeasureDifference(left, right, 20, false).pixels;
        measured.allowance = MatchAllowance(left, 10);
        QVERIFY(measured.pixels > 0);
        QCOMPARE(window_->DifferenceStatus(), Text(DifferenceText(measured)));

        const TRect drawn = DrawnArea(LeftCanvas());
        const QPoint spot((drawn.Left + drawn.Right) / 2, (drawn.Top + drawn.Bottom) / 2);
        QVERIFY(respondsDuring([&] { doubleClick(spot); }));
        QVERIFY(window_->Zoomed());
        Bitmap full;
        LoadFullPicture(photo, full);
        // The zoom centre is a fraction of the picture, so it is multiplied by the full size to
        // find the pixel. At 1:1 nothing is scaled, so the pixel in the middle of the pane must
        // match exactly; the bitmap keeps red in the lowest byte.
        const std::uint32_t c =
            full.Pixel(static_cast<int>(window_->ZoomCentre().x() * full.Width()),
                       static_cast<int>(window_->ZoomCentre().y() * full.Height()));
        QCOMPARE(LeftCanvas().pixel(LeftCanvas().width() / 2, LeftCanvas().height() / 2),
                 qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
        doubleClick(spot);
        Settle();
        QVERIFY(!window_->Zoomed());

        // Left for the next pair while the whole pictures are decoded.
        doubleClick(spot);
        QVERIFY(window_->Zoomed());
        PressOnList(Qt::Key_Down);
        // First the workers finish the work left behind, then the event loop delivers what they
        // made. Only after both steps is it certain that the late result was dropped and did not
        // bring the 1:1 view back.
        window_->Browser().WaitUntilIdle();
        QCoreApplication::processEvents();
        QVERIFY(!window_->Zoomed());
        QVERIFY(ShowsInItsMiddle(LeftCanvas(), kRed));
        // Within one opening the difference view stays on from record to record, so the status now
        // gives the count of the red and blue pair.
        QCOMPARE(window_->DifferenceStatus(), QString("差分 1,900 / 許容 1 画素"));
    }

    void opensMaximisedAndFitsThePairToThatSize() {
        window_->SetRecords({MakeCommaRecord(red_, blue_)});
        bool maximised = false;
        QSize pane;
        TRect left;
        TRect right;
        // ShowModal returns only when the window is closed, so the look at the window is queued
        // beforehand and runs inside its event loop. It stores what it finds, and the checks
        // follow afterwards, because a failing QVERIFY in the lambda would leave only the lambda.
        // Without the close at its end the test would hang.
        QMetaObject::invokeMethod(
            window_.get(),
            [&] {
                QCoreApplication::processEvents();
                Settle();
                maximised = window_->isMaximized();
                pane = window_->ILeft->size();
                left = DrawnArea(LeftCanvas());
                right = DrawnArea(RightCanvas());
                window_->close();
            },
            Qt::QueuedConnection);
        QCOMPARE(window_->ShowModal(), int(QDialog::Rejected));
        QVERIFY(maximised);
        QCOMPARE(pane, QSize(window_->width() / 2 - 1, window_->height() - 25 - 19));
        const TRect box{0, 0, pane.width(), pane.height()};
        // The expected places come from the pane's actual size, since a maximised window depends
        // on the screen. The left picture sits at the far edge of its pane and the right one at
        // the near edge, so both touch the middle.
        QCOMPARE(left, FitPicture(400, 300, box, fitCenter, fitFar));
        QCOMPARE(right, FitPicture(400, 300, box, fitCenter, fitNear));
    }

    void closeButtonAcceptsAndCloseBoxRejects() {
        Open({MakeCommaRecord(red_, blue_)});
        QTest::mouseClick(window_->BClose, Qt::LeftButton);
        QVERIFY(!window_->isVisible());
        QCOMPARE(window_->result(), int(QDialog::Accepted));

        // The same window opens a second time after being accepted, and the result must then be
        // that of the new closing.
        Open({MakeCommaRecord(red_, blue_)});
        window_->close();
        QVERIFY(!window_->isVisible());
        QCOMPARE(window_->result(), int(QDialog::Rejected));
    }

    // A picture that cannot be shown is reported once; what was drawn before
    // stays and the window goes on working.
    void badPictureIsReportedAndTheWindowStaysUsable_data() {
        QTest::addColumn<bool>("rightFails");
        QTest::addColumn<bool>("missing");
        QTest::newRow("right file moved away") << true << true;
        QTest::newRow("right file not a JPEG") << true << false;
        QTest::newRow("left file moved away") << false << true;
    }

    void badPictureIsReportedAndTheWindowStaysUsable() {
        QFETCH(bool, rightFails);
        QFETCH(bool, missing);
        const std::string& bad = missing ? missing_ : notJpeg_;
        Open({rightFails ? MakeCommaRecord(red_, bad) : MakeCommaRecord(bad, red_),
              MakeCommaRecord(blue_, red_)});
        // One message for the pair, even when the bad file comes first and the good one after it
        // is not drawn.
        QCOMPARE(answers_->messages.size(), std::size_t{1});
        QVERIFY(!answers_->messages[0].text.isEmpty());
        // The right pane stays empty in every row. When the left file fails, the right one is not
        // shown either, although it is a good picture, and both status texts stay blank.
        QVERIFY(AllWhite(RightCanvas()));
        QCOMPARE(window_->StatusText(1), QString());
        if (rightFails) {
            QVERIFY(ShowsInItsMiddle(LeftCanvas(), kRed));
            QCOMPARE(window_->StatusText(0), SizeText(red_));
        } else {
            QVERIFY(AllWhite(LeftCanvas()));
            QCOMPARE(window_->StatusText(0), QString());
        }

        PressOnList(Qt::Key_Return);
        // Going on to a good pair adds no message: the failure is not reported a second time
        // afterwards.
        QCOMPARE(answers_->messages.size(), std::size_t{1});
        QVERIFY(ShowsInItsMiddle(LeftCanvas(), kBlue));
        QVERIFY(ShowsInItsMiddle(RightCanvas(), kRed));

        // A single view of the bad file reports again and leaves the pane white.
        PressOnList(Qt::Key_Up);
        // Messages from going back to the bad pair are dropped, so the count below belongs to the
        // single view alone.
        answers_->messages.clear();
        PressOnList(rightFails ? Qt::Key_3 : Qt::Key_1, Qt::KeypadModifier);
        QCOMPARE(answers_->messages.size(), std::size_t{1});
        // The left canvas is the one to check for either key, because a single picture is shown
        // there even when it is the right file.
        QVERIFY(AllWhite(LeftCanvas()));
    }

    // The pictures are decoded reduced when that covers the drawn size; what
    // shows must match a full decode scaled down.
    void reducedDecodeLooksLikeAFullOne() {
        const std::string photo = dir_.File("photo.jpg");
        test::JpegOptions options;
        options.width = 3200;
        options.height = 2400;
        options.pixel = test::PhotoPattern(7);
        test::WriteJpeg(photo, options);
        Open({MakeCommaRecord(photo, photo)});

        const TRect target = FitPicture(3200, 2400, {0, 0, 319, 321}, fitCenter, fitFar);
        QCOMPARE(DrawnArea(LeftCanvas()), target);
        // One eighth of 3200 x 2400 is 400 x 300, which still covers the 319 x 239 drawn. The
        // check makes sure that the smallest decode is enough here, so that a reduced picture is
        // what gets compared with the full one.
        QCOMPARE(SmallestCoveringScale({3200, 2400}, target.Width(), target.Height()),
                 DecodeScale::kEighth);

        Bitmap full;
        LoadFullPicture(photo, full);
        QImage reference(full.Width(), full.Height(), QImage::Format_RGB32);
        for (int y = 0; y < full.Height(); ++y) {
            for (int x = 0; x < full.Width(); ++x) {
                const std::uint32_t c = full.Pixel(x, y);
                reference.setPixel(x, y, qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
            }
        }
        // The aspect ratio is ignored so that the reference has exactly the target's size. Keeping
        // it could make the result a pixel smaller, and the loop below would read past its edge.
        reference = reference.scaled(target.Width(), target.Height(), Qt::IgnoreAspectRatio,
                                     Qt::SmoothTransformation);
        long long total = 0;
        int worst = 0;
        for (int y = 0; y < target.Height(); ++y) {
            for (int x = 0; x < target.Width(); ++x) {
                const QRgb shown = LeftCanvas().pixel(target.Left + x, target.Top + y);
                const QRgb expected = reference.pixel(x, y);
                for (const int d : {qRed(shown) - qRed(expected), qGreen(shown) - qGreen(expected),
                                    qBlue(shown) - qBlue(expected)}) {
                    total += std::abs(d);
                    worst = std::max(worst, std::abs(d));
                }
            }
        }
        // The mean runs over all three channels of every drawn pixel and must stay below 4 of 255
        // levels. The largest single difference is only logged, as one sharp edge can differ much
        // between the two ways of scaling.
        const double mean = double(total) / (3.0 * target.Width() * target.Height());
        qInfo("reduced against full decode: mean difference %.2f, largest %d", mean, worst);
        QVERIFY2(mean < 4.0, qPrintable(QString::number(mean)));
    }
};

}  // namespace velmora

// Widgets need a QApplication, which this main creates before it runs the slots. The class with
// Q_OBJECT is defined in a source file, so its moc output has to be included here as well.
QTEST_MAIN(velmora::CompareWindowTest)
#include "CompareWindowTest.moc"
