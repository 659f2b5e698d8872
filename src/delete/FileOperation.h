#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "delete/ShellFileOperation.h"

// TFileOperation: hands a list of paths to the shell's file operation, which
// confirms, shows progress, reports errors and, with undo allowed, deletes
// into the trash.
namespace velmora {

// The options; a member's ordinal is its bit in TFileOpFlags.
enum TFileOpFlag : std::uint8_t {
    fofMultiDestFiles,
    fofConfirmMouse,
    fofSilent,
    fofRenameOnCollision,
    fofNoConfirmation,
    fofWantMappingHandle,
    fofAllowUndo,
    fofFilesOnly,
    fofSimpleProgress,
    fofNoConfirmMkdir,
    fofNoErrorUI,
};

// A set of TFileOpFlag members in 16 bits.
class TFileOpFlags {
  public:
    constexpr TFileOpFlags() = default;
    constexpr TFileOpFlags(std::initializer_list<TFileOpFlag> members) {
        for (const TFileOpFlag member : members) Include(member);
    }

    constexpr bool Contains(TFileOpFlag member) const { return (bits_ & Bit(member)) != 0; }
    constexpr TFileOpFlags& Include(TFileOpFlag member) {
        bits_ = static_cast<std::uint16_t>(bits_ | Bit(member));
        return *this;
    }
    constexpr TFileOpFlags& Exclude(TFileOpFlag member) {
        bits_ = static_cast<std::uint16_t>(bits_ & ~Bit(member));
        return *this;
    }
    constexpr std::uint16_t Bits() const { return bits_; }
    friend constexpr bool operator==(TFileOpFlags, TFileOpFlags) = default;

  private:
    static constexpr std::uint16_t Bit(TFileOpFlag member) {
        return static_cast<std::uint16_t>(1u << member);
    }
    std::uint16_t bits_ = 0;
};

inline constexpr TFileOpFlags kDefaultFileOpOptions{fofAllowUndo, fofFilesOnly};

// The shell flags for `options`: 1 shifted left by each member's ordinal,
// except fofWantMappingHandle, which is never passed on.
std::uint32_t ShellFlagsOf(TFileOpFlags options);

// `list` in the shell's list form: each path followed by a NUL, one more NUL
// at the end; an empty list is a single NUL.
std::string JoinFileList(const std::vector<std::string>& list);

class TFileOperation {
  public:
    TFileOperation();
    virtual ~TFileOperation();
    TFileOperation(const TFileOperation&) = delete;
    TFileOperation& operator=(const TFileOperation&) = delete;

    std::vector<std::string> FromFiles;  // source files, one full path each
    std::vector<std::string> ToFiles;    // destinations, for operations that have them
    TFileOpFlags Options = kDefaultFileOpOptions;
    std::string Title;  // the simple progress dialog's title
    // When given, asked just before each file of an operation is handled, by
    // its index in the list; false leaves the file untouched.
    std::function<bool(std::size_t index)> StillMeant;
    // Where the moves to the trash are written down; none when nullptr.
    DeleteJournal* Journal = nullptr;

    // The dialogs the shell shows. Without any, nothing is shown, and an
    // operation that needs the user's confirmation is not carried out.
    void SetDialogs(std::unique_ptr<ShellDialogs> dialogs);
    ShellDialogs* Dialogs() const { return dialogs_.get(); }

    // The record the shell is handed: flags from Options, the title only
    // with fofSimpleProgress.
    ShellFileOpRecord MakeShellRecord(std::uint32_t func, std::string fromList,
                                      std::string toList) const;

    // Runs the shell operation `func` on lists in the shell's list form and
    // returns its aborted flag: true when the user cancelled all or part.
    virtual bool Execute(std::uint32_t func, const std::string& fromList,
                         const std::string& toList);

    // Execute(FO_DELETE) on FromFiles, which is left as it is. An empty
    // FromFiles does nothing.
    bool DeleteFiles();

    // The files that the last Execute could not handle, with the reasons.
    const std::vector<ShellFailure>& LastFailures() const { return lastFailures_; }
    // The files that the last Execute left alone because the user stopped it.
    const std::vector<std::string>& LastLeftUndone() const { return lastLeftUndone_; }
    // The indices of the files that StillMeant turned away in the last Execute.
    const std::vector<std::size_t>& LastTurnedAway() const { return lastTurnedAway_; }

  private:
    std::unique_ptr<ShellDialogs> dialogs_;
    std::vector<ShellFailure> lastFailures_;
    std::vector<std::string> lastLeftUndone_;
    std::vector<std::size_t> lastTurnedAway_;
};

}  // namespace velmora
