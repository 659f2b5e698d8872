/*
 * Decides where the settings file lives and converts between its text and the running values,
 * driven by one constant table of rows. Each row names a section and key and points at the member
 * that holds the value, so reading, writing and defaulting loop over rows instead of naming
 * settings one by one. ReadSettings reads the file once and gives each row either its stored value
 * or its default. WriteSettings goes the other way for the rows of one writer, creating the folder
 * first and handing the values to IniFile in a single replacement. The code keeps no changeable
 * state of its own: the callers own the bounds and settings it fills.
 */
#include "settings/Settings.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <iterator>

#include "util/Error.h"
#include "util/FileDir.h"
#include "util/FileId.h"
#include "util/Paths.h"
#include "util/TextOrder.h"
#include "util/ThreadCount.h"
#include "util/UserFolders.h"

#ifndef VELMORA_INSTALL_FULL_BINDIR
#define VELMORA_INSTALL_FULL_BINDIR ""
#endif

namespace velmora {
namespace {

// An unset variable and an empty one both come back as empty text, so ConfigHome needs a single
// test for either.
std::string EnvironmentText(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// By identity rather than by name, so that a folder reached through a link
// (/bin and /usr/bin on a merged /usr) still counts.
bool SameFolder(const std::string& a, const std::string& b) {
    // An empty path matches nothing, not even another empty one, so an unknown installation folder
    // never counts as the program's own.
    if (a.empty() || b.empty()) return false;
    // The spellings are compared first; the file system is asked only when they differ.
    return WithoutTrailingSeparator(a) == WithoutTrailingSeparator(b) ||
           NameSameFile(a, b, FileKind::kFolder);
}

// The XDG base directory rule: a relative $XDG_CONFIG_HOME is to be ignored.
std::string ConfigHome(const SettingsEnvironment& environment) {
    if (!environment.configHome.empty() && environment.configHome[0] == kPathSeparator)
        return WithoutTrailingSeparator(environment.configHome);
    // The empty result tells LocateSettings that there is no per-user place.
    if (environment.home.empty()) return {};
    return WithoutTrailingSeparator(environment.home) + "/.config";
}

}  // namespace

// Turns a stored number into a rule. The enumerators have to follow the order of kKeepRuleNames,
// because the size of that array is the limit for the cast; a negative number or one past the last
// name gives kLarger.
KeepRule KeepRuleOf(std::int32_t value) {
    return value >= 0 && value < static_cast<std::int32_t>(std::size(kKeepRuleNames))
               ? static_cast<KeepRule>(value)
               : KeepRule::kLarger;
}

// Joins the items with "|" into one line that ReadListSettingText can split again. The separator,
// "%" and control bytes are written as "%" and two hex digits: the items "/a|b" and "/c%" become
// "/a%7Cb|/c%25". Escaping line breaks also matters because IniFile refuses to store a value that
// holds one.
std::string ListSettingText(const std::vector<std::string>& items) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const std::string& item : items) {
        // Skipped before the separator is added, so an empty item leaves no stray "|"; the reader
        // would drop it anyway.
        if (item.empty()) continue;
        if (!text.empty()) text += '|';
        for (const char c : item) {
            // Where char is signed, the bytes of non-ASCII text are negative and would pass the
            // test below 0x20, then index kHex out of bounds. As unsigned they are 0x80 or more
            // and are copied unchanged.
            const auto byte = static_cast<unsigned char>(c);
            if (byte < 0x20 || byte == 0x7F || c == '%' || c == '|') {
                text += '%';
                // High digit first: 0x7C gives "7", then "C".
                text += kHex[byte >> 4];
                text += kHex[byte & 0xF];
            } else {
                text += c;
            }
        }
    }
    return text;
}

