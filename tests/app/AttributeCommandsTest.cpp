// The attribute and sort commands, driven through a real main window.
#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QtTest>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/MainWindow.h"
#include "filelist/ListEntry.h"
#include "signature/JpegDecoder.h"
#include "signature/PictureAttributes.h"
#include "signature/SignatureTestFiles.h"
#include "support/PumpObserver.h"
#include "support/TempDir.h"
#include "support/TestJpeg.h"
#include "util/TextHelpers.h"
#include "widgets/CloseItem.h"

namespace velmora {
namespace {

QString Text(const std::string& bytes) {
    return QString::fromUtf8(bytes);
}

// The text expected while an entry is being read. The index counts from 0 and is the entry's place
// in the list after earlier drops, not its place in the original list.
QString ProgressText(int index) {
    return Text(GroupThousands(index)) + QStringLiteral(" ﾌｧｲﾙ画像属性取得中");
}

// Records the status texts a label shows when it is painted.
class PaintedTexts : public QObject {
  public:
    // The label must be the one whose text changes, since the filter sees that object's events
    // alone. QObject takes the filter off again when this object is destroyed.
    explicit PaintedTexts(QLabel* label) : label_(label) { label->installEventFilter(this); }
    QStringList texts;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // A text set and cleared within one command is gone once the command returns, so it is
        // caught here, as the label is about to draw it. Returning false lets the label paint as
        // usual.
        if (watched == label_ && event->type() == QEvent::Paint) texts << label_->text();
        return false;
    }

  private:
    QLabel* label_;
};

struct Window {
    // The settings file has to exist before the main window is built, as the window takes its
    // settings from it during construction. An empty string writes no file, which leaves the
    // defaults in force.
    explicit Window(const std::string& settings = std::string()) {
        if (!settings.empty()) test::WriteFile(dir.File("velmora.ini"), settings);
        main = std::make_unique<TFMain>(dir.File("velmora"));
    }

    // The folder command's result: plain entries, the attribute command enabled.
    void List(const std::vector<std::string>& entries) {
        main->FileList->Items().SetLines(entries);
        // Triggering a disabled QAction does nothing, so without this the tests' trigger() calls
        // would silently run no command.
        main->SetCommandEnabledForTesting(MenuCommand::MEGraphicsAttribute, true);
    }
    std::vector<std::string> Lines() const { return main->FileList->Items().Lines(); }

    // Declared before the window because members are built in order and destroyed in reverse: the
    // folder is there when the window starts and outlives it.
    test::TempDir dir;
    std::unique_ptr<TFMain> main;
};

test::JpegOptions Picture(int width, int height, std::uint32_t seed) {
    test::JpegOptions options;
    options.width = width;
    options.height = height;
    options.pixel = test::PhotoPattern(seed);
    return options;
}

std::string Truncated(const std::vector<std::uint8_t>& bytes, std::size_t size) {
    // The size must not exceed the number of bytes, or the end iterator would lie past the vector.
    return std::string(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
}

// The attributed entry computed file by file with the single-file functions.
std::string ExpectedEntry(const std::string& path) {
    // For readable pictures: std::stoi throws when the signature does not begin with a number. The
    // expected entries thus come from the single-file functions, independent of the command's own
    // run over the list.
    const PictureSize size = GetPictureSize(path);
    return MakeAttributedEntry(size.width, size.height, std::stoi(ComputeColorSignature(path)),
                               path);
}

}  // namespace

// Qt Test calls a slot once for each row of the slot with the same name and the suffix _data, or
// once when there is none. Each test builds its own Window with its own temporary folder, so no
// list, setting or command state passes from one test or row to the next.
class AttributeCommandsTest : public QObject {
    Q_OBJECT

