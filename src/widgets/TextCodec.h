#pragma once

#include <QString>
#include <string>
#include <string_view>

// The one crossing between the core's byte strings and Qt's texts. File names
// are bytes that need not be valid UTF-8: they are decoded only to be shown,
// and a name the user picks in a Qt dialog comes back as the file system's
// bytes for it.
namespace velmora {

// `bytes` shown as text; bytes that are not UTF-8 show as replacement marks.
QString ShownText(std::string_view bytes);

// The file system's bytes for a path Qt gives (QFile::encodeName).
std::string FileNameBytes(const QString& path);

// A path of bytes as Qt's file functions take it (QFile::decodeName).
QString FileNameText(std::string_view path);

}  // namespace velmora
