#include "delete/FileOperationDialogs.h"

#include <QString>
#include <climits>

#include "widgets/Dialogs.h"

namespace velmora {
namespace {

QString Decode(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

int ProgressValue(std::size_t n) {
    return n > INT_MAX ? INT_MAX : static_cast<int>(n);
}

}  // namespace

FileOperationDialogs::FileOperationDialogs(QWidget* parent) : parent_(parent) {}

FileOperationDialogs::~FileOperationDialogs() = default;

bool FileOperationDialogs::Confirm(const std::string& text) {
    return AskYesNo(parent_, Decode(text));
}

void FileOperationDialogs::BeginProgress(const std::string& title, std::size_t total) {
    progress_ = std::make_unique<ProgressWindow>(parent_, Decode(title), ProgressValue(total));
}

bool FileOperationDialogs::Progress(std::size_t index, const std::string& label) {
    return progress_ == nullptr || progress_->Step(ProgressValue(index), Decode(label));
}

void FileOperationDialogs::EndProgress() {
    progress_.reset();
}

bool FileOperationDialogs::ReportFailure(const std::string& text, bool askToGoOn) {
    if (askToGoOn) return AskYesNo(parent_, Decode(text));
    ShowWarning(parent_, Decode(text));
    return true;
}

}  // namespace velmora
