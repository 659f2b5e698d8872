// velmora-cli: the comparison workflow without a window. Scans the folders as
// the folder command does (with their subfolders when asked), computes the
// attributes, sorts the list and runs the comparison, then writes the delete
// list.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cache/CacheLocation.h"
#include "compare/CliOptions.h"
#include "compare/ComparisonRun.h"
#include "compare/DuplicateSearch.h"
#include "filelist/FolderScan.h"
#include "filelist/ListEntry.h"
#include "filelist/ListFile.h"
#include "settings/IniFile.h"
#include "settings/Settings.h"
#include "signature/AttributeEngine.h"
#include "signature/ListAttributes.h"
#include "util/Error.h"
#include "util/FileDir.h"
#include "util/Paths.h"
#include "util/RunProgress.h"
#include "util/RunStop.h"
#include "util/TextHelpers.h"
#include "util/TextOrder.h"
#include "util/ThreadCount.h"
#include "util/UserFolders.h"
#include "velmora_version.h"

namespace velmora {
namespace {

constexpr const char* kProgram = "velmora-cli";

void WriteError(const std::string& text) {
    std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
}

// A progress line on standard error that rewrites itself, shown only when
// standard error is a terminal and renewed at most ten times a second.
class TerminalProgress {
  public:
    TerminalProgress() : enabled_(::isatty(STDERR_FILENO) == 1) {}
    ~TerminalProgress() { Finish(); }

    bool Due() const { return enabled_ && Clock::now() >= due_; }

    void Show(const std::string& line) {
        if (!enabled_) return;
        std::fprintf(stderr, "\r%s\x1b[K", line.c_str());
        std::fflush(stderr);
        shown_ = true;
        due_ = Clock::now() + std::chrono::milliseconds(100);
    }

    // Ends the line, so that what follows starts on a line of its own.
    void Finish() {
        if (!shown_) return;
        std::fputc('\n', stderr);
        shown_ = false;
        due_ = {};
    }

  private:
    using Clock = std::chrono::steady_clock;
    bool enabled_;
    bool shown_ = false;
    Clock::time_point due_{};
};

// The stop that a SIGINT or SIGTERM asks for while the long stages run, and
// the signal that asked. The handler only stores into lock-free atomics.
RunStop g_stop;
std::atomic<int> g_stopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void RequestStop(int signal) {
    g_stopSignal.store(signal);
    g_stop.Request();
}

// SIGINT and SIGTERM ask for a stop while an object lives, unless ignored;
// the actions before it come back afterwards. Outside the long stages, and so
// while a list file is written, the signals end the program as usual, and the
// atomic write removes its temporary file on the way.
class StopSignals {
  public:
    StopSignals() {
        struct sigaction action {};
        action.sa_handler = RequestStop;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            // A signal the parent ignores (a background job of a shell
            // script) stays ignored.
            if (::sigaction(kSignals[i], nullptr, &previous_[i]) != 0 ||
                previous_[i].sa_handler == SIG_IGN) {
                continue;
            }
            installed_[i] = ::sigaction(kSignals[i], &action, &previous_[i]) == 0;
        }
    }
    ~StopSignals() {
        for (std::size_t i = 0; i < kSignals.size(); ++i) {
            if (installed_[i]) ::sigaction(kSignals[i], &previous_[i], nullptr);
        }
    }
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

  private:
    static constexpr std::array<int, 2> kSignals = {SIGINT, SIGTERM};
    std::array<struct sigaction, 2> previous_{};
    std::array<bool, 2> installed_{};
};

// ", about 2m 05s left" at the rate so far; nothing while it is not known.
std::string TimeLeftPhrase(const RunProgress& progress) {
    const std::optional<std::chrono::seconds> left = progress.TimeLeft(RunProgress::Clock::now());
    if (!left) return {};
    const std::int64_t total = left->count();
    const auto twoDigits = [](std::int64_t n) { return ZeroPad(std::to_string(n), 2); };
    std::string text;
    if (total >= 3600) {
        text = std::to_string(total / 3600) + "h " + twoDigits(total / 60 % 60) + "m";
    } else if (total >= 60) {
        text = std::to_string(total / 60) + "m " + twoDigits(total % 60) + "s";
    } else {
        text = std::to_string(total) + "s";
    }
    return ", about " + text + " left";
}

// The settings the window program beside this one reads from velmora.ini.
CliOptions DefaultOptions() {
    CliOptions defaults;
    const std::string program = ProgramFilePath();
    if (program.empty()) return defaults;
    const std::string windowProgram = std::string(FolderPart(program)) + "velmora";
    WindowBounds bounds;
    const IniFile ini(SettingsFilePath(windowProgram));
    if (const auto problem = ReadSettings(ini, windowProgram, &bounds, &defaults.settings)) {
        std::string cause = std::strerror(problem->error);
        if (problem->kind == IniReadProblem::Kind::kNotRegularFile) cause = "not a regular file";
        if (problem->kind == IniReadProblem::Kind::kTooLarge) cause = "larger than 1 MiB";
        WriteError("settings file ignored, defaults used: " + ini.Path() + " (" + cause + ")");
    }
    return defaults;
}

// The folder as the window's picker names it, with a trailing "/", so that
// the list holds full paths however the folder was given.
std::string FullFolderPath(const std::string& folder) {
    return WithTrailingSeparator(NormalFolderPath(folder));
}

const char* DropCauseText(DropCause cause) {
    switch (cause) {
        case DropCause::kUnreadable:
            return "unreadable";
        case DropCause::kUndecodable:
            return "not a readable JPEG";
        case DropCause::kColorSpace:
            return "CMYK or YCCK colours";
        case DropCause::kTooManyScans:
            return "more than 500 scans";
        case DropCause::kTooLarge:
            return "over the memory limit";
        case DropCause::kNone:
            break;
    }
    return "kept";
}

// The files the attribute step skipped, counted by cause for the closing
// line; with --verbose each is named as it goes.
class SkippedFiles {
  public:
    explicit SkippedFiles(bool verbose) : verbose_(verbose) {}

