#include "app/ShellServices.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QUrl>

#include <unistd.h>

#include <climits>

#include "util/HelpDocument.h"
#include "widgets/TextCodec.h"

namespace velmora {
namespace {

std::function<bool(const std::string&)>& Opener() {
    static std::function<bool(const std::string&)> opener;
    return opener;
}

}  // namespace

bool OpenWithDefaultApplication(const std::string& path) {
    if (Opener()) return Opener()(path);
    return QDesktopServices::openUrl(QUrl::fromLocalFile(FileNameText(path)));
}

bool OpenHelpDocument(QWidget* /*owner*/, const std::string& programPath) {
    const std::optional<std::string> document = FindHelpDocument(programPath);
    return document && OpenWithDefaultApplication(*document);
}

void SetDocumentOpenerForTesting(std::function<bool(const std::string&)> opener) {
    Opener() = std::move(opener);
}

}  // namespace velmora
