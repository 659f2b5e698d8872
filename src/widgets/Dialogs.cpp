/*
 * Puts messages, progress and file choice behind plain functions that either run a Qt dialog or,
 * when hooks are installed, pass the request to them and show nothing. The message functions
 * differ only in kind and buttons and meet in Show. ProgressWindow decides between dialog and
 * hooks once, when constructed, and Step reports whether the work may go on. The hooks and the
 * application title are shared by the whole process and are read without a lock.
 */
#include "widgets/Dialogs.h"

#include <QFileDialog>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QScreen>
#include <QStyle>
#include <algorithm>

namespace velmora {
namespace {

// Not owned: whoever installs the hooks must keep them alive until they are replaced or set to
// null.
DialogHooks* g_hooks = nullptr;

QString& Title() {
    // Created on first use, so the title is ready even for a caller that runs during static
    // initialisation.
    static QString title = QStringLiteral("Velmora");
    return title;
}

QMessageBox::StandardButton Show(QWidget* parent, const MessageRequest& request,
                                 QMessageBox::StandardButtons buttons) {
    // The hooks' answer is returned as it is; they are not told which buttons the box would have
    // had.
    if (g_hooks != nullptr) return g_hooks->Message(request);
    QMessageBox box(parent);
    box.setWindowTitle(request.title);
    box.setText(request.text);
    box.setStandardButtons(buttons);
    switch (request.kind) {
        case MessageRequest::Kind::Error:
            box.setIcon(QMessageBox::Critical);
            break;
        case MessageRequest::Kind::Warning:
            box.setIcon(QMessageBox::Warning);
            break;
        case MessageRequest::Kind::Question:
            box.setIcon(QMessageBox::Question);
            break;
        case MessageRequest::Kind::Plain:
            box.setIcon(QMessageBox::NoIcon);
            break;
    }
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

// `label` with each line elided in the middle to fit `dialog` on its screen:
// the dialog grows to its label, and a long path would push it, and its
// cancel button, past the screen's edge.
QString FittedLabel(const QString& label, const QProgressDialog& dialog) {
    const QScreen* screen = dialog.screen();
    if (screen == nullptr) return label;
    const QStyle* style = dialog.style();
    const int margins = style->pixelMetric(QStyle::PM_LayoutLeftMargin, nullptr, &dialog) +
                        style->pixelMetric(QStyle::PM_LayoutRightMargin, nullptr, &dialog);
    // Room for the window frame, which the dialog's own width does not include.
    constexpr int kFrameAllowance = 32;
    // On a screen 1920 wide with margins of 9 and 9 this leaves 1920 - 18 - 32 = 1870 pixels. The
    // lower bound keeps some text readable when the screen is tiny.
    const int width =
        std::max(100, screen->availableGeometry().width() - margins - kFrameAllowance);
    const QFontMetrics metrics = dialog.fontMetrics();
    QStringList lines = label.split(QLatin1Char('\n'));
    // Each line is elided by itself, since the width limit holds per line and the line breaks must
    // survive.
    for (QString& line : lines) line = metrics.elidedText(line, Qt::ElideMiddle, width);
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

void SetApplicationTitle(const QString& title) {
    Title() = title;
}

QString ApplicationTitle() {
    return Title();
}

void SetDialogHooks(DialogHooks* hooks) {
    g_hooks = hooks;
}

DialogHooks* InstalledDialogHooks() {
    return g_hooks;
}

void ShowErrorReport(QWidget* parent, const QString& text) {
    Show(parent, {MessageRequest::Kind::Error, ApplicationTitle(), text}, QMessageBox::Ok);
}

void ShowErrorReport(QWidget* parent, const std::exception& error) {
    // what() is read as UTF-8, so messages with non-ASCII paths need that encoding to show
    // correctly.
    ShowErrorReport(parent, QString::fromUtf8(error.what()));
}

void ShowPlainMessage(QWidget* parent, const QString& text) {
    Show(parent, {MessageRequest::Kind::Plain, ApplicationTitle(), text}, QMessageBox::Ok);
}

void ShowWarning(QWidget* parent, const QString& text) {
    Show(parent, {MessageRequest::Kind::Warning, ApplicationTitle(), text}, QMessageBox::Ok);
}

bool AskYesNo(QWidget* parent, const QString& text) {
    // Only an explicit Yes counts; closing the box gives false like No.
    return Show(parent, {MessageRequest::Kind::Question, ApplicationTitle(), text},
                QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

ProgressWindow::ProgressWindow(QWidget* parent, const QString& title, int maximum)
    : title_(title), maximum_(maximum) {
    // dialog_ stays null here, and that is how Step and ShownDialog later know that no window
    // exists.
    if (g_hooks != nullptr) return;
    dialog_ = std::make_unique<QProgressDialog>(parent);
    dialog_->setWindowTitle(title);
    dialog_->setCancelButtonText(QStringLiteral("キャンセル"));
    dialog_->setRange(0, maximum);
    dialog_->setWindowModality(Qt::WindowModal);
    // By default QProgressDialog resets and hides itself on reaching the maximum. With both
    // switched off it stays until this object is destroyed, even if work follows the last step.
    dialog_->setAutoClose(false);
    dialog_->setAutoReset(false);
    // In milliseconds: work that is expected to finish sooner shows no window.
    dialog_->setMinimumDuration(500);
}

ProgressWindow::~ProgressWindow() = default;

bool ProgressWindow::Step(int value, const QString& label) {
    // A cancel is final: later steps return false at once, without asking the hooks or updating
    // the dialog.
    if (cancelled_) return false;
    if (dialog_ == nullptr) {
        cancelled_ =
            g_hooks != nullptr && g_hooks->CancelProgress({title_, label, value, maximum_});
    } else {
        // The label goes first, because setValue may process events and repaint, and would
        // otherwise show the new value beside the old text.
        dialog_->setLabelText(FittedLabel(label, *dialog_));
        dialog_->setValue(value);  // a window-modal dialog handles its events here
        cancelled_ = dialog_->wasCanceled();
    }
    return !cancelled_;
}

// Brings the dialog up even before its minimum duration has passed, for a caller that needs a
// visible window. The pointer stays owned by this object and is null when hooks were installed at
// construction.
QWidget* ProgressWindow::ShownDialog() {
    if (dialog_ == nullptr) return nullptr;
    if (!dialog_->isVisible()) dialog_->show();
    return dialog_.get();
}

bool SwallowEscape(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) return false;
    // An accepted key event does not travel on to the parent widget. The true result tells the
    // caller that the key is used up.
    event->accept();
    return true;
}

QStringList NameFilters(const QString& filter) {
    const QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    // Parts are read in twos, description then pattern: "JPEG|*.jpg;*.jpeg" becomes "JPEG (*.jpg
    // *.jpeg)". A last description without a pattern is dropped, and an empty filter gives an
    // empty list.
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString& description = parts[i];
        const QString pattern = QString(parts[i + 1]).replace(QLatin1Char(';'), QLatin1Char(' '));
        // Qt reads the patterns from the parentheses, so a description that already has one, such
        // as "All (*.*)", is used unchanged and its separate pattern is ignored.
        filters << (description.contains(QLatin1Char('(')) ? description
                                                           : description + " (" + pattern + ")");
    }
    return filters;
}

std::optional<QString> RunFileDialog(QWidget* parent, const FileDialogRequest& request) {
    if (g_hooks != nullptr) return g_hooks->FileName(request);
    QFileDialog dialog(parent, request.title, request.startFolder);
    dialog.setOption(QFileDialog::DontUseNativeDialog, false);
    switch (request.kind) {
        case FileDialogRequest::Kind::Open:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            // AnyFile also accepts a name that does not exist, so an Open result is no proof that
            // the file is there.
            dialog.setFileMode(QFileDialog::AnyFile);
            break;
        case FileDialogRequest::Kind::Save:
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.setFileMode(QFileDialog::AnyFile);
            // The dialog returns an existing name without asking, so the question of overwriting
            // is left to the caller.
            dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
            break;
        case FileDialogRequest::Kind::Folder:
            dialog.setAcceptMode(QFileDialog::AcceptOpen);
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setOption(QFileDialog::ShowDirsOnly, true);
            break;
    }
    if (!request.filter.isEmpty()) dialog.setNameFilters(NameFilters(request.filter));
    if (!request.defaultSuffix.isEmpty()) dialog.setDefaultSuffix(request.defaultSuffix);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    // Cancelling gives no value rather than an empty string. Of a selection, only the first entry
    // is returned.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return dialog.selectedFiles().constFirst();
}

}  // namespace velmora