    void Add(const std::string& path, DropCause cause, TerminalProgress& progress) {
        ++counts_[static_cast<std::size_t>(cause)];
        ++total_;
        if (!verbose_) return;
        progress.Finish();
        WriteError("skipped " + path + ": " + DropCauseText(cause));
    }

    void Report() const {
        if (total_ == 0) return;
        std::string line = "skipped " + std::to_string(total_) + " file(s):";
        const char* separator = " ";
        for (std::size_t i = 0; i < counts_.size(); ++i) {
            if (counts_[i] == 0) continue;
            line += separator + std::to_string(counts_[i]) + " " +
                    DropCauseText(static_cast<DropCause>(i));
            separator = ", ";
        }
        WriteError(line);
    }

  private:
    bool verbose_;
    std::size_t total_ = 0;
    std::array<std::size_t, static_cast<std::size_t>(DropCause::kTooLarge) + 1> counts_{};
};

std::string Counted(std::size_t done, std::size_t total) {
    return GroupThousands(static_cast<std::int64_t>(done)) + " / " +
           GroupThousands(static_cast<std::int64_t>(total));
}

void WriteStandardOutput(const std::string& bytes) {
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) != bytes.size() ||
        std::fflush(stdout) != 0) {
        throw Error(SystemErrorText("cannot write", "standard output", errno));
    }
}

// The result store the options name, whose warning, if any, is written once
// as the run ends, on every way out.
class RunStore {
  public:
    RunStore(const RunningSettings& settings, TerminalProgress& progress)
        : progress_(progress), cache_(OpenResultCache(settings)) {}
    ~RunStore() {
        cache_->Flush();
        if (cache_->Warning().empty()) return;
        progress_.Finish();
        WriteError(cache_->Warning());
    }
    RunStore(const RunStore&) = delete;
    RunStore& operator=(const RunStore&) = delete;

    ResultCache& Cache() { return *cache_; }

  private:
    TerminalProgress& progress_;
    std::unique_ptr<ResultCache> cache_;
};

