#pragma once

#include <memory>

#include "delete/ShellFileOperation.h"

class QWidget;

namespace velmora {

class ProgressWindow;

// The shell's dialogs as the program's own message boxes and a cancellable
// progress dialog, owned by `parent`.
class FileOperationDialogs : public ShellDialogs {
  public:
    explicit FileOperationDialogs(QWidget* parent);
    ~FileOperationDialogs() override;

    bool Confirm(const std::string& text) override;
    void BeginProgress(const std::string& title, std::size_t total) override;
    bool Progress(std::size_t index, const std::string& label) override;
    void EndProgress() override;
    bool ReportFailure(const std::string& text, bool askToGoOn) override;

  private:
    QWidget* parent_;
    std::unique_ptr<ProgressWindow> progress_;
};

}  // namespace velmora
