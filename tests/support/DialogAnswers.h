#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "widgets/Dialogs.h"

namespace velmora::test {

// Answers the program's dialogs in place of the user while it is alive: file
// and folder dialogs from a queue of answers (nothing left means Cancel),
// message boxes with OK. Records every request.
class DialogAnswers : public DialogHooks {
  public:
    DialogAnswers() { SetDialogHooks(this); }
    ~DialogAnswers() override { SetDialogHooks(nullptr); }
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    // The next file or folder dialog returns `answer`; nothing stands for Cancel.
    void Answer(const std::optional<QString>& answer) {
        answers_.push_back({answer.has_value(), answer.value_or(QString())});
    }

    QMessageBox::StandardButton Message(const MessageRequest& request) override {
        messages.push_back(request);
        return QMessageBox::Ok;
    }

    std::optional<QString> FileName(const FileDialogRequest& request) override {
        requests.push_back(request);
        if (beforeAnswer) beforeAnswer();
        if (answers_.empty()) return std::nullopt;
        const Answered next = answers_.front();
        answers_.pop_front();
        if (!next.confirmed) return std::nullopt;
        return next.name;
    }

    std::vector<MessageRequest> messages;
    std::vector<FileDialogRequest> requests;
    // Runs while a file or folder dialog is up, before it is answered: what
    // happens to the disk as the user looks at the dialog.
    std::function<void()> beforeAnswer;

  private:
    struct Answered {
        bool confirmed;
        QString name;
    };
    std::deque<Answered> answers_;
};

}  // namespace velmora::test
