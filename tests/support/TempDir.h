#pragma once

#include <string>
#include <vector>

namespace velmora::test {

// A fresh folder under $TMPDIR (or /tmp), removed with its content when the
// object goes away.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path, without a trailing "/".
    const std::string& Path() const { return path_; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

// The names of the entries of `folder`, sorted; none when it cannot be read.
std::vector<std::string> NamesIn(const std::string& folder);

}  // namespace velmora::test
