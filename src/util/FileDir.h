#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "util/FileId.h"
#include "util/TextOrder.h"

// File helpers over byte-string paths.
namespace velmora {

// True when `path` names a regular file (symbolic links followed).
bool FileExists(const std::string& path);

// True when `path` names a directory (symbolic links followed).
bool DirectoryExists(const std::string& path);

// 0 when no file of that name exists; otherwise the file is opened for
// reading, its size taken and the file closed. An error while opening or
// sizing it raises velmora::Error.
std::int64_t FileSizeOf(const std::string& path);

// True when anything at all goes by `path`: a file, a folder, a dangling
// symbolic link. A name taken in any of these ways cannot receive a file.
bool PathTaken(const std::string& path);

// A path in `folder` (which ends in "/") that ends in the extension of `path`
// and names nothing at the moment of the check: the file-name part of `path`
// itself when it is free; else the name without its extension followed by
// one of "a" ... "z", "0" ... "9", in this order; else 8 characters drawn at
// random from those 36, followed by the extension, until one is free.
std::string UniqueFileName(const std::string& path, const std::string& folder);

// Attribute word bits of a directory entry.
inline constexpr std::uint32_t kAttrReadOnly = 0x01;
inline constexpr std::uint32_t kAttrHidden = 0x02;
inline constexpr std::uint32_t kAttrSystem = 0x04;
inline constexpr std::uint32_t kAttrVolumeLabel = 0x08;
inline constexpr std::uint32_t kAttrDirectory = 0x10;
inline constexpr std::uint32_t kAttrArchive = 0x20;

// Wanted kinds: which entries a directory search lists. The archive kind
// (0x08) differs from the archive attribute bit (0x20).
using WantedKinds = std::uint8_t;
inline constexpr WantedKinds kWantReadOnly = 0x01;
inline constexpr WantedKinds kWantHidden = 0x02;
inline constexpr WantedKinds kWantSystem = 0x04;
inline constexpr WantedKinds kWantArchive = 0x08;
inline constexpr WantedKinds kWantPlain = 0x10;  // attribute word exactly zero

// The attribute word of the entry at `path`, symbolic links followed: a
// directory has kAttrDirectory; a regular file kAttrArchive (the file system
// keeps no archive bit, so every file counts as archived), plus kAttrReadOnly
// when its owner may not write it and kAttrHidden when its name starts with
// "."; anything else (socket, pipe, device) kAttrSystem alone. Nothing when
// the entry cannot be examined, a dangling link for example.
std::optional<std::uint32_t> FileAttributeWord(const std::string& path);

// Whether an entry with attribute word `attr` is of one of the `wanted` kinds.
// Directories and volume labels never are.
bool MatchAttributes(WantedKinds wanted, std::uint32_t attr);

// Whether `name` matches the name pattern `mask`: "*" stands for any run of
// bytes, "?" for one byte, and letters match without regard to ASCII case.
bool MatchesNameMask(std::string_view mask, std::string_view name);

// Searches the folder part of `mask` (up to its last "/") for entries whose
// names match the rest of `mask`. Each entry of a `wanted` kind is added to
// `list` as the folder part followed by its name; `onEntry`, when given, is
// called with every matching name, listed or not. A folder that does not
// exist (any more) gives nothing; one that exists but cannot be read raises
// velmora::Error naming it and the cause.
void FindFiles(std::string_view mask, WantedKinds wanted, SortedStringList& list,
               const std::function<void(const std::string& name)>& onEntry = {});

// The error FindFiles raises for a folder that exists but cannot be read:
// the folder (without its trailing "/") and the cause `error`.
std::string UnreadableFolderText(const std::string& folder, int error);

// One reading of a folder: which entries to take.
struct FolderSearch {
    // Name patterns as in MatchesNameMask; an entry matching any one is a file
    // candidate, listed when it is of a `wanted` kind.
    std::vector<std::string_view> masks;
    WantedKinds wanted = 0;
    // Also name the subfolders (symbolic links to folders included).
    bool subfolders = false;
    // Called with every name that matches a mask, taken or not.
    std::function<void(const std::string& name)> onCandidate;
    // Called with the folder's identity once it is open, before any entry is
    // read; when it returns false the folder is left unread.
    std::function<bool(const FileId& folder)> admit;
};

struct FolderContent {
    enum class Outcome {
        kRead,
        kNotAdmitted,  // `admit` refused it
        kMissing,      // no such folder (any more), or not a folder
        kUnreadable,   // it exists but cannot be opened; `error` says why
    };
    Outcome outcome = Outcome::kMissing;
    int error = 0;
    // The folder followed by the name of each file found, in the order read.
    std::vector<std::string> files;
    // The identity of each file of `files` (of a link's target), as it was read.
    std::vector<FileId> fileIds;
    // What the same look at each of `files` told of it.
    std::vector<FileStamp> fileStamps;
    // The names of the subfolders, in the order read.
    std::vector<std::string> subfolders;
};

// Reads `folder` (ending in "/"; empty for the working folder) once, taking files as FindFiles does
// for each mask. Only entries whose name matches a mask are examined (stat), and, for the
// subfolders, those whose kind the directory entry leaves open (a symbolic link, or a file system
// that does not say); other entries cost nothing beyond their reading.
FolderContent ReadFolder(const std::string& folder, const FolderSearch& search);

// Creates `folder` and its missing parents with mode 0700 (a folder that
// already exists is left as it is). False with errno set when a part cannot be
// made or is not a folder.
bool MakePrivateFolders(const std::string& folder);

}  // namespace velmora
