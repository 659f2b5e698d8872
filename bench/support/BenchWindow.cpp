/*
 * Runs the real main window without a person at it: a temporary folder, the Qt application, the
 * dialog hooks and the window are set up in that order and taken down so that none outlives what
 * it depends on. Message boxes land in a list that ExpectNoMessages turns into an error.
 * EngineComparison repeats the comparison without the window, from the same settings, so that the
 * two times can be set side by side.
 */
#include "BenchWindow.h"

#include <QCoreApplication>
#include <cstdlib>
#include <filesystem>

#include "compare/ComparisonRun.h"
#include "signature/JpegDecoder.h"
#include "util/Error.h"
#include "util/TextOrder.h"

namespace velmora::bench {

QMessageBox::StandardButton RecordingDialogs::Message(const MessageRequest& request) {
    messages.push_back(request.text);
    return QMessageBox::Ok;
}

std::optional<QString> RecordingDialogs::FileName(const FileDialogRequest&) {
    return std::nullopt;
}

BenchWindow::BenchWindow(int& argc, char** argv) {
    // Qt picks its platform while QApplication is constructed, so the variable has to be set
    // before that.
    if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    // The window reads its settings file beside the program path: a fresh
    // folder gives the default settings.
    char pattern[] = "/tmp/velmora-bench-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw Error("cannot create a temporary folder");
    folder_ = pattern;
    application_ = std::make_unique<QApplication>(argc, argv);
    // Hooked before the window exists, so that a message from its constructor is recorded too.
    SetDialogHooks(&dialogs_);
    main_ = std::make_unique<TFMain>(folder_ + "/velmora");
    // The programs measure the window against the engines, not the result store
    // (bench/cache measures that): it is off, as a run with UseCache=0.
    main_->Settings.useCache = false;
    main_->show();
    Settle();
}

BenchWindow::~BenchWindow() {
    // Widgets must go while the QApplication still lives, and the hooks are withdrawn before
    // dialogs_, which they point to, is destroyed.
    main_.reset();
    SetDialogHooks(nullptr);
    application_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void BenchWindow::Settle() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

void BenchWindow::ExpectNoMessages(const std::string& during) {
    if (dialogs_.messages.empty()) return;
    std::string text = during + " showed:";
    for (const QString& message : dialogs_.messages) text += " \"" + message.toStdString() + "\"";
    // Emptied before the throw, so that a caller who catches the error starts the next check with
    // no old messages.
    dialogs_.messages.clear();
    throw Error(text);
}

std::vector<std::string> EngineComparison(const TFMain& window,
                                          const std::vector<std::string>& sorted) {
    DecodeOptions options;
    options.mode = DecodeMode::kCached;
    // Megabytes to bytes, widened first: 4096 becomes 4294967296, which 32 bits could not hold.
    options.cacheBytes = static_cast<std::uint64_t>(window.Settings.pictureCacheMegabytes) << 20;
    SortedStringList duplicates;
    RunComparison(
        sorted,
        ComparisonSettings{window.Settings.sameColor, window.Settings.sameWindow,
                           window.Settings.diffColorVol},
        [](const std::string& path, Bitmap& bitmap) { LoadReducedPicture(path, bitmap); }, options,
        ComparisonProgress{}, duplicates);
    return duplicates.Lines();
}

}  // namespace velmora::bench
