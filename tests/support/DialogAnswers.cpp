/*
 * Installs itself as the program's dialog hooks on construction, then records each request before
 * answering it from preset values or the queue.
 */
#include "support/DialogAnswers.h"

namespace velmora::test {

DialogAnswers::DialogAnswers() {
    SetDialogHooks(this);
}

DialogAnswers::~DialogAnswers() {
    // Leaves hooks that someone else installed since; an earlier object is not put back.
    if (InstalledDialogHooks() == this) SetDialogHooks(nullptr);
}

void DialogAnswers::Answer(const std::optional<QString>& answer) {
    answers_.push_back({answer.has_value(), answer.value_or(QString())});
}

QMessageBox::StandardButton DialogAnswers::Message(const MessageRequest& request) {
    messages.push_back(request);
    // Runs after the recording and before the answer is read, so the callback can inspect the
    // request and still change `messageAnswer`.
    if (beforeAnswer) beforeAnswer();
    return messageAnswer;
}

std::optional<QString> DialogAnswers::FileName(const FileDialogRequest& request) {
    requests.push_back(request);
    if (beforeAnswer) beforeAnswer();
    // Checked after the callback, which may therefore queue the answer itself.
    if (answers_.empty()) return std::nullopt;
    const Answered next = answers_.front();
    answers_.pop_front();
    if (!next.confirmed) return std::nullopt;
    return next.name;
}

bool DialogAnswers::CancelProgress(const ProgressRequest& request) {
    progress.push_back(request);
    return cancelProgress;
}

QStringList DialogAnswers::MessageTexts() const {
    QStringList texts;
    for (const MessageRequest& message : messages) texts << message.text;
    return texts;
}

}  // namespace velmora::test
