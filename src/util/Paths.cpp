/*
 * Takes path names apart and builds them as plain text; the file system is asked only for the
 * working folder, when a relative path is made absolute. The functions that take a path apart
 * return views into the caller's string, which must outlive them, while those that build a path
 * return new strings. An extension is looked for only behind the last separator, so a dot in a
 * folder name never counts.
 */
#include "util/Paths.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace velmora {
namespace {

std::string WorkingFolder() {
    std::string buffer(256, '\0');
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means the buffer is too small and is worth another try; any other failure falls
        // back to the root.
        if (errno != ERANGE) return "/";
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(buffer.find('\0'));
    return buffer;
}

}  // namespace

std::string_view FileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind(kPathSeparator);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view ExtensionPart(std::string_view path) {
    const std::string_view name = FileNamePart(path);
    const std::size_t dot = name.rfind('.');
    // "a.tar.gz" gives ".gz", and a name such as ".profile" is all extension.
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view FolderPart(std::string_view path) {
    const std::size_t slash = path.rfind(kPathSeparator);
    return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash + 1);
}

std::string ChangeExtension(std::string_view path, std::string_view extension) {
    std::string result(path.substr(0, path.size() - ExtensionPart(path).size()));
    result += extension;
    return result;
}

std::string WithoutTrailingSeparator(std::string_view folder) {
    std::string result(folder);
    while (result.size() > 1 && result.back() == kPathSeparator) result.pop_back();
    return result;
}

std::string WithTrailingSeparator(std::string_view folder) {
    std::string result(folder);
    // An empty folder becomes "/", so joining "" and "x" gives "/x", not a relative name.
    if (result.empty() || result.back() != kPathSeparator) result.push_back(kPathSeparator);
    return result;
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    return WithTrailingSeparator(folder) + std::string(name);
}

std::string NormalFolderPath(std::string_view folder) {
    std::string absolute(folder);
    if (absolute.empty() || absolute.front() != kPathSeparator) {
        absolute = WorkingFolder() + kPathSeparator + absolute;
    }
    // The parts are views into `absolute`, which must stay unchanged until the result is built.
    // "/a/./b//../c" leaves "a" and "c", giving "/a/c".
    std::vector<std::string_view> parts;
    const std::string_view text(absolute);
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(kPathSeparator, start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view part = text.substr(start, end - start);
        if (part == "..") {
            // With nothing left to drop, ".." stays at the root.
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    if (parts.empty()) return std::string(1, kPathSeparator);
    std::string result;
    for (const std::string_view part : parts) {
        result += kPathSeparator;
        result += part;
    }
    return result;
}

}  // namespace velmora
