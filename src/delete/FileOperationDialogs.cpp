/*
 * Turns the questions, progress and failures of a shell operation into windows over parent_. The
 * progress window exists only between BeginProgress and EndProgress, and Progress and
 * ReportFailure look at progress_ to see whether one is up.
 */
#include "delete/FileOperationDialogs.h"

#include <QString>
#include <climits>

#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"

namespace velmora {
namespace {

// A count above INT_MAX stays at INT_MAX instead of turning negative in the conversion.
int ProgressValue(std::size_t n) {
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

FileOperationDialogs::FileOperationDialogs(QWidget* parent) : parent_(parent) {}

FileOperationDialogs::~FileOperationDialogs() = default;

bool FileOperationDialogs::Confirm(const std::string& text) {
    return AskYesNo(parent_, ShownText(text));
}

void FileOperationDialogs::BeginProgress(const std::string& title, std::size_t total) {
    progress_ = std::make_unique<ProgressWindow>(parent_, ShownText(title), ProgressValue(total));
}

bool FileOperationDialogs::Progress(std::size_t index, const std::string& label) {
    // Without a progress window there is nothing to cancel, so the answer is to go on.
    return progress_ == nullptr || progress_->Step(ProgressValue(index), ShownText(label));
}

void FileOperationDialogs::EndProgress() {
    progress_.reset();
}

bool FileOperationDialogs::ReportFailure(const std::string& text, bool askToGoOn) {
    // Above the progress dialog, which would otherwise block the answer.
    QWidget* shown = progress_ != nullptr ? progress_->ShownDialog() : nullptr;
    QWidget* owner = shown != nullptr ? shown : parent_;
    if (askToGoOn) return AskYesNo(owner, ShownText(text));
    ShowWarning(owner, ShownText(text));
    return true;
}

}  // namespace velmora
