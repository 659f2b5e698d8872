/*
 * Turns a list of paths and a set of options into a shell record, has ShellFileOperation carry it
 * out and keeps what it reports. Execute is the common path: it drops the previous results, builds
 * the record, runs it and moves the new results into the members.
 */
#include "delete/FileOperation.h"

namespace velmora {

std::uint32_t ShellFlagsOf(TFileOpFlags options) {
    return options.Exclude(fofWantMappingHandle).Bits();
}

// Each path ends in a null and one more null closes the list: "a" and "bc" become "a\0bc\0\0". An
// empty list gives a single null. The nulls are part of the string, so it must be passed by its
// full length, not as a C string.
std::string JoinFileList(const std::vector<std::string>& list) {
    std::string joined;
    for (const std::string& path : list) {
        joined += path;
        joined.push_back('\0');
    }
    joined.push_back('\0');
    return joined;
}

TFileOperation::TFileOperation() = default;

TFileOperation::~TFileOperation() = default;

void TFileOperation::SetDialogs(std::unique_ptr<ShellDialogs> dialogs) {
    dialogs_ = std::move(dialogs);
}

ShellFileOpRecord TFileOperation::MakeShellRecord(std::uint32_t func, std::string fromList,
                                                  std::string toList) const {
    ShellFileOpRecord record;
    record.func = func;
    record.from = std::move(fromList);
    record.to = std::move(toList);
    record.flags = ShellFlagsOf(Options);
    if (Options.Contains(fofSimpleProgress)) record.progressTitle = Title;
    record.journal = Journal;
    return record;
}

bool TFileOperation::Execute(std::uint32_t func, const std::string& fromList,
                             const std::string& toList) {
    lastFailures_.clear();
    lastLeftUndone_.clear();
    lastTurnedAway_.clear();
    ShellFileOpRecord record = MakeShellRecord(func, fromList, toList);
    record.stillMeant = StillMeant;
    ShellFileOperation(record, dialogs_.get());
    lastFailures_ = std::move(record.failures);
    lastLeftUndone_ = std::move(record.leftUndone);
    lastTurnedAway_ = std::move(record.turnedAway);
    // True means that something was aborted, not that the call succeeded. Files that failed
    // without an abort show up only in lastFailures_.
    return record.anyOperationsAborted;
}

bool TFileOperation::DeleteFiles() {
    return Execute(FO_DELETE, JoinFileList(FromFiles), JoinFileList({}));
}

}  // namespace velmora
