#include "app/ShellServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include <unistd.h>

#include <climits>

#include "util/HelpDocument.h"

namespace velmora {
namespace {

std::function<bool(const std::string&)>& Opener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}

}  // namespace

std::string ProgramFilePath() {
    char buffer[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n > 0) return std::string(buffer, static_cast<std::size_t>(n));
    const QByteArray path = QFile::encodeName(QCoreApplication::applicationFilePath());
    return std::string(path.constData(), static_cast<std::size_t>(path.size()));
}

bool OpenWithDefaultApplication(const std::string& path) {
    if (Opener()) return Opener()(path);
    const QString name =
        QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
    return QDesktopServices::openUrl(QUrl::fromLocalFile(name));
}

bool OpenHelpDocument(QWidget* /*owner*/, const std::string& programPath) {
    const std::optional<std::string> document = FindHelpDocument(programPath);
    return document && OpenWithDefaultApplication(*document);
}

void SetDocumentOpenerForTesting(std::function<bool(const std::string&)> opener) {
    Opener() = std::move(opener);
}

}  // namespace velmora
