#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

#include "widgets/Dialogs.h"

namespace velmora::test {

// Answers the program's dialogs in place of the user while it is alive and
// records every request: file and folder dialogs from a queue of answers
// (nothing left means Cancel), every message box with `messageAnswer`, every
// progress step with `cancelProgress`.
class DialogAnswers : public DialogHooks {
  public:
    DialogAnswers();
    ~DialogAnswers() override;
    DialogAnswers(const DialogAnswers&) = delete;
    DialogAnswers& operator=(const DialogAnswers&) = delete;

    // The next file or folder dialog returns `answer`; nothing stands for Cancel.
    void Answer(const std::optional<QString>& answer);

    QMessageBox::StandardButton Message(const MessageRequest& request) override;
    std::optional<QString> FileName(const FileDialogRequest& request) override;
    bool CancelProgress(const ProgressRequest& request) override;

    // The texts of the message boxes shown, in order.
    QStringList MessageTexts() const;

    // The button the user presses in every message box: OK, or Yes / No for a question.
    QMessageBox::StandardButton messageAnswer = QMessageBox::Ok;
    // True: the user cancels at the first progress step.
    bool cancelProgress = false;
    // Runs while a message box or a file or folder dialog is up, before it is
    // answered: what happens to the disk or the window as the user looks at it.
    std::function<void()> beforeAnswer;

    std::vector<MessageRequest> messages;
    std::vector<FileDialogRequest> requests;
    std::vector<ProgressRequest> progress;

  private:
    // A flag and a name: GCC warns falsely of an uninitialised optional<QString> here.
    struct Answered {
        bool confirmed;
        QString name;
    };
    std::deque<Answered> answers_;
};

}  // namespace velmora::test
