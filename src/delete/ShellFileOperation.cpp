/*
 * Deletes a list of paths as one batch: a single confirmation, then for each file a progress step,
 * the stillMeant question and the move to the trash or the unlink. The helpers return nothing on
 * success and a reason on failure; failures are collected in the record, and the batch goes on
 * unless the user stops it. Flags that silence progress or errors work by passing a null dialogs
 * pointer to that part.
 */
#include "delete/ShellFileOperation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "delete/DeleteTexts.h"
#include "delete/Trash.h"
#include "util/Error.h"

namespace velmora {
namespace {

// Deletes one name for good: a file or a symbolic link, never a folder.
std::optional<std::string> DeletePermanently(const std::string& path) {
    // lstat looks at the link itself, so a link to a folder can be unlinked while a real folder is
    // refused.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    if (::unlink(path.c_str()) != 0) return std::strerror(errno);
    return std::nullopt;
}

std::optional<std::string> Trash(const std::string& path, DeleteJournal* journal) {
    TrashResult result = MoveToTrash(path, journal);
    if (result.trashed) return std::nullopt;
    return std::move(result.reason);
}

// Closes the progress dialog on every way out.
class ProgressShown {
  public:
    ProgressShown(ShellDialogs* dialogs, const std::string& title, std::size_t total)
        : dialogs_(dialogs) {
        if (dialogs_ != nullptr) dialogs_->BeginProgress(title, total);
    }
    ~ProgressShown() {
        if (dialogs_ != nullptr) dialogs_->EndProgress();
    }
    // A copy would end the same progress dialog twice.
    ProgressShown(const ProgressShown&) = delete;
    ProgressShown& operator=(const ProgressShown&) = delete;

    // False once the user has cancelled; always true without a dialog.
    bool Step(std::size_t index, const std::string& label) {
        return dialogs_ == nullptr || dialogs_->Progress(index, label);
    }

  private:
    ShellDialogs* dialogs_;
};

}  // namespace

std::vector<std::string> SplitFileList(std::string_view list) {
    std::vector<std::string> paths;
    while (!list.empty()) {
        const std::size_t nul = list.find('\0');
        // Without a NUL, substr takes the rest, so an unterminated last path still counts. The
        // second break is needed then: npos + 1 wraps to 0, and the loop would never advance.
        const std::string_view path = list.substr(0, nul);
        if (path.empty()) break;
        paths.emplace_back(path);
        if (nul == std::string_view::npos) break;
        list.remove_prefix(nul + 1);
    }
    return paths;
}

int ShellFileOperation(ShellFileOpRecord& record, ShellDialogs* dialogs) {
    // Cleared before the func check, so a reused record holds no old results even when the error
    // is raised.
    record.anyOperationsAborted = false;
    record.failures.clear();
    record.leftUndone.clear();
    record.turnedAway.clear();
    if (record.func != FO_DELETE) throw Error(UnsupportedOperationText(record.func));

    const std::vector<std::string> files = SplitFileList(record.from);
    if (files.empty()) return 0;
    const bool toTrash = (record.flags & FOF_ALLOWUNDO) != 0;

    if ((record.flags & FOF_NOCONFIRMATION) == 0) {
        if (dialogs == nullptr || !dialogs->Confirm(DeleteConfirmationText(files, toTrash))) {
            record.anyOperationsAborted = true;
            return ECANCELED;
        }
    }

    // With errors null, failures are still recorded, but nobody is asked and the batch runs on.
    ShellDialogs* errors = (record.flags & FOF_NOERRORUI) == 0 ? dialogs : nullptr;
    const bool showNames = (record.flags & FOF_SIMPLEPROGRESS) == 0;
    // The caller's title is used only when file names are hidden; a missing or empty one falls
    // back to the standard title.
    const bool titled = !showNames && record.progressTitle && !record.progressTitle->empty();
    ProgressShown progress((record.flags & FOF_SILENT) == 0 ? dialogs : nullptr,
                           titled ? *record.progressTitle : ProgressTitle(toTrash), files.size());

    // `first` is the first file not yet handled. With five files, a cancel at index 2 lists 2, 3
    // and 4; a stop after index 2 failed lists 3 and 4, as 2 is already in failures.
    const auto stopAt = [&](std::size_t first) {
        record.anyOperationsAborted = true;
        record.leftUndone.assign(files.begin() + static_cast<std::ptrdiff_t>(first), files.end());
    };
    int result = 0;
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (!progress.Step(
                i, ProgressLabel(toTrash, i, files.size(), showNames ? &files[i] : nullptr))) {
            stopAt(i);
            return ECANCELED;
        }
        // Asked after the progress step, so the answer is fresh when the file is handled. A
        // refusal is no failure and leaves result alone.
        if (record.stillMeant && !record.stillMeant(i)) {
            record.turnedAway.push_back(i);
            continue;
        }
        const std::optional<std::string> failure =
            toTrash ? Trash(files[i], record.journal) : DeletePermanently(files[i]);
        if (!failure) continue;
        record.failures.push_back({files[i], *failure});
        // Later successes do not reset this, but a later cancel returns ECANCELED instead.
        result = EIO;
        const bool more = i + 1 < files.size();
        // After the last file the answer is ignored, so a finished batch is not marked as aborted.
        if (errors != nullptr &&
            !errors->ReportFailure(ShellFailureText(files[i], *failure, toTrash, more), more) &&
            more) {
            stopAt(i + 1);
            return result;
        }
    }
    // The answer is dropped because no file is left to cancel.
    progress.Step(files.size(), ProgressLabel(toTrash, files.size(), files.size(), nullptr));
    return result;
}

}  // namespace velmora
