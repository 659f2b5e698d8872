/*
 * Turns the settings and two environment variables into a result store: an empty path stands for
 * no store, and the write wait is read afresh at each opening.
 */
#include "cache/CacheLocation.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "util/UserFolders.h"

namespace velmora {

std::string DefaultCacheFile() {
    const char* cacheHome = std::getenv("XDG_CACHE_HOME");
    std::string folder;
    // An empty or relative value counts as unset, as the XDG rules ask.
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

int CacheWaitMs() {
    constexpr int kDefaultWaitMs = 3000;
    const char* text = std::getenv("VELMORA_CACHE_WAIT_MS");
    if (text == nullptr) return kDefaultWaitMs;
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto [rest, error] = std::from_chars(text, end, value);
    // The whole text must parse: "250" gives 250, while "250ms", "-1", an empty text or an
    // overflowing number gives 3000.
    return error == std::errc() && rest == end && value >= 0 ? value : kDefaultWaitMs;
}

std::unique_ptr<ResultCache> OpenResultCache(const RunningSettings& settings) {
    ResultCache::Options options;
    options.busyTimeoutMs = CacheWaitMs();
    // Also true when useCache is off, but the path is then empty.
    options.createFolder = settings.cacheFile.empty();
    return std::make_unique<ResultCache>(CacheFileOf(settings), options);
}

}  // namespace velmora
