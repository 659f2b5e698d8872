#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The desktop shell's file operation: it is handed a list of paths and does
// the work with its own confirmation, progress and error dialogs. Deleting
// with undo puts the files into the desktop's trash.
namespace velmora {

class DeleteJournal;

// Operation codes.
inline constexpr std::uint32_t FO_MOVE = 1;
inline constexpr std::uint32_t FO_COPY = 2;
inline constexpr std::uint32_t FO_DELETE = 3;
inline constexpr std::uint32_t FO_RENAME = 4;

// Flags.
inline constexpr std::uint32_t FOF_MULTIDESTFILES = 0x0001;
inline constexpr std::uint32_t FOF_CONFIRMMOUSE = 0x0002;
inline constexpr std::uint32_t FOF_SILENT = 0x0004;
inline constexpr std::uint32_t FOF_RENAMEONCOLLISION = 0x0008;
inline constexpr std::uint32_t FOF_NOCONFIRMATION = 0x0010;
inline constexpr std::uint32_t FOF_ALLOWUNDO = 0x0040;
inline constexpr std::uint32_t FOF_FILESONLY = 0x0080;
inline constexpr std::uint32_t FOF_SIMPLEPROGRESS = 0x0100;
inline constexpr std::uint32_t FOF_NOCONFIRMMKDIR = 0x0200;
inline constexpr std::uint32_t FOF_NOERRORUI = 0x0400;

// The paths of a list in the shell's list form (each path followed by a NUL,
// one more NUL at the end); the list ends at the first empty path.
std::vector<std::string> SplitFileList(std::string_view list);

// What the shell shows while it works. Texts are UTF-8 byte strings.
class ShellDialogs {
  public:
    virtual ~ShellDialogs() = default;
    // Asked before anything is done; true to go ahead.
    virtual bool Confirm(const std::string& text) = 0;
    virtual void BeginProgress(const std::string& title, std::size_t total) = 0;
    // Shown before the file at `index` is handled (and with `index` equal to
    // the total at the end); false once the user has cancelled.
    virtual bool Progress(std::size_t index, const std::string& label) = 0;
    virtual void EndProgress() = 0;
    // A file that could not be handled. When `askToGoOn`, more files follow
    // and the answer says whether to go on with them.
    virtual bool ReportFailure(const std::string& text, bool askToGoOn) = 0;
};

struct ShellFailure {
    std::string path;
    std::string reason;
};

// One operation as the shell is handed it and leaves it.
struct ShellFileOpRecord {
    std::uint32_t func = 0;
    std::string from;  // list form
    std::string to;    // list form
    std::uint32_t flags = 0;
    std::optional<std::string> progressTitle;  // with FOF_SIMPLEPROGRESS only
    // When given, asked just before the file at `index` of `from` is handled;
    // false leaves that file untouched and goes on with the next.
    std::function<bool(std::size_t index)> stillMeant;
    DeleteJournal* journal = nullptr;  // where moves to the trash are written down
    // Left by the shell:
    bool anyOperationsAborted = false;  // the user cancelled all or part of it
    std::vector<ShellFailure> failures;
    // The files not handled because the user stopped the batch once it had
    // begun (a declined confirmation leaves every file but lists none).
    std::vector<std::string> leftUndone;
    // The indices of the files that `stillMeant` turned away.
    std::vector<std::size_t> turnedAway;
};

// Carries out `record`, showing `dialogs` as its flags allow (none when
// nullptr: a confirmation that cannot be asked counts as declined).
// FO_DELETE puts each file into the trash with FOF_ALLOWUNDO and deletes it
// otherwise; no folder is ever deleted with its content. Other operations are
// not available and raise velmora::Error. Returns 0, ECANCELED when the user
// cancelled, or EIO when a file could not be handled.
int ShellFileOperation(ShellFileOpRecord& record, ShellDialogs* dialogs);

}  // namespace velmora
