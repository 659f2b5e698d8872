#pragma once

#include <QString>

class QCoreApplication;

namespace velmora {

// Qt's own texts (the standard buttons はい/いいえ, the file dialog's 開く,
// キャンセル, ファイル名...) in Japanese, whatever the user's locale, since
// every other text of the program is Japanese: loads qtbase_ja.qm from
// `folder` into a translator owned by `application`. Returns false when the
// file is missing or unreadable; Qt's texts then stay in English.
bool InstallQtTranslations(QCoreApplication* application, const QString& folder);

// The same from Qt's translations folder (Debian's qt6-translations-l10n).
bool InstallQtTranslations(QCoreApplication* application);

}  // namespace velmora
