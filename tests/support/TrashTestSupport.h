#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace velmora::test {

// Points XDG_DATA_HOME, and so the home trash, at `folder` for the object's
// lifetime.
class ScopedDataHome {
  public:
    explicit ScopedDataHome(const std::string& folder) {
        if (const char* old = std::getenv("XDG_DATA_HOME")) old_ = old;
        ::setenv("XDG_DATA_HOME", folder.c_str(), 1);
    }
    ~ScopedDataHome() {
        if (old_) {
            ::setenv("XDG_DATA_HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_DATA_HOME");
        }
    }
    ScopedDataHome(const ScopedDataHome&) = delete;
    ScopedDataHome& operator=(const ScopedDataHome&) = delete;

  private:
    std::optional<std::string> old_;
};

}  // namespace velmora::test