// The inverse of ListSettingText, lenient towards text typed by hand. "/a%7Cb||/c%2" gives "/a|b"
// and "/c%2": the empty part between the two bars is dropped, and the last "%" has only one digit
// after it, so it is kept as written.
std::vector<std::string> ReadListSettingText(std::string_view text) {
    const auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::vector<std::string> items;
    std::string item;
    const auto endItem = [&] {
        if (!item.empty()) items.push_back(std::move(item));
        // A moved-from string has an unspecified value, so it is cleared before the next item is
        // collected.
        item.clear();
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '|') {
            endItem();
            continue;
        }
        // A "%" without two hex digits after it, as a hand-edited file may
        // hold, stands for itself.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            // The decoded byte goes straight into the item and is not examined again, so "%7C"
            // does not split the list and "%2541" gives "%41".
            item += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            // Skips the two digits; the loop's own step moves past the "%".
            i += 2;
            continue;
        }
        item += c;
    }
    // The last item has no "|" after it to end it.
    endItem();
    return items;
}

// A value outside 1 to 16 gives the default, not the nearest bound: 20 becomes kDefaultSameWindow,
// not 16. The SameWindow row repeats these limits, so change both together.
std::int32_t ClampSameWindow(std::int32_t sameWindow) {
    return sameWindow < 1 || sameWindow > 16 ? kDefaultSameWindow : sameWindow;
}

// Widened before the shift, because 4096 megabytes are already 2^32 bytes and would overflow 32
// bits.
std::uint64_t MaxPictureBytes(const RunningSettings& settings) {
    return static_cast<std::uint64_t>(settings.maxPictureMegabytes) << 20;
}

// Zero is a permitted setting here, unlike for the picture limit, and gives zero bytes.
std::uint64_t PictureCacheBytes(const RunningSettings& settings) {
    return static_cast<std::uint64_t>(settings.pictureCacheMegabytes) << 20;
}

// The values are matched by position, so two of the same type that change places still compile but
// end up in each other's member. A setting added to the dialog has to be added here and in
// TakeDialogValues.
DiffSettingValues DialogValuesOf(const RunningSettings& settings) {
    return {settings.sameColor,        settings.diffColorVol,     settings.openFolder,
            settings.deleteFolder,     settings.scanSubfolders,   settings.keepRule,
            settings.protectedFolders, settings.findScaledCopies, settings.rememberExcluded};
}

// Overwrites just what the dialog edits and leaves the rest, such as threads and sameWindow, as it
// was. StoreDialogSettings relies on this covering every kDialogOK row: a member left out would be
// stored with its initial value instead of the user's.
void TakeDialogValues(RunningSettings& settings, const DiffSettingValues& values) {
    settings.sameColor = values.sameColor;
    settings.diffColorVol = values.diffColorVol;
    settings.openFolder = values.openFolder;
    settings.deleteFolder = values.deleteFolder;
    settings.scanSubfolders = values.scanSubfolders;
    settings.keepRule = values.keepRule;
    settings.protectedFolders = values.protectedFolders;
    settings.findScaledCopies = values.findScaledCopies;
    settings.rememberExcluded = values.rememberExcluded;
}

SettingsEnvironment CurrentSettingsEnvironment() {
    return {VELMORA_INSTALL_FULL_BINDIR, EnvironmentText("XDG_CONFIG_HOME"), HomeFolder()};
}

// A settings file beside the program wins wherever the program is. Without one, a program outside
// the installation folder still gets its file beside it, and only an installed one uses the user's
// configuration folder. For example, with /opt/x as the installation folder, no .ini file there,
// no XDG_CONFIG_HOME and the home /home/u, the file is /home/u/.config/velmora/velmora.ini and the
// folder to open is /home/u.
SettingsLocation LocateSettings(const std::string& programPath,
                                const SettingsEnvironment& environment) {
    SettingsLocation beside{ChangeExtension(programPath, ".ini"), ProgramFolder(programPath)};
    if (FileExists(beside.file) ||
        !SameFolder(ProgramFolder(programPath), environment.installedProgramFolder)) {
        return beside;
    }
    const std::string configHome = ConfigHome(environment);
    // Without any home folder there is no user's place; beside the program the
    // write at least fails with a clear message.
    if (configHome.empty()) return beside;
    return {configHome + "/velmora/velmora.ini", WithoutTrailingSeparator(environment.home)};
}

std::string SettingsFilePath(const std::string& programPath) {
    return LocateSettings(programPath, CurrentSettingsEnvironment()).file;
}

