/*
 * Looks for a help file beside the program first and in a documentation folder second, trying the
 * same extensions in the same order.
 */
#include "util/HelpDocument.h"

#include "util/FileDir.h"
#include "util/Paths.h"

#ifndef VELMORA_INSTALL_FULL_DOCDIR
#define VELMORA_INSTALL_FULL_DOCDIR ""
#endif

namespace velmora {
namespace {

std::optional<std::string> FirstExisting(const std::string& pathWithoutExtension) {
    for (const char* extension : {".hlp", ".html", ".doc", ".txt"}) {
        // An extension already present is replaced: "/opt/tool.bin" is tried as "/opt/tool.hlp".
        std::string candidate = ChangeExtension(pathWithoutExtension, extension);
        if (FileExists(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> FindHelpDocument(const std::string& programPath,
                                            const std::string& documentFolder) {
    if (std::optional<std::string> beside = FirstExisting(programPath)) return beside;
    // JoinPath would turn an empty folder into "/", so without this return the root folder would
    // be searched.
    if (documentFolder.empty()) return std::nullopt;
    return FirstExisting(JoinPath(documentFolder, FileNamePart(programPath)));
}

std::optional<std::string> FindHelpDocument(const std::string& programPath) {
    return FindHelpDocument(programPath, VELMORA_INSTALL_FULL_DOCDIR);
}

}  // namespace velmora
