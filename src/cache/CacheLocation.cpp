#include "cache/CacheLocation.h"

#include <cstdlib>

#include "util/UserFolders.h"

namespace velmora {

std::string DefaultCacheFile() {
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    if (cacheHome != nullptr && cacheHome[0] == '/') {
        folder = cacheHome;
    } else {
        const std::string home = HomeFolder();
        if (home.empty()) return {};
        folder = home + "/.cache";
    }
    return folder + "/velmora/cache.sqlite3";
}

std::string CacheFileOf(const RunningSettings& settings) {
    if (!settings.useCache) return {};
    return settings.cacheFile.empty() ? DefaultCacheFile() : settings.cacheFile;
}

}  // namespace velmora

namespace velmora {

std::unique_ptr<ResultCache> OpenResultCache(const RunningSettings& settings) {
    ResultCache::Options options;
    options.createFolder = settings.cacheFile.empty();
    return std::make_unique<ResultCache>(CacheFileOf(settings), options);
}

}  // namespace velmora