std::string ProgramFolder(const std::string& programPath) {
    return WithoutTrailingSeparator(FolderPart(programPath));
}

// Makes each missing folder on the way to the settings file, readable by its owner alone, and
// raises Error for one that can be neither made nor found.
void CreateSettingsFolder(const IniFile& file) {
    const std::string folder = WithoutTrailingSeparator(FolderPart(file.Path()));
    // A bare file name has no folder part, so there is nothing to make.
    if (folder.empty() || DirectoryExists(folder)) return;
    // From the top down, so that each mkdir finds its parent.
    for (std::size_t end = folder.find(kPathSeparator, 1);;
         end = folder.find(kPathSeparator, end + 1)) {
        // For /home/u/.config the parts are /home, /home/u and the whole path. The search starts
        // at 1 to pass over the leading separator, which would give an empty first part; when no
        // separator is left, the end is npos and substr takes the whole path.
        const std::string part = folder.substr(0, end);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            // Saved at once, since DirectoryExists may change errno. A refusal other than EEXIST
            // is no failure when the folder is there, as can happen with a parent on a read-only
            // file system.
            const int error = errno;
            if (!DirectoryExists(part))
                throw Error(SystemErrorText("設定ファイルのフォルダを作れません", part, error));
        }
        if (end == std::string::npos) break;
    }
}

namespace {

// A row spelled as the key and what differs from the usual: a key no one
// writes, shown nowhere, that takes any value and defaults to 0 or "".
class Row {
  public:
    constexpr Row(std::string_view section, std::string_view key, SettingField field) {
        row_.section = section;
        row_.key = key;
        row_.field = field;
    }
    // For a switch, zero means off and any other number on.
    constexpr Row& Default(std::int32_t number) {
        row_.defaultNumber = number;
        return *this;
    }
    constexpr Row& DefaultFrom(SettingDefault source) {
        row_.defaultFrom = source;
        return *this;
    }
    // A stored number outside this range is refused, not clamped, and the row's default is used.
    constexpr Row& Reads(std::int32_t minimum, std::int32_t maximum) {
        row_.readRange = {minimum, maximum};
        return *this;
    }
    // Kept apart from the read range: TakeSettingText does not look at it. Threads, for instance,
    // may be read with any number from 0 up, while its edit range ends at kMaxWorkerThreads.
    constexpr Row& Edits(std::int32_t minimum, std::int32_t maximum) {
        row_.editRange = {minimum, maximum};
        return *this;
    }
    constexpr Row& WrittenBy(SettingWriter writer) {
        row_.writer = writer;
        return *this;
    }
    // Has an effect only for a row whose default is fixed in the row, because HoldsDefault says no
    // to the others and they are then written every time.
    constexpr Row& WrittenOnceUsed() {
        row_.writtenOnceUsed = true;
        return *this;
    }
    constexpr Row& OnPage(DialogPage page) {
        row_.page = page;
        return *this;
    }
    // The names go by position, so a row with only an off option passes two empty ones first, as
    // UseCache does.
    constexpr Row& Cli(std::string_view option, std::string_view shortOption = {},
                       std::string_view offOption = {}) {
        row_.cliOption = option;
        row_.cliShortOption = shortOption;
        row_.cliOffOption = offOption;
        return *this;
    }
    // The row keeps a view, so the names must live as long as the table.
    constexpr Row& Names(std::span<const std::string_view> names) {
        row_.cliValueNames = names;
        return *this;
    }
    // Implicit, so that a finished chain can initialise a table element. The row is copied out
    // while the temporary builder still exists.
    constexpr operator SettingRow() const { return row_; }

