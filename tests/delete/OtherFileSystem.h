#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace velmora::test {

// A fresh folder in /dev/shm, usually a tmpfs and so another file system than
// the temporary folders; removed with its content at the end.
class OtherFileSystemDir {
  public:
    OtherFileSystemDir() {
        std::string pattern = "/dev/shm/velmora-test-XXXXXX";
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~OtherFileSystemDir() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    OtherFileSystemDir(const OtherFileSystemDir&) = delete;
    OtherFileSystemDir& operator=(const OtherFileSystemDir&) = delete;

    // True when the folder exists on another device than `path`.
    bool OtherThan(const std::string& path) const {
        struct stat mine {};
        struct stat theirs {};
        return !path_.empty() && ::stat(path_.c_str(), &mine) == 0 &&
               ::stat(path.c_str(), &theirs) == 0 && mine.st_dev != theirs.st_dev;
    }
    const std::string& Path() const { return path_; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

}  // namespace velmora::test
