#include "app/ShellServices.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <memory>

#include "util/HelpDocument.h"
#include "widgets/Dialogs.h"
#include "widgets/TextCodec.h"

namespace velmora {
namespace {

// An opener that fails ends within this time; one that runs longer is taken
// as the application itself (xdg-open can wait for the browser it started),
// and its exit no longer counts.
constexpr qint64 kFailureWindowMs = 20000;

std::function<bool(const std::string&)>& Opener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}

}  // namespace

bool OpenWithDefaultApplication(const std::string& path, std::function<void()> failed) {
    if (Opener()) {
        const bool opened = Opener()(path);
        if (!opened && failed) failed();
        return opened;
    }
    // Not parented: the opener, and a browser it waits for, must outlive the
    // program; the object deletes itself when the opener ends.
    auto* process = new QProcess;
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto started = std::make_shared<QElapsedTimer>();
    auto report = [failed = std::move(failed)] {
        if (failed) failed();
    };
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, report](QProcess::ProcessError error) {
                         if (error != QProcess::FailedToStart) return;
                         process->deleteLater();
                         report();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, report, started](int exitCode, QProcess::ExitStatus status) {
                         process->deleteLater();
                         if ((status != QProcess::NormalExit || exitCode != 0) &&
                             started->elapsed() < kFailureWindowMs) {
                             report();
                         }
                     });
    started->start();
    process->start(QStringLiteral("xdg-open"), QStringList{FileNameText(path)});
    return process->state() != QProcess::NotRunning;
}

bool OpenHelpDocument(QWidget* owner, const std::string& programPath) {
    const std::optional<std::string> document = FindHelpDocument(programPath);
    if (!document) return false;
    QPointer<QWidget> window(owner);
    return OpenWithDefaultApplication(*document, [window, path = *document] {
        ShowWarning(window, ShownText(HelpNotOpenedText(path)));
    });
}

std::string HelpNotOpenedText(const std::string& document) {
    return "ﾍﾙﾌﾟを開けませんでした。次のﾌｧｲﾙをﾌﾞﾗｳｻﾞで開いてください。\n\n" + document;
}

void SetDocumentOpenerForTesting(std::function<bool(const std::string&)> opener) {
    Opener() = std::move(opener);
}

}  // namespace velmora
