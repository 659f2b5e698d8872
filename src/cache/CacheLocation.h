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

// How long a write waits for another program's: VELMORA_CACHE_WAIT_MS
// milliseconds when that holds a whole number from 0, else 3 seconds.
int CacheWaitMs();

// The store the settings name, open; off when UseCache is 0. The default
// place's folder is made when missing, a folder the settings name is not.
// A write waits CacheWaitMs() for another program's.
std::unique_ptr<ResultCache> OpenResultCache(const RunningSettings& settings);

// Hands the store's warning to `*warning` (when not null) as it goes away, so
// that a command that raises still tells it.
class CacheWarningPass {
  public:
    CacheWarningPass(const ResultCache& cache, std::string* warning)
        : cache_(cache), warning_(warning) {}
    ~CacheWarningPass() {
        if (warning_ != nullptr) *warning_ = cache_.Warning();
    }
    CacheWarningPass(const CacheWarningPass&) = delete;
    CacheWarningPass& operator=(const CacheWarningPass&) = delete;

  private:
    const ResultCache& cache_;
    std::string* warning_;
};

}  // namespace velmora
