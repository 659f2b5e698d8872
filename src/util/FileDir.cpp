/*
 * Looks up, names, filters and lists files through POSIX calls. A search goes from FindFiles to
 * ReadFolder, which reads one folder, tests names with MatchesNameMask, turns the mode of a
 * matching file into an attribute word and passes it to MatchAttributes. ReadFolder reports an
 * unreadable folder in its result, and FindFiles turns that into an exception. One random
 * generator, shared by the process, serves UniqueFileName once the simpler names are taken. Except
 * for PathTaken, the lookups follow symbolic links.
 */
#include "util/FileDir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <string_view>

#include "util/Error.h"
#include "util/Paths.h"
#include "util/TextHelpers.h"
#include "util/TextOrder.h"

namespace velmora {
namespace {

constexpr std::string_view kNameAlphabet = "abcdefghijklmnopqrstuvwxyz0123456789";

// A function-local static is built on the first call, so the generator is ready even if start-up
// code elsewhere asks for a name before g_nameRandomSeeded is set.
std::mt19937& NameRandom() {
    static std::mt19937 generator(static_cast<std::mt19937::result_type>(
        std::chrono::system_clock::now().time_since_epoch().count()));
    return generator;
}

// The generator is seeded from the clock once, when the program starts.
[[maybe_unused]] const bool g_nameRandomSeeded = (NameRandom(), true);

std::string RandomName(std::size_t length) {
    std::uniform_int_distribution<std::size_t> pick(0, kNameAlphabet.size() - 1);
    std::string name;
    for (std::size_t i = 0; i < length; ++i) name.push_back(kNameAlphabet[pick(NameRandom())]);
    return name;
}

// The read-only bit comes from the owner's write bit, not from whether this process may write. A
// regular file ".a" with mode 0444 gets 0x20 | 0x01 | 0x02 = 0x23; folders and special files
// return early, without the read-only or hidden bit.
std::uint32_t AttributeWordOf(mode_t mode, std::string_view name) {
    if (S_ISDIR(mode)) return kAttrDirectory;
    if (!S_ISREG(mode)) return kAttrSystem;
    std::uint32_t attr = kAttrArchive;
    if ((mode & S_IWUSR) == 0) attr |= kAttrReadOnly;
    if (!name.empty() && name.front() == '.') attr |= kAttrHidden;
    return attr;
}

bool SameByteIgnoringCase(char a, char b) {
    return FoldAsciiCase(static_cast<unsigned char>(a)) ==
           FoldAsciiCase(static_cast<unsigned char>(b));
}

// Owns the stream and closes it on every way out of ReadFolder, an exception from a callback
// included. Copying is deleted because two owners would close it twice. A failed open leaves a
// null pointer, which callers must test.
class DirectoryStream {
  public:
    explicit DirectoryStream(const std::string& folder) : dir_(::opendir(folder.c_str())) {}
    DirectoryStream(const DirectoryStream&) = delete;
    DirectoryStream& operator=(const DirectoryStream&) = delete;
    ~DirectoryStream() {
        if (dir_ != nullptr) ::closedir(dir_);
    }
    DIR* get() const { return dir_; }

  private:
    DIR* dir_;
};

}  // namespace

bool FileExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

bool DirectoryExists(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::int64_t FileSizeOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ENOENT || errno == ENOTDIR) return 0;
        throw Error(SystemErrorText("ファイルの大きさを取得できません", path, errno));
    }
    if (S_ISDIR(info.st_mode)) return 0;
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) throw Error(SystemErrorText("ファイルを開けません", path, errno));
    struct stat opened {};
    const int statResult = ::fstat(fd, &opened);
    // Saved before close, which may overwrite errno.
    const int statError = errno;
    ::close(fd);
    if (statResult != 0) {
        throw Error(SystemErrorText("ファイルの大きさを取得できません", path, statError));
    }
    return static_cast<std::int64_t>(opened.st_size);
}

bool PathTaken(const std::string& path) {
    struct stat info {};
    // lstat looks at the link itself, so a dangling link counts as taken; stat would report it as
    // missing.
    return ::lstat(path.c_str(), &info) == 0;
}

std::string UniqueFileName(const std::string& path, const std::string& folder) {
    const std::string plain = folder + std::string(FileNamePart(path));
    if (!PathTaken(plain)) return plain;
    const std::string base = NameWithoutExt(path);
    const std::string extension(ExtensionPart(path));
    // At most 36 one-character variants are tried, in alphabet order, before random names are
    // drawn.
    for (const char c : kNameAlphabet) {
        std::string candidate = folder + base + c + extension;
        if (!PathTaken(candidate)) return candidate;
    }
    for (;;) {
        std::string candidate = folder + RandomName(8) + extension;
        if (!PathTaken(candidate)) return candidate;
    }
}

std::optional<std::uint32_t> FileAttributeWord(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return AttributeWordOf(info.st_mode, FileNamePart(path));
}

bool MatchAttributes(WantedKinds wanted, std::uint32_t attr) {
    if ((attr & (kAttrDirectory | kAttrVolumeLabel)) != 0) return false;
    if ((wanted & kWantPlain) != 0 && attr == 0) return true;
    if ((wanted & kWantReadOnly) != 0 && (attr & kAttrReadOnly) != 0) return true;
    if ((wanted & kWantHidden) != 0 && (attr & kAttrHidden) != 0) return true;
    if ((wanted & kWantSystem) != 0 && (attr & kAttrSystem) != 0) return true;
    if ((wanted & kWantArchive) != 0 && (attr & kAttrArchive) != 0) return true;
    return false;
}