  private:
    SettingRow row_;
};

// ParseInt32 already refuses anything larger, so a range ending here has no upper limit in effect.
constexpr std::int32_t kNoUpperBound = std::numeric_limits<std::int32_t>::max();

// Ordered as each writer writes: the position command its four keys, the
// dialog's OK the judgement values, then the folders, then the subfolder
// search, the keep rule and the protected folders. Rows no one writes follow; their order is free.
constexpr SettingRow kSettingRows[] = {
    Row("Position", "Top", &WindowBounds::top)
        .DefaultFrom(SettingDefault::kCurrentValue)
        .WrittenBy(SettingWriter::kPositionCommand),
    Row("Position", "Left", &WindowBounds::left)
        .DefaultFrom(SettingDefault::kCurrentValue)
        .WrittenBy(SettingWriter::kPositionCommand),
    Row("Position", "Width", &WindowBounds::width)
        .DefaultFrom(SettingDefault::kCurrentValue)
        .WrittenBy(SettingWriter::kPositionCommand),
    Row("Position", "Height", &WindowBounds::height)
        .DefaultFrom(SettingDefault::kCurrentValue)
        .WrittenBy(SettingWriter::kPositionCommand),
    Row("Setting", "SameColor", &RunningSettings::sameColor)
        .Default(kDefaultSameColor)
        .Edits(0, 765)
        .WrittenBy(SettingWriter::kDialogOK)
        .OnPage(DialogPage::kDiff)
        .Cli("--same-color"),
    Row("Setting", "DiffColorVol", &RunningSettings::diffColorVol)
        .Default(kDefaultDiffColorVol)
        .Edits(0, 1000)
        .WrittenBy(SettingWriter::kDialogOK)
        .OnPage(DialogPage::kDiff)
        .Cli("--diff-color-vol"),
    Row("File", "OpenDirectory", &RunningSettings::openFolder)
        .DefaultFrom(SettingDefault::kProgramFolder)
        .WrittenBy(SettingWriter::kDialogOK)
        .OnPage(DialogPage::kFolder),
    Row("File", "DeleteFolder", &RunningSettings::deleteFolder)
        .WrittenBy(SettingWriter::kDialogOK)
        .OnPage(DialogPage::kFolder),
    Row("Setting", "ScanSubfolders", &RunningSettings::scanSubfolders)
        .WrittenBy(SettingWriter::kDialogOK)
        .WrittenOnceUsed()
        .OnPage(DialogPage::kFolder)
        .Cli("--recursive", "-r", "--no-recursive"),
    Row("Setting", "KeepRule", &RunningSettings::keepRule)
        .Reads(0, static_cast<std::int32_t>(std::size(kKeepRuleNames)) - 1)
        .Edits(0, static_cast<std::int32_t>(std::size(kKeepRuleNames)) - 1)
        .WrittenBy(SettingWriter::kDialogOK)
        .WrittenOnceUsed()
        .OnPage(DialogPage::kProtect)
        .Cli("--keep")
        .Names(kKeepRuleNames),
    Row("Setting", "ProtectedFolders", &RunningSettings::protectedFolders)
        .WrittenBy(SettingWriter::kDialogOK)
        .WrittenOnceUsed()
        .OnPage(DialogPage::kProtect)
        .Cli("--protect", {}, "--no-protect"),
    Row("Setting", "SameWindow", &RunningSettings::sameWindow)
        .Default(kDefaultSameWindow)
        .Reads(1, 16)
        .Edits(1, 16)
        .Cli("--same-window"),
    Row("Setting", "Threads", &RunningSettings::threads)
        .Default(kDefaultThreads)
        .Reads(0, kNoUpperBound)
        .Edits(0, kMaxWorkerThreads)
        .Cli("--threads"),
    Row("Setting", "MaxPictureMegabytes", &RunningSettings::maxPictureMegabytes)
        .Default(kDefaultMaxPictureMegabytes)
        .Reads(1, kNoUpperBound),
    Row("Setting", "PictureCacheMegabytes", &RunningSettings::pictureCacheMegabytes)
        .Default(kDefaultPictureCacheMegabytes)
        .Reads(0, kNoUpperBound),
    Row("Setting", "CacheFile", &RunningSettings::cacheFile).Cli("--cache"),
    Row("Setting", "UseCache", &RunningSettings::useCache).Default(1).Cli({}, {}, "--no-cache"),
    Row("Setting", "DeleteSummary", &RunningSettings::deleteSummary).Default(1),
    Row("Setting", "FindScaledCopies", &RunningSettings::findScaledCopies)
        .WrittenBy(SettingWriter::kDialogOK)
        .WrittenOnceUsed()
        .OnPage(DialogPage::kDiff)
        .Cli("--scaled", {}, "--no-scaled"),
    Row("Setting", "RememberExcluded", &RunningSettings::rememberExcluded)
        .Default(1)
        .WrittenBy(SettingWriter::kDialogOK)
        .WrittenOnceUsed()
        .OnPage(DialogPage::kProtect)
        .Cli("--remember-excluded", {}, "--no-remember-excluded"),
};

// Joins several lambdas into one visitor, and std::visit calls the one that takes the member type
// held by the row. A new kind of field does not compile until each visit handles it.
template <class... Visitors>
struct Overloaded : Visitors... {
    using Visitors::operator()...;
};
// Clang before 17 does not deduce an aggregate's arguments by itself.
template <class... Visitors>
Overloaded(Visitors...) -> Overloaded<Visitors...>;

// The row's default into its field; kCurrentValue leaves the field as it is.
void TakeDefault(const SettingRow& row, const std::string& programFolder, WindowBounds* bounds,
                 RunningSettings* settings) {
    // Keeps what the caller put there beforehand, so a window position that is not stored stays at
    // the caller's value.
    if (row.defaultFrom == SettingDefault::kCurrentValue) return;
    std::visit(
        Overloaded{
            [&](PositionField field) { bounds->*field = row.defaultNumber; },
            [&](IntegerField field) { settings->*field = row.defaultNumber; },
            [&](SwitchField field) { settings->*field = row.defaultNumber != 0; },
            [&](TextField field) {
                // The folder comes from the caller; ReadSettings passes the one LocateSettings
                // chose, which for an installed program can be the home folder.
                settings->*field = row.defaultFrom == SettingDefault::kProgramFolder
                                       ? programFolder
                                       : std::string(row.defaultText);
            },
            [&](ListField field) { settings->*field = ReadListSettingText(row.defaultText); },
        },
        row.field);
}

}  // namespace

