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

// The same from Qt's translations folder (Debian's qt6-translations-l10n),
// then the program's own Japanese for the few of Qt's texts that qtbase_ja
// lacks (InstallOwnQtTexts). The result is that of qtbase_ja.
bool InstallQtTranslations(QCoreApplication* application);

// Loads velmora_qt_ja.qm, the file dialog's types "Folder", "Drive"... in
// Japanese, from `folder`; false when it is missing or unreadable.
bool InstallOwnQtTexts(QCoreApplication* application, const QString& folder);

// The same from beside the program file, else from the installed
// translations folder (share/velmora/translations under the prefix).
bool InstallOwnQtTexts(QCoreApplication* application);

}  // namespace velmora
