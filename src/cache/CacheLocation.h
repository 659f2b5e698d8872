#pragma once

#include <memory>
#include <string>

#include "cache/ResultCache.h"
#include "settings/Settings.h"

namespace velmora {

// The store's default place: $XDG_CACHE_HOME/velmora/cache.sqlite3 when that
// variable holds an absolute path, else ~/.cache/velmora/cache.sqlite3; empty
// when no home folder is known.
std::string DefaultCacheFile();

// The store the settings name: Setting/CacheFile, or the default place when
// that is empty; empty when UseCache is 0.
std::string CacheFileOf(const RunningSettings& settings);

// The store the settings name, open; off when UseCache is 0. The default
// place's folder is made when missing, a folder the settings name is not.
std::unique_ptr<ResultCache> OpenResultCache(const RunningSettings& settings);

}  // namespace velmora
