#include "util/HelpDocument.h"

#include "util/FileDir.h"
#include "util/Paths.h"

namespace velmora {

std::optional<std::string> FindHelpDocument(const std::string& programPath) {
    for (const char* extension : {".hlp", ".html", ".doc", ".txt"}) {
        std::string candidate = ChangeExtension(programPath, extension);
        if (FileExists(candidate)) return candidate;
    }
    return std::nullopt;
}

}  // namespace velmora
