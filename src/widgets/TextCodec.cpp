/*
 * Converts between byte strings and Qt text with explicit lengths, so a view needs no terminating
 * zero; shown text is decoded as UTF-8, file names by QFile's rules.
 */
#include "widgets/TextCodec.h"

#include <QByteArray>
#include <QFile>

namespace velmora {

QString ShownText(std::string_view bytes) {
    return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

std::string FileNameBytes(const QString& path) {
    const QByteArray bytes = QFile::encodeName(path);
    return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

QString FileNameText(std::string_view path) {
    return QFile::decodeName(QByteArray(path.data(), static_cast<qsizetype>(path.size())));
}

}  // namespace velmora
