#include "util/Paths.h"

namespace velmora {

std::string_view FileNamePart(std::string_view path) {
    const std::size_t slash = path.rfind(kPathSeparator);
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view ExtensionPart(std::string_view path) {
    const std::string_view name = FileNamePart(path);
    const std::size_t dot = name.rfind('.');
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
    if (result.empty() || result.back() != kPathSeparator) result.push_back(kPathSeparator);
    return result;
}

}  // namespace velmora
