#pragma once

#include <QMessageBox>
#include <QString>
#include <exception>
#include <memory>
#include <optional>

class QKeyEvent;
class QProgressDialog;
class QWidget;

// The program's message boxes and file dialogs. Tests answer them through
// DialogHooks instead of racing a modal exec() with timers.
namespace velmora {

struct MessageRequest {
    enum class Kind { Error, Plain, Warning, Question };
    Kind kind = Kind::Plain;
    QString title;
    QString text;
};

struct FileDialogRequest {
    enum class Kind { Open, Save, Folder };
    Kind kind = Kind::Open;
    QString title;
    QString startFolder;
    QString fileName;  // the name box's first content
    QString filter;    // "description|pattern|description|pattern..."
    QString defaultSuffix;
};

struct ProgressRequest {
    QString title;
    QString label;
    int value = 0;
    int maximum = 0;
};

class DialogHooks {
  public:
    virtual ~DialogHooks() = default;
    // The button the user pressed.
    virtual QMessageBox::StandardButton Message(const MessageRequest& request) = 0;
    // The chosen path, or nothing when the user cancelled.
    virtual std::optional<QString> FileName(const FileDialogRequest& request) = 0;
    // Each step of a progress dialog; true when the user cancels there.
    virtual bool CancelProgress(const ProgressRequest& request) {
        (void)request;
        return false;
    }
};

// The application title: the caption of the program's message boxes. It is
// kept here rather than as Qt's application display name, which the window
// system would append to every window's caption.
void SetApplicationTitle(const QString& title);
QString ApplicationTitle();

// Installs hooks that answer every dialog; nullptr restores the real dialogs.
void SetDialogHooks(DialogHooks* hooks);
// The installed hooks, or nullptr; windows with dialogs of their own ask them too.
DialogHooks* InstalledDialogHooks();

// The application's default error report: a message box with the error's text.
void ShowErrorReport(QWidget* parent, const QString& text);
// The same for an error that ended a command: its text is the error's message.
void ShowErrorReport(QWidget* parent, const std::exception& error);

// A plain message box without icon, captioned with the application title.
void ShowPlainMessage(QWidget* parent, const QString& text);

void ShowWarning(QWidget* parent, const QString& text);

// Yes / No; true for Yes.
bool AskYesNo(QWidget* parent, const QString& text);

// The chosen full path, or nothing when the user cancelled.
std::optional<QString> RunFileDialog(QWidget* parent, const FileDialogRequest& request);

// A window-modal progress dialog with a cancel button.
class ProgressWindow {
  public:
    ProgressWindow(QWidget* parent, const QString& title, int maximum);
    ~ProgressWindow();
    ProgressWindow(const ProgressWindow&) = delete;
    ProgressWindow& operator=(const ProgressWindow&) = delete;

    // Shows `label` at `value` and lets the dialog handle its input; false
    // once the user has cancelled.
    bool Step(int value, const QString& label);

    // The dialog, shown now if its delay has not yet passed, to parent a
    // question: a message box under the main window would be blocked by
    // this window-modal dialog once it appears. nullptr under DialogHooks.
    QWidget* ShownDialog();

  private:
    QString title_;
    int maximum_;
    bool cancelled_ = false;
    std::unique_ptr<QProgressDialog> dialog_;
};

// For a dialog without a cancel button, whose Escape must not close it (and
// lose what the user did): accepts an Escape key event and returns true.
bool SwallowEscape(QKeyEvent* event);

// "a|*.a|b|*.b" as Qt's name filters "a (*.a)", ...; a description that
// already names its pattern is kept as it is.
QStringList NameFilters(const QString& filter);

}  // namespace velmora
