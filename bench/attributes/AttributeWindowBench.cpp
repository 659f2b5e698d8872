// The attribute command run through the main window (offscreen unless a
// display platform is chosen) against the engine alone, on the photo corpus
// and on many entries of one small picture, where the window's work per
// entry (status text, message handling) weighs most.
#include <QAction>
#include <QApplication>
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "BenchCorpus.h"
#include "app/MainWindow.h"
#include "signature/AttributeEngine.h"

using namespace velmora;

namespace {

void WriteSmallPicture(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        std::perror(path.c_str());
        std::exit(2);
    }
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr jerr{};
    cinfo.err = jpeg_std_error(&jerr);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = 64;
    cinfo.image_height = 48;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(64 * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        for (int i = 0; i < 64 * 3; ++i) row[i] = static_cast<JSAMPLE>(i + cinfo.next_scanline * 5);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::fclose(file);
}

double EngineSeconds(const std::vector<std::string>& entries, std::vector<std::string>& result) {
    const double start = bench::Now();
    result = AttributedEntries(entries, 0);
    return bench::Now() - start;
}

double WindowSeconds(TFMain& window, const std::vector<std::string>& entries,
                     std::vector<std::string>& result) {
    window.FileList->Items().SetLines(entries);
    window.MEGraphicsAttribute->setEnabled(true);
    const double start = bench::Now();
    window.MEGraphicsAttribute->trigger();
    const double seconds = bench::Now() - start;
    result = window.FileList->Items().TakeLines();
    return seconds;
}

// Engine and window on the same entries, alternately, best of `rounds` each
// (other work on the machine only ever slows a run down); false when their
// results differ.
bool Compare(TFMain& window, const char* label, const std::vector<std::string>& entries,
             int rounds) {
    double engineBest = 1e30;
    double windowBest = 1e30;
    bool equal = true;
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::string> engine;
        std::vector<std::string> shown;
        engineBest = std::min(engineBest, EngineSeconds(entries, engine));
        windowBest = std::min(windowBest, WindowSeconds(window, entries, shown));
        equal = equal && engine == shown;
    }
    const double n = static_cast<double>(entries.size());
    std::cout << std::left << std::setw(22) << label << std::right << std::fixed
              << std::setprecision(0) << "engine " << std::setw(8) << n / engineBest
              << " entries/s   window " << std::setw(8) << n / windowBest << " entries/s   ratio "
              << std::setprecision(2) << engineBest / windowBest
              << (equal ? "   results equal\n" : "   results DIFFER\n");
    return equal;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    bench::CorpusOptions options;
    if (!bench::ParseCorpusOptions(argc, argv, options)) return 2;
    const std::vector<std::string> photos = bench::PrepareCorpus(options);
    const std::string small = options.folder + "/small.jpg";
    WriteSmallPicture(small);

    QApplication application(argc, argv);
    TFMain window(options.folder + "/velmora-bench");
    window.show();
    for (int i = 0; i < 10; ++i) QCoreApplication::processEvents();
    std::cout << "platform " << QApplication::platformName().toStdString() << ", "
              << AttributeThreadCount(0) << " threads\n";

    AttributedEntries(photos, 0);  // brings the files into the page cache
    const std::vector<std::string> smalls(50000, small);
    bool equal = Compare(window, "photos", photos, 3);
    equal = Compare(window, "small picture x 50000", smalls, 3) && equal;
    return equal ? 0 : 1;
}
