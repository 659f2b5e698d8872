#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace velmora {

bool InstallQtTranslations(QCoreApplication* application, const QString& folder) {
    auto* translator = new QTranslator(application);
    if (!translator->load(QStringLiteral("qtbase_ja"), folder) ||
        !QCoreApplication::installTranslator(translator)) {
        delete translator;
        return false;
    }
    return true;
}

bool InstallQtTranslations(QCoreApplication* application) {
    return InstallQtTranslations(application, QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

}  // namespace velmora