int Run(const CliOptions& options) {
    TerminalProgress progress;
    const RunningSettings& settings = options.settings;

    std::vector<std::string> entries;
    ListedFiles listed;
    FolderScanOptions scanning;
    scanning.subfolders = settings.scanSubfolders;
    scanning.deleteFolder = settings.deleteFolder;
    scanning.onFolder = [&progress](const std::string& folder) {
        ThrowIfStopped(&g_stop);  // a tree of many folders takes a while
        if (progress.Due()) progress.Show("scanning " + folder);
    };
    std::optional<StopSignals> stopSignals(std::in_place);
    for (const std::string& folder : options.folders) {
        const std::string openFolder = FullFolderPath(folder);
        if (!DirectoryExists(openFolder)) throw Error("no such folder: " + folder);
        FolderScanResult scan = FindJpegFiles(openFolder, listed, scanning);
        if (scan.unlistable != 0) {
            progress.Finish();
            WriteError("left out " + std::to_string(scan.unlistable) + " file(s) of " + openFolder +
                       " whose names hold a line break");
        }
        if (scan.alreadyListed != 0) {
            progress.Finish();
            WriteError("left out " + std::to_string(scan.alreadyListed) + " file(s) of " +
                       openFolder + " already listed under another name");
        }
        if (scan.unreadableFolders != 0) {
            progress.Finish();
            WriteError("left out " + std::to_string(scan.unreadableFolders) + " subfolder(s) of " +
                       openFolder + " that cannot be read");
        }
        entries.insert(entries.end(), std::make_move_iterator(scan.entries.begin()),
                       std::make_move_iterator(scan.entries.end()));
    }

    ThrowIfStopped(&g_stop);

    RunStore store(settings, progress);
    const std::size_t scanned = entries.size();
    SkippedFiles skipped(options.verbose);
    RunProgress attributes(scanned);
    RunWork attributeWork;  // the bytes read, for the time left
    std::size_t dropped = 0;
    ScaledKeys keys;  // the scaled pass's, from the same reduced pictures
    AttributeOptions attributeOptions = AttributeOptionsOf(settings);
    if (settings.findScaledCopies) attributeOptions.keys = &keys;
    AttributeEntriesWith(
        store.Cache(), entries, attributeOptions,
        [&](std::size_t index) {
            if (!progress.Due()) return;
            attributes.SetDone(index + dropped);
            attributes.SetWork(attributeWork.done.load(), attributeWork.total.load());
            progress.Show("attributes: " + Counted(index + dropped, scanned) +
                          TimeLeftPhrase(attributes));
        },
        [&](const std::string& path, DropCause cause) {
            ++dropped;
            skipped.Add(path, cause, progress);
        },
        &g_stop, &attributeWork);
    std::sort(entries.begin(), entries.end(), ListTextLess());
    stopSignals.reset();
    if (!options.sortedListFile.empty()) {
        WriteListFile(options.sortedListFile, ListLayout::kSorted, entries);
    }
    stopSignals.emplace();

    SortedStringList duplicates;
    const std::vector<PictureEntry> pictures = ReadPictureEntries(entries);
    // The time left follows the pairs judged, which the keys tell beforehand.
    const ComparisonSettings comparison = ComparisonSettingsOf(settings);
    RunProgress pairs(PlannedPairCount(pictures, comparison));
    std::size_t found = 0;  // the list takes the records when the run ends
    const auto showComparison = [&](std::size_t head) {
        progress.Show("comparing: " + Counted(head, entries.size()) + " pictures, " +
                      GroupThousands(static_cast<std::int64_t>(found)) + " duplicates" +
                      TimeLeftPhrase(pairs));
    };
    std::uint64_t pairSteps = 0;
    ComparisonProgress comparisonProgress;
    comparisonProgress.headSelected = [&](std::size_t head) {
        if (progress.Due()) showComparison(head);
    };
    comparisonProgress.pairStep = [&](std::size_t i, std::size_t) {
        pairs.SetDone(pairSteps++);
        pairs.SetWork(comparisonProgress.work->done.load(), comparisonProgress.work->total.load());
        if (progress.Due()) showComparison(i);
    };
    comparisonProgress.recorded = [&found] { ++found; };
    comparisonProgress.stop = &g_stop;
    comparisonProgress.work = std::make_shared<RunWork>();
    SearchDuplicatesWith(store.Cache(), pictures, comparison, DecodeOptionsOf(settings),
                         comparisonProgress, duplicates);
    pairs.SetDone(pairs.Total());
    found = duplicates.Count();
    showComparison(entries.size());
    if (settings.findScaledCopies) {
        progress.Finish();
        ScaledProgress scaled;
        scaled.keysStep = [&](std::size_t done, std::size_t total) {
            if (progress.Due()) progress.Show("scaled copies: keys " + Counted(done, total));
        };
        scaled.pairStep = [&](std::size_t done, std::size_t total) {
            if (progress.Due()) {
                progress.Show("scaled copies: " + Counted(done, total) + " candidates, " +
                              GroupThousands(static_cast<std::int64_t>(found)) + " duplicates");
            }
        };
        scaled.recorded = [&found] { ++found; };
        scaled.stop = &g_stop;
        SearchScaledCopies(pictures, &keys, settings, scaled, duplicates);
        found = duplicates.Count();
    }
    stopSignals.reset();
    progress.Finish();
    skipped.Report();

    if (options.outputFile.empty()) {
        WriteStandardOutput(ListFileBytes(ListLayout::kDeleteList, duplicates.Lines()));
    } else {
        WriteListFile(options.outputFile, ListLayout::kDeleteList, duplicates.Lines());
    }
    return 0;
}

}  // namespace
}  // namespace velmora

int main(int argc, char* argv[]) {
    using namespace velmora;
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const CliCommand command = ParseCliArguments(arguments, DefaultOptions());
    switch (command.kind) {
        case CliCommand::Kind::kHelp:
            std::fputs(CliUsageText().c_str(), stdout);
            return 0;
        case CliCommand::Kind::kVersion:
            std::printf("%s %s\n", kProgram, kVersion);
            return 0;
        case CliCommand::Kind::kUsageError:
            WriteError(command.error);
            std::fprintf(stderr, "Try '%s --help' for more information.\n", kProgram);
            return 2;
        case CliCommand::Kind::kRun:
            break;
    }
    try {
        return Run(command.options);
    } catch (const RunStopped&) {
        const int signal = g_stopSignal.load();
        std::string line = std::string("stopped by ") + (signal == SIGTERM ? "SIGTERM" : "SIGINT");
        line += command.options.outputFile.empty()
                    ? "; nothing written"
                    : "; " + command.options.outputFile + " not written";
        WriteError(line);
        std::fflush(nullptr);
        // At once: a decode still running in the background is of no use.
        std::_Exit(128 + signal);
    } catch (const std::exception& error) {
        WriteError(error.what());
        return 1;
    }
}
