#include "util/ProtectedFolders.h"

#include <climits>
#include <cstdlib>
#include <memory>

#include "util/Paths.h"

namespace velmora {
namespace {

// The folder above `folder` ("/a/b" → "/a", "/a" → "/"), or empty above the root.
std::string Parent(const std::string& folder) {
    if (folder == "/" || folder.empty()) return {};
    const std::size_t slash = folder.rfind(kPathSeparator);
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : folder.substr(0, slash);
}

// `folder` with every link resolved, or empty when it cannot be resolved.
std::string Resolved(const std::string& folder) {
    const std::unique_ptr<char, decltype(&std::free)> real(
        ::realpath(folder.empty() ? "." : folder.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

}  // namespace

ProtectedFolders::ProtectedFolders(const std::vector<std::string>& folders) {
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        if (const auto id = FileIdOf(folder, FileKind::kFolder)) folders_.insert(*id);
    }
}

bool ProtectedFolders::ResolvedFolderProtected(const std::string& folder) const {
    std::vector<std::string> walked;
    bool found = false;
    for (std::string at = folder; !at.empty(); at = Parent(at)) {
        if (const auto known = resolved_.find(at); known != resolved_.end()) {
            found = known->second;
            break;
        }
        walked.push_back(at);
        const auto id = FileIdOf(at, FileKind::kFolder);
        if (id && folders_.contains(*id)) {
            found = true;
            break;
        }
    }
    // Every folder walked below a protected one is protected; when none was
    // found, none of them is.
    for (const std::string& at : walked) resolved_.emplace(at, found);
    return found;
}

bool ProtectedFolders::Protects(const std::string& path) const {
    if (folders_.empty()) return false;
    const std::string spelled(FolderPart(path));
    if (const auto known = spelled_.find(spelled); known != spelled_.end()) return known->second;
    std::string folder = Resolved(WithoutTrailingSeparator(spelled));
    // Unresolvable (a folder gone or out of reach): its spelling, made absolute.
    if (folder.empty()) folder = NormalFolderPath(spelled.empty() ? "." : spelled);
    const bool result = ResolvedFolderProtected(folder);
    spelled_.emplace(spelled, result);
    return result;
}

}  // namespace velmora
