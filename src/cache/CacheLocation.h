#pragma once

#include <string>

#include "settings/Settings.h"

namespace velmora {

// The store's default place: $XDG_CACHE_HOME/velmora/cache.sqlite3 when that
// variable holds an absolute path, else ~/.cache/velmora/cache.sqlite3; empty
// when no home folder is known.
std::string DefaultCacheFile();

// The store the settings name: Setting/CacheFile, or the default place when
// that is empty; empty when UseCache is 0.
std::string CacheFileOf(const RunningSettings& settings);

}  // namespace velmora
