#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QTranslator>

#ifndef VELMORA_INSTALL_FULL_TRANSLATIONSDIR
#define VELMORA_INSTALL_FULL_TRANSLATIONSDIR ""
#endif

namespace velmora {
namespace {

bool InstallTranslator(QCoreApplication* application, const QString& name, const QString& folder) {
    auto* translator = new QTranslator(application);
    if (!translator->load(name, folder) || !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

}  // namespace

bool InstallQtTranslations(QCoreApplication* application, const QString& folder) {
    return InstallTranslator(application, QStringLiteral("qtbase_ja"), folder);
}

bool InstallQtTranslations(QCoreApplication* application) {
    const bool installed =
        InstallQtTranslations(application, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    // Installed after qtbase_ja, so asked first; it holds only texts qtbase_ja lacks.
    InstallOwnQtTexts(application);
    return installed;
}

bool InstallOwnQtTexts(QCoreApplication* application, const QString& folder) {
    // Only the file itself: QTranslator would otherwise try shorter names
    // ("velmora_qt", "velmora", the program file) in the same folder.
    const QString file = QDir(folder).filePath(QStringLiteral("velmora_qt_ja.qm"));
    return !folder.isEmpty() && QFileInfo(file).isFile() &&
           InstallTranslator(application, file, QString());
}

bool InstallOwnQtTexts(QCoreApplication* application) {
    return InstallOwnQtTexts(application, QCoreApplication::applicationDirPath()) ||
           InstallOwnQtTexts(application, QStringLiteral(VELMORA_INSTALL_FULL_TRANSLATIONSDIR));
}

}  // namespace velmora
