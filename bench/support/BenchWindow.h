#pragma once

#include <QApplication>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "app/MainWindow.h"
#include "widgets/Dialogs.h"

// The real main window, shown on Qt's offscreen platform, with every message
// box answered and recorded so that no command waits for a click.
namespace velmora::bench {

class RecordingDialogs : public DialogHooks {
  public:
    QMessageBox::StandardButton Message(const MessageRequest& request) override;
    std::optional<QString> FileName(const FileDialogRequest& request) override;
    std::vector<QString> messages;
};

class BenchWindow {
  public:
    // Selects the offscreen platform unless QT_QPA_PLATFORM says otherwise.
    BenchWindow(int& argc, char** argv);
    ~BenchWindow();

    TFMain& Main() { return *main_; }
    // A folder of this run's own, removed with the window.
    const std::string& TemporaryFolder() const { return folder_; }
    // Lets the window handle everything pending, painting included.
    void Settle();
    // Raises velmora::Error with the texts of the message boxes shown since
    // the last call, if any.
    void ExpectNoMessages(const std::string& during);

  private:
    std::string folder_;
    std::unique_ptr<QApplication> application_;
    RecordingDialogs dialogs_;
    std::unique_ptr<TFMain> main_;
};

// The comparison run the window's comparison command makes, by the engine
// alone over `sorted` with the window's settings (a cache of
// PictureCacheMegabytes, 1/8 decodes): the measure beside the window.
std::vector<std::string> EngineComparison(const TFMain& window,
                                          const std::vector<std::string>& sorted);

}  // namespace velmora::bench