// For mask "*ab" and name "aab", the star first takes nothing, "a" matches and "b" fails on the
// second "a"; the star then takes one byte and "ab" matches the rest.
bool MatchesNameMask(std::string_view mask, std::string_view name) {
    // Greedy matching that returns to the last "*" on a mismatch: linear in
    // practice and never exponential.
    std::size_t m = 0;
    std::size_t n = 0;
    std::size_t starAt = std::string_view::npos;
    std::size_t resumeAt = 0;
    while (n < name.size()) {
        if (m < mask.size() && mask[m] == '*') {
            starAt = m++;
            resumeAt = n;
        } else if (m < mask.size() && (mask[m] == '?' || SameByteIgnoringCase(mask[m], name[n]))) {
            ++m;
            ++n;
        } else if (starAt != std::string_view::npos) {
            // The last star takes one byte more and matching restarts just after it. Earlier stars
            // need no retry, since the last one can take up any bytes they would.
            m = starAt + 1;
            n = ++resumeAt;
        } else {
            return false;
        }
    }
    while (m < mask.size() && mask[m] == '*') ++m;
    return m == mask.size();
}

void FindFiles(std::string_view mask, WantedKinds wanted, SortedStringList& list,
               const std::function<void(const std::string& name)>& onEntry) {
    const std::string folder(FolderPart(mask));
    FolderSearch search;
    search.masks = {FileNamePart(mask)};
    search.wanted = wanted;
    search.onCandidate = onEntry;
    FolderContent content = ReadFolder(folder, search);
    // A folder the user cannot read is no empty folder.
    if (content.outcome == FolderContent::Outcome::kUnreadable)
        throw Error(UnreadableFolderText(folder.empty() ? "." : folder, content.error));
    list.AddAll(std::move(content.files));
}

std::string UnreadableFolderText(const std::string& folder, int error) {
    return SystemErrorText("フォルダを読み込めません", WithoutTrailingSeparator(folder), error);
}

FolderContent ReadFolder(const std::string& folder, const FolderSearch& search) {
    FolderContent content;
    DirectoryStream dir(folder.empty() ? std::string(".") : folder);
    if (dir.get() == nullptr) {
        content.error = errno;
        content.outcome = content.error == ENOENT || content.error == ENOTDIR
                              ? FolderContent::Outcome::kMissing
                              : FolderContent::Outcome::kUnreadable;
        return content;
    }
    const int folderFd = ::dirfd(dir.get());
    if (search.admit) {
        // fstat on the stream's own descriptor identifies the very folder about to be read, even
        // if its path has been renamed or replaced meanwhile.
        struct stat self {};
        if (::fstat(folderFd, &self) != 0) {
            content.error = errno;
            content.outcome = FolderContent::Outcome::kUnreadable;
            return content;
        }
        if (!search.admit(FileIdOf(self))) {
            content.outcome = FolderContent::Outcome::kNotAdmitted;
            return content;
        }
    }
    content.outcome = FolderContent::Outcome::kRead;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string_view name(entry->d_name);
        if (name == "." || name == "..") continue;
        const bool candidate =
            std::any_of(search.masks.begin(), search.masks.end(),
                        [&](std::string_view mask) { return MatchesNameMask(mask, name); });
        // Called before the kind is checked, so folders, dangling links and unwanted kinds are
        // reported too.
        if (candidate && search.onCandidate) search.onCandidate(std::string(name));
        // The entry says what it is unless it is a link or the file system
        // leaves it open; only then does a folder need a look.
        const bool kindOpen = entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN;
        if (entry->d_type == DT_DIR) {
            if (search.subfolders) content.subfolders.emplace_back(name);
            continue;
        }
        if (!candidate && !(search.subfolders && kindOpen)) continue;
        struct stat info {};
        // A dangling link, or an entry removed meanwhile, is neither.
        if (::fstatat(folderFd, entry->d_name, &info, 0) != 0) continue;
        if (S_ISDIR(info.st_mode)) {
            if (search.subfolders) content.subfolders.emplace_back(name);
        } else if (candidate &&
                   MatchAttributes(search.wanted, AttributeWordOf(info.st_mode, name))) {
            // The three lists grow together, so one index refers to the same file in all of them;
            // identity and stamp come from a single look.
            content.files.push_back(folder + std::string(name));
            content.fileIds.push_back(FileIdOf(info));
            content.fileStamps.push_back(FileStampOf(info));
        }
    }
    return content;
}

// Climbs by recursion to a folder that exists, then creates on the way back: for "a/b/c" with only
// "a" there, "a/b" is made first, then "a/b/c". An empty parent, or one equal to the folder, ends
// the climb.
bool MakePrivateFolders(const std::string& folder) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        // stat succeeded, so errno has to be set by hand.
        errno = ENOTDIR;
        return false;
    }
    const std::string parent =
        WithoutTrailingSeparator(FolderPart(WithoutTrailingSeparator(folder)));
    if (!parent.empty() && parent != folder && !MakePrivateFolders(parent)) return false;
    // If another process made the folder after the first stat, mkdir fails with EEXIST; the second
    // stat accepts it when it is a folder.
    return ::mkdir(folder.c_str(), 0700) == 0 ||
           (errno == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

}  // namespace velmora