  private slots:
    void dropsExactlyTheUnreadableFiles_data();
    void dropsExactlyTheUnreadableFiles();
    void statusTextsAndLockedMenusDuringTheRun();
    void eachEntryShowsItsIndexAfterDrops();
    void countTextAtTheEnd_data();
    void countTextAtTheEnd();
    void sortOrdersBySizeThenSignature();
    void settingsKeys_data();
    void settingsKeys();
    void stopLeavesTheListAndEveryCommandState_data();
    void stopLeavesTheListAndEveryCommandState();
    void barRisesToItsMaximum();
    void longListComesOutWholeOrStopsAsItWas_data();
    void longListComesOutWholeOrStopsAsItWas();
};

// The same files must give the same list in the same order whatever the number of threads. The
// last row writes no settings file and so runs with the default.
void AttributeCommandsTest::dropsExactlyTheUnreadableFiles_data() {
    QTest::addColumn<QString>("settings");
    QTest::newRow("one thread") << "[Setting]\nThreads=1\n";
    QTest::newRow("four threads") << "[Setting]\nThreads=4\n";
    QTest::newRow("one per core") << "";
}

void AttributeCommandsTest::dropsExactlyTheUnreadableFiles() {
    QFETCH(QString, settings);
    Window w(settings.toStdString());
    const test::TempDir& dir = w.dir;
    const auto photo = test::EncodeJpeg(Picture(641, 480, 7));

    test::WriteFile(dir.File("a.jpg"), photo);
    // 120 bytes end before the picture data begins, so this file is dropped, unlike the one cut at
    // two thirds of its length further down.
    test::WriteFile(dir.File("b cut in header.jpg"), Truncated(photo, 120));
    test::JpegOptions grey = Picture(90, 70, 3);
    grey.grayscale = true;
    test::WriteJpeg(dir.File("c grey.jpg"), grey);
    test::WriteFile(dir.File("d empty.jpg"), std::string());
    test::JpegOptions exif = Picture(33, 9, 5);
    exif.marker = test::Marker::kExif;
    exif.progressive = true;
    test::WriteJpeg(dir.File("e exif.jpg"), exif);
    test::WriteFile(dir.File("f text.jpg"), std::string("not a picture\r\n"));
    test::WriteFile(dir.File("g cmyk.jpg"), test::EncodeCmykJpeg(48, 32));
    // Cut inside the scan: libjpeg decodes it with a warning, so it stays.
    test::WriteFile(dir.File("h cut in scan.jpg"), Truncated(photo, photo.size() * 2 / 3));
    // The byte 0xFF never occurs in valid UTF-8. A path that was turned into text and back on its
    // way through the command would no longer name this file.
    test::WriteFile(dir.File("i \xff name.jpg"), test::EncodeJpeg(Picture(16, 16, 9)));

    const std::vector<std::string> entries = {
        dir.File("a.jpg"),           dir.File("b cut in header.jpg"), dir.File("c grey.jpg"),
        dir.File("d empty.jpg"),     dir.File("e exif.jpg"),          dir.File("f text.jpg"),
        dir.File("g cmyk.jpg"),      dir.File("h cut in scan.jpg"),   dir.File("missing.jpg"),
        dir.File("i \xff name.jpg"),
    };
    w.List(entries);
    w.main->Action(MenuCommand::MEGraphicsAttribute)->trigger();

    // The survivors keep their order: of the indices 0 to 9, entries 1, 3, 5, 6 and 8 fall out,
    // which are the header cut, the empty file, the text, the CMYK picture and the missing file.
    const std::vector<std::string> expected = {
        ExpectedEntry(entries[0]), ExpectedEntry(entries[2]), ExpectedEntry(entries[4]),
        ExpectedEntry(entries[7]), ExpectedEntry(entries[9]),
    };
    QCOMPARE(w.Lines(), expected);
    // The size part "0641x0480:" takes 10 characters, with both numbers padded to four digits, and
    // the remaining 5 of the 15 are the signature.
    QCOMPARE(Text(w.Lines()[0].substr(0, 15)),
             QStringLiteral("0641x0480:") + Text(ComputeColorSignature(entries[0])));
    QCOMPARE(w.main->StatusText(0), QStringLiteral("5 files"));
    QCOMPARE(w.main->StatusText(1), QString());
    // The commands form a chain: reading the attributes disables itself and enables the sort,
    // while the comparison stays disabled until the list has been sorted.
    QVERIFY(!w.main->Action(MenuCommand::MEGraphicsAttribute)->isEnabled());
    QVERIFY(w.main->Action(MenuCommand::MESortOfGraphAttribute)->isEnabled());
    QVERIFY(!w.main->Action(MenuCommand::MRDiffCheck)->isEnabled());
    QVERIFY(w.main->Menu(TopMenu::MEdit)->menuAction()->isEnabled());
}

void AttributeCommandsTest::statusTextsAndLockedMenusDuringTheRun() {
    Window w;
    test::WriteJpeg(w.dir.File("a.jpg"), Picture(20, 10, 1));
    // 1,003 entries: a dropped one second, then the same picture over and over.
    std::vector<std::string> entries = {w.dir.File("a.jpg"), w.dir.File("missing.jpg")};
    // The list grows from 2 to 1,003 entries by 1,001 further copies of a.jpg. With the missing
    // file dropped 1,002 remain, enough for the count to need its thousands separator.
    entries.resize(1003, w.dir.File("a.jpg"));
    w.List(entries);

    struct Sample {
        QString text;
        bool menusEnabled;
        bool closeEnabled;
        bool helpEnabled;
    };
    std::vector<Sample> samples;
    TFMain& main = *w.main;
    test::PumpObserver observer([&] {
        // Joined with "or", so a single menu left enabled during the run is enough to fail the
        // sample. Help is recorded apart because it has to stay usable.
        const bool menus = main.Menu(TopMenu::MFile)->menuAction()->isEnabled() ||
                           main.Menu(TopMenu::MEdit)->menuAction()->isEnabled() ||
                           main.Menu(TopMenu::MRun)->menuAction()->isEnabled() ||
                           main.Menu(TopMenu::MSetting)->menuAction()->isEnabled();
        samples.push_back({main.StatusText(1), menus, IsCloseItemEnabled(&main),
                           main.Menu(TopMenu::MHelp)->menuAction()->isEnabled()});
    });
    main.Action(MenuCommand::MEGraphicsAttribute)->trigger();
    // Stopped before the checks, so that the samples describe the run alone and the lambda is not
    // called once the locals it refers to are gone.
    observer.Stop();

    // Messages are handled after every entry; the text shown is always that of
    // an entry at or after the one shown before.
    QVERIFY(samples.size() >= entries.size());
    QCOMPARE(samples.front().text, ProgressText(0));
    // The index moves forward only. Each sample advances it to the matching text, and repeated
    // texts leave it where it is. Should a text step back, say from entry 5 to entry 3, the search
    // would run past 1001, the last index of the 1,002 kept entries, and the check after it would
    // fail.
    int index = 0;
    for (const Sample& sample : samples) {
        QVERIFY2(!sample.menusEnabled, qPrintable(sample.text));
        QVERIFY(!sample.closeEnabled);
        QVERIFY(sample.helpEnabled);
        while (index <= 1001 && ProgressText(index) != sample.text) ++index;
        QVERIFY2(index <= 1001, qPrintable(sample.text));
    }
    QCOMPARE(main.StatusText(0), QStringLiteral("1,002 files"));
    QCOMPARE(main.StatusText(1), QString());
    QVERIFY(main.Menu(TopMenu::MFile)->menuAction()->isEnabled());
    QVERIFY(main.Menu(TopMenu::MSetting)->menuAction()->isEnabled());
    QVERIFY(IsCloseItemEnabled(&main));
}

void AttributeCommandsTest::eachEntryShowsItsIndexAfterDrops() {
    Window w("[Setting]\nThreads=1\n");
    test::WriteJpeg(w.dir.File("a.jpg"), Picture(20, 10, 1));
    const std::string a = w.dir.File("a.jpg");
    const std::string gone = w.dir.File("gone.jpg");
    w.List({a, gone, a, gone, gone, a, a});

    // The status bar takes a new text at most at screen rate; pausing at each
    // message round lets every entry's text through.
    QStringList texts;
    test::PumpObserver observer([&] {
        texts << w.main->StatusText(1);
        // 20 ms is longer than one frame at 60 Hz, about 16.7 ms, so the next text is due by the
        // time the run goes on.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    });
    w.main->Action(MenuCommand::MEGraphicsAttribute)->trigger();
    observer.Stop();
    // The index grows after a kept entry and stands still after a dropped one. The first picture
    // shows 0; the missing file after it shows 1, and so does the picture that takes its place;
    // the next two missing files and the picture after them show 2; the last picture shows 3.
    QCOMPARE(texts, (QStringList{ProgressText(0), ProgressText(1), ProgressText(1), ProgressText(2),
                                 ProgressText(2), ProgressText(2), ProgressText(3)}));
    QCOMPARE(w.Lines().size(), std::size_t{4});
}

void AttributeCommandsTest::countTextAtTheEnd_data() {
    QTest::addColumn<int>("pictures");
    QTest::addColumn<QString>("count");
    QTest::newRow("empty list") << 0 << "0 files";
    QTest::newRow("one file left") << 1 << "1 file";
}

void AttributeCommandsTest::countTextAtTheEnd() {
    QFETCH(int, pictures);
    QFETCH(QString, count);
    Window w;
    test::WriteJpeg(w.dir.File("a.jpg"), Picture(8, 8, 2));
    std::vector<std::string> entries(static_cast<std::size_t>(pictures), w.dir.File("a.jpg"));
    entries.push_back(w.dir.File("gone.jpg"));
    // With no pictures the list is truly empty and does not hold the missing file, so the command
    // must also finish when there is nothing to read. With one picture, the missing file is
    // dropped and the singular "1 file" is due.
    w.List(pictures == 0 ? std::vector<std::string>() : entries);
    w.main->Action(MenuCommand::MEGraphicsAttribute)->trigger();
    QCOMPARE(w.Lines().size(), static_cast<std::size_t>(pictures));
    QCOMPARE(w.main->StatusText(0), count);
    QVERIFY(!w.main->Action(MenuCommand::MEGraphicsAttribute)->isEnabled());
    QVERIFY(w.main->Action(MenuCommand::MESortOfGraphAttribute)->isEnabled());
}

void AttributeCommandsTest::sortOrdersBySizeThenSignature() {
    Window w;
    // A hidden window paints nothing, so the window has to be exposed before the status label can
    // receive the paint events recorded below.
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    const std::vector<std::pair<int, int>> sizes = {
        {640, 480}, {64, 48}, {64, 40}, {100, 10}, {64, 48}};
    std::vector<std::string> entries;
    for (std::size_t i = 0; i < sizes.size(); ++i) {
        // The names run backwards, from P9 for the first entry to P5 for the last, so the order of
        // the paths differs from the order in which the entries are listed.
        entries.push_back(w.dir.File("P" + std::to_string(9 - i) + ".jpg"));
        test::WriteJpeg(entries.back(), Picture(sizes[i].first, sizes[i].second,
                                                static_cast<std::uint32_t>(i * 11)));
    }
    w.List(entries);
    w.main->Action(MenuCommand::MEGraphicsAttribute)->trigger();
    QVERIFY(w.main->Action(MenuCommand::MESortOfGraphAttribute)->isEnabled());

    PaintedTexts painted(w.main->StatusBar->findChildren<QLabel*>().at(1));
    w.main->Action(MenuCommand::MESortOfGraphAttribute)->trigger();
    // The text is gone when the command returns, as the empty panel at the end of this test shows.
    // Finding it among the painted texts proves that it reached the screen before the sort blocked
    // the window.
    QVERIFY(painted.texts.contains(QStringLiteral("ｿｰﾄ中")));

    const std::vector<std::string> lines = w.Lines();
    QVERIFY(w.main->FileList->Items().Sorted());
    QStringList sorted;
    for (const std::string& line : lines) sorted << Text(std::string(EntrySize(line)));
    // Width decides before height, so 100x10 comes after 64x48 despite its smaller area. The
    // padding to four digits makes text order equal number order: unpadded, "100" would sort
    // before "64".
    QCOMPARE(sorted,
             (QStringList{"0064x0040", "0064x0048", "0064x0048", "0100x0010", "0640x0480"}));
    // The two 64x48 pictures tie on size, so their signatures decide. Equal signatures are
    // allowed, hence "at most" and not "less than".
    QVERIFY(EntrySignature(lines[1]) <= EntrySignature(lines[2]));
    QVERIFY(!w.main->Action(MenuCommand::MESortOfGraphAttribute)->isEnabled());
    QVERIFY(w.main->Action(MenuCommand::MRDiffCheck)->isEnabled());
    QCOMPARE(w.main->StatusText(1), QString());
}

void AttributeCommandsTest::settingsKeys_data() {
    QTest::addColumn<QString>("settings");
    QTest::addColumn<int>("threads");
    QTest::addColumn<int>("megabytes");
    QTest::addColumn<bool>("kept");
    QTest::newRow("defaults") << "" << 0 << 1024 << true;
    QTest::newRow("set") << "[Setting]\nThreads=3\nMaxPictureMegabytes=200\n" << 3 << 200 << true;
    // A value out of range falls back to the default and is not moved to the nearest valid one: 0
    // megabytes gives 1024, although 1 is accepted as the next row shows.
    QTest::newRow("out of range") << "[Setting]\nThreads=-2\nMaxPictureMegabytes=0\n"
                                  << 0 << 1024 << true;
    QTest::newRow("one megabyte") << "[Setting]\nMaxPictureMegabytes=1\n" << 0 << 1 << false;
}

void AttributeCommandsTest::settingsKeys() {
    QFETCH(QString, settings);
    QFETCH(int, threads);
    QFETCH(int, megabytes);
    QFETCH(bool, kept);
    Window w(settings.toStdString());
    QCOMPARE(w.main->Settings.threads, threads);
    QCOMPARE(w.main->Settings.maxPictureMegabytes, megabytes);
    // The command decodes within the setting: a progressive 4:4:4 picture
    // keeps a whole-image buffer of 1.8 MB even at 1/8.
    test::JpegOptions large = Picture(641, 480, 3);
    // Progressive decoding has to hold the 16-bit coefficients of the whole picture, and 4:4:4
    // keeps all three components at full size. The width of 641 fills 81 blocks, or 648 columns,
    // so 648 x 480 x 3 x 2 bytes make 1,866,240, above a limit of one megabyte and well below 200.
    large.progressive = true;
    large.sampling = test::Sampling::k444;
    test::WriteJpeg(w.dir.File("large.jpg"), large);
    w.List({w.dir.File("large.jpg")});
    w.main->MEGraphicsAttributeClick();
    QCOMPARE(w.Lines().size(), kept ? std::size_t{1} : std::size_t{0});
}

// The command states and texts a stop must leave as they were.
struct ShownStates {
    bool attribute;
    bool sort;
    bool compare;
    bool save;
    QString panel0;
    // The defaulted comparison covers every member, so a field added here is compared without
    // further change.
    bool operator==(const ShownStates&) const = default;
};

ShownStates StatesOf(const TFMain& main) {
    // The values follow the order of the struct's members. Four of them are bool, so the compiler
    // would not notice two of them swapped.
    return {main.Action(MenuCommand::MEGraphicsAttribute)->isEnabled(),
            main.Action(MenuCommand::MESortOfGraphAttribute)->isEnabled(),
            main.Action(MenuCommand::MRDiffCheck)->isEnabled(),
            main.Action(MenuCommand::MFSave)->isEnabled(), main.StatusText(0)};
}

void AttributeCommandsTest::stopLeavesTheListAndEveryCommandState_data() {
    QTest::addColumn<bool>("escape");
    QTest::addColumn<bool>("sorted");
    QTest::newRow("stop button") << false << false;
    QTest::newRow("escape, sorted list") << true << true;
}

// A stop at the third round of messages, a few entries into the run: the
// list comes back byte for byte, its mode and stage too, and every command
// state, while the commands are unlocked again.
void AttributeCommandsTest::stopLeavesTheListAndEveryCommandState() {
    QFETCH(bool, escape);
    QFETCH(bool, sorted);
    Window w;
    test::WriteJpeg(w.dir.File("a.jpg"), Picture(20, 10, 1));
    // The missing file comes first, so an entry has probably been dropped by the time of the stop,
    // and restoring the list has to bring it back. The name with the byte 0xFF and the empty line
    // at the end check that lines return unchanged even when they are not valid text or name no
    // file.
    std::vector<std::string> entries = {w.dir.File("gone.jpg"), w.dir.File("a \xff.jpg")};
    test::WriteJpeg(entries[1], Picture(30, 10, 2));
    entries.resize(300, w.dir.File("a.jpg"));
    entries.push_back("");
    w.main->FileList->Items().SetSorted(sorted);
    w.List(entries);
    // Read back from the list and not taken from the entries, because a sorted list may hold them
    // in another order.
    const std::vector<std::string> before = w.Lines();
    w.main->SetStatusText(0, QStringLiteral("301 files"));
    // Save is switched on by hand, so a stop that left it disabled would show up in the comparison
    // of states.
    w.main->SetCommandEnabledForTesting(MenuCommand::MFSave, true);
    const ShownStates states = StatesOf(*w.main);

    int pumps = 0;
    bool barShown = false;
    test::PumpObserver observer([&] {
        // Overwritten at each round, so the check after the run speaks for the last round
        // observed.
        barShown = w.main->RunProgressBar->isVisible() && w.main->BStop->isVisible() &&
                   w.main->TimeLeftLabel->isVisible();
        // The count rises before the test, so the stop is sent at the third round and at no other,
        // while later rounds are still counted.
        if (++pumps != 3) return;
        if (escape) {
            QTest::keyClick(w.main->FileList, Qt::Key_Escape);
        } else {
            QTest::mouseClick(w.main->BStop, Qt::LeftButton);
        }
    });
    w.main->show();
    QVERIFY(QTest::qWaitForWindowActive(w.main.get()));
    w.main->Action(MenuCommand::MEGraphicsAttribute)->trigger();
    observer.Stop();

    QVERIFY(pumps >= 3);
    QVERIFY(barShown);
    QVERIFY(w.Lines() == before);
    QCOMPARE(w.main->FileList->Items().Sorted(), sorted);
    QCOMPARE(w.main->Work.Stage, ListStage::kPlain);
    QVERIFY(StatesOf(*w.main) == states);
    QCOMPARE(w.main->StatusText(1), QStringLiteral("中止しました"));
    QVERIFY(w.main->Menu(TopMenu::MEdit)->menuAction()->isEnabled());
    QVERIFY(IsCloseItemEnabled(w.main.get()));
    QVERIFY(!w.main->RunProgressBar->isVisible());
    QVERIFY(!w.main->BStop->isVisible());

    // Run again, the command completes as usual.
    w.main->Action(MenuCommand::MEGraphicsAttribute)->trigger();
    // Of the 301 entries the missing file and the empty line drop out, leaving the picture with
    // the odd name and 298 copies of a.jpg. A complete second run also proves that the earlier
    // stop request does not linger.
    QCOMPARE(w.Lines().size(), std::size_t{299});
    QCOMPARE(w.main->StatusText(1), QString());
}

// On a run that is not stopped the bar only rises and ends full, the time
// left is shown beside it, and the design's texts stay as they are.
void AttributeCommandsTest::barRisesToItsMaximum() {
    Window w;
    w.main->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.main.get()));
    test::WriteJpeg(w.dir.File("a.jpg"), Picture(20, 10, 1));
    std::vector<std::string> entries(400, w.dir.File("a.jpg"));
    // One dropped file among the 400 makes sure that the bar counts the entries handled and not
    // those kept; otherwise it would end short of its maximum.
    entries[7] = w.dir.File("gone.jpg");
    w.List(entries);

    QList<int> values;
    connect(w.main->RunProgressBar, &QProgressBar::valueChanged, this,
            [&values](int value) { values << value; });
    QStringList timeLeft;
    test::PumpObserver observer([&] {
        // Inside a lambda a failed QVERIFY leaves the lambda alone. The failure is still recorded
        // for the test, but the command runs on.
        QVERIFY(w.main->RunProgressBar->isVisible());
        timeLeft << w.main->TimeLeftLabel->text();
        // One millisecond for each round stretches the run, which gives the bar time for more than
        // one step.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    w.main->Action(MenuCommand::MEGraphicsAttribute)->trigger();
    observer.Stop();

    QVERIFY(values.size() >= 2);
    // Equal neighbours would pass; a step back fails.
    for (qsizetype i = 1; i < values.size(); ++i) QVERIFY(values[i - 1] <= values[i]);
    QCOMPARE(values.back(), w.main->RunProgressBar->maximum());
    QVERIFY(!timeLeft.isEmpty());
    for (const QString& text : timeLeft)
        QVERIFY2(text.startsWith(QStringLiteral("残り")), qPrintable(text));
    QVERIFY(!w.main->RunProgressBar->isVisible());
    QVERIFY(!w.main->TimeLeftLabel->isVisible());
    QCOMPARE(w.main->StatusText(0), QStringLiteral("399 files"));
    QCOMPARE(w.main->StatusText(1), QString());
}

// Over a long list the copy of the lines and the look at each file come
// before the first entry, with messages handled meanwhile: the commands stay
// locked, the text is the first entry's, and the run ends with the list it
// would give anyway, or, stopped at the first round of messages, with the
// list exactly as it was.
void AttributeCommandsTest::longListComesOutWholeOrStopsAsItWas_data() {
    QTest::addColumn<bool>("stop");
    QTest::addColumn<bool>("store");
    QTest::newRow("to its end") << false << false;
    QTest::newRow("stopped at the first round") << true << false;
    QTest::newRow("to its end, with the store") << false << true;
    QTest::newRow("stopped at the first round, with the store") << true << true;
}

void AttributeCommandsTest::longListComesOutWholeOrStopsAsItWas() {
    QFETCH(bool, stop);
    QFETCH(bool, store);
    Window w;
    // Set on the window directly, before the command runs, and with a store inside the temporary
    // folder, so each row starts without earlier results.
    w.main->Settings.useCache = store;
    w.main->Settings.cacheFile = w.dir.File("cache.sqlite3");
    const std::string a = w.dir.File("a.jpg");
    test::WriteJpeg(a, Picture(20, 10, 1));
    std::vector<std::string> entries;
    // Names without files keep 60,000 entries cheap, as no picture has to be written or decoded
    // for them. The real pictures at index 17 and at the very end show that the run reached the
    // last entry and kept both.
    for (int i = 0; i < 60000; ++i) entries.push_back(w.dir.File("gone " + std::to_string(i)));
    entries[17] = a;
    entries.back() = a;
    w.List(entries);

    QStringList texts;
    bool unlocked = false;
    test::PumpObserver observer([&] {
        // The list of texts is empty in the first round alone, so the click has to come before the
        // append; in the other order it would never happen.
        if (texts.isEmpty() && stop) QTest::mouseClick(w.main->BStop, Qt::LeftButton);
        texts << w.main->StatusText(1);
        // Once true it stays true, so a menu enabled for a single round is not missed.
        unlocked = unlocked || w.main->Menu(TopMenu::MEdit)->menuAction()->isEnabled();
    });
    w.main->Action(MenuCommand::MEGraphicsAttribute)->trigger();
    observer.Stop();

    QVERIFY(!texts.isEmpty());
    QVERIFY(!unlocked);
    QCOMPARE(texts.front(), ProgressText(0));
    if (stop) {
        QVERIFY(w.Lines() == entries);
        QCOMPARE(w.main->StatusText(1), QStringLiteral("中止しました"));
        QCOMPARE(w.main->Work.Stage, ListStage::kPlain);
    } else {
        // Both pictures have the same path, so the two entries are equal, and equal lines must not
        // be merged into one.
        QCOMPARE(w.Lines(), (std::vector<std::string>{ExpectedEntry(a), ExpectedEntry(a)}));
        QCOMPARE(w.main->StatusText(0), QStringLiteral("2 files"));
        QCOMPARE(w.main->Work.Stage, ListStage::kAttributed);
    }
    QVERIFY(w.main->Menu(TopMenu::MEdit)->menuAction()->isEnabled());
    QVERIFY(!w.main->RunProgressBar->isVisible());
}

}  // namespace velmora

// The generated main creates the application object before the test object, which the windows
// built in the tests depend on.
QTEST_MAIN(velmora::AttributeCommandsTest)
#include "AttributeCommandsTest.moc"