std::span<const SettingRow> SettingRows() {
    return kSettingRows;
}

// Ignores case as the file lookup does, and ignores the section, so a key has to be unique across
// the whole table. Returns null for an unknown key.
const SettingRow* FindSettingRow(std::string_view key) {
    for (const SettingRow& row : kSettingRows) {
        if (CompareTextIgnoreCase(row.key, key) == 0) return &row;
    }
    return nullptr;
}

// Keeps the table's order, which is the order in which WriteSettings passes the values on.
std::vector<const SettingRow*> RowsWrittenBy(SettingWriter writer) {
    std::vector<const SettingRow*> rows;
    for (const SettingRow& row : kSettingRows) {
        if (row.writer == writer) rows.push_back(&row);
    }
    return rows;
}

// Produces the text that TakeSettingText reads back. Each branch returns a std::string because
// std::visit needs one common result type.
std::string SettingText(const SettingRow& row, const WindowBounds& bounds,
                        const RunningSettings& settings) {
    return std::visit(
        Overloaded{
            [&](PositionField field) { return std::to_string(bounds.*field); },
            [&](IntegerField field) { return std::to_string(settings.*field); },
            [&](SwitchField field) { return std::string(settings.*field ? "1" : "0"); },
            [&](TextField field) { return settings.*field; },
            [&](ListField field) { return ListSettingText(settings.*field); },
        },
        row.field);
}

// Returns false without touching the field when a number is malformed or out of range; the caller
// then decides on a default. Texts and lists accept anything, so they are handled before the
// number is parsed.
bool TakeSettingText(const SettingRow& row, std::string_view text, WindowBounds* bounds,
                     RunningSettings* settings) {
    if (const auto* field = std::get_if<TextField>(&row.field)) {
        // get_if gives a pointer to the member pointer inside the row, hence the second star.
        settings->** field = std::string(text);
        return true;
    }
    if (const auto* field = std::get_if<ListField>(&row.field)) {
        settings->** field = ReadListSettingText(text);
        return true;
    }
    std::int32_t number = 0;
    if (!ParseInt32(text, &number) || !row.readRange.Holds(number)) return false;
    std::visit(Overloaded{
                   [&](PositionField field) { bounds->*field = number; },
                   [&](IntegerField field) { settings->*field = number; },
                   // Only the value opposite the default switches it.
                   [&](SwitchField field) {
                       const bool byDefault = row.defaultNumber != 0;
                       // With a default of 1, "0" turns the switch off and both "1" and "7" leave
                       // it on; with a default of 0, "1" turns it on and "2" leaves it off.
                       settings->*field = number == (byDefault ? 0 : 1) ? !byDefault : byDefault;
                   },
                   [&](TextField) {},
                   [&](ListField) {},
               },
               row.field);
    return true;
}

bool HoldsDefault(const SettingRow& row, const RunningSettings& settings) {
    // The program folder and the current value depend on the run, so the row alone cannot tell
    // whether they are held.
    if (row.defaultFrom != SettingDefault::kRow) return false;
    return std::visit(
        Overloaded{
            [&](PositionField) { return false; },
            [&](IntegerField field) { return settings.*field == row.defaultNumber; },
            [&](SwitchField field) { return settings.*field == (row.defaultNumber != 0); },
            [&](TextField field) { return settings.*field == row.defaultText; },
            [&](ListField field) {
                // Compared in stored form, so empty items, which are never stored, make no
                // difference.
                return ListSettingText(settings.*field) ==
                       ListSettingText(ReadListSettingText(row.defaultText));
            },
        },
        row.field);
}

// Fills every row from a single read, so the values all come from the same state of the file. A
// file that could not be read gives empty text: each row takes its default and the reason is
// returned for the caller to show.
std::optional<IniReadProblem> ReadSettings(const IniFile& file, const std::string& programPath,
                                           WindowBounds* bounds, RunningSettings* settings) {
    const IniFile::Content content = file.Read();
    const std::string programFolder =
        LocateSettings(programPath, CurrentSettingsEnvironment()).openFolder;
    for (const SettingRow& row : kSettingRows) {
        bool found = false;
        const std::string text = IniLookUp(content.text, row.section, row.key, &found);
        // A missing key and a refused value end alike: SameWindow=40 gives kDefaultSameWindow,
        // just as no SameWindow line does.
        if (!found || !TakeSettingText(row, text, bounds, settings)) {
            TakeDefault(row, programFolder, bounds, settings);
        }
    }
    return content.problem;
}

void WriteSettings(const IniFile& file, const std::vector<const SettingRow*>& rows,
                   const WindowBounds& bounds, const RunningSettings& settings) {
    // Has to come first, because the new content is written to a temporary file in that same
    // folder.
    CreateSettingsFolder(file);
    std::optional<std::string> content;  // read only when a row asks
    std::vector<IniFile::Value> values;
    for (const SettingRow* row : rows) {
        // A default is left out only while the file has no such key. With subfolder search off, a
        // file without ScanSubfolders gains no line, but one holding ScanSubfolders=1 must get 0,
        // or the old choice would return at the next read.
        if (row->writtenOnceUsed && HoldsDefault(*row, settings)) {
            if (!content) content = file.Read().text;
            bool stored = false;
            IniLookUp(*content, row->section, row->key, &stored);
            if (!stored) continue;
        }
        values.push_back({std::string(row->section), std::string(row->key),
                          SettingText(*row, bounds, settings)});
    }
    // One call for all the values, so a failed write raises Error and leaves the old file whole.
    file.WriteValues(values);
}

void StorePosition(const IniFile& file, const WindowBounds& bounds) {
    // The position rows take their text from the bounds alone, so the blank settings are never
    // stored.
    WriteSettings(file, RowsWrittenBy(SettingWriter::kPositionCommand), bounds, RunningSettings{});
}

void StoreDialogSettings(const IniFile& file, const DiffSettingValues& values) {
    // Starts from initial values, which is enough because the dialog's rows read only members that
    // TakeDialogValues fills. The bounds are likewise unused, and the stored window position stays
    // as it was.
    RunningSettings settings;
    TakeDialogValues(settings, values);
    WriteSettings(file, RowsWrittenBy(SettingWriter::kDialogOK), WindowBounds{}, settings);
}

}  // namespace velmora
