#pragma once

#include <cstdio>
#include <string>

namespace velmora {

// Opens `path` for binary reading. Anything but a regular file is refused with
// EINVAL (EISDIR for a folder): a FIFO or a device could block the reader or
// never end. Returns nullptr with errno set on failure.
std::FILE* OpenRegularFile(const std::string& path);

// Closes the file when it goes out of scope.
class FileCloser {
  public:
    explicit FileCloser(std::FILE* file) : file_(file) {}
    ~FileCloser() {
        if (file_ != nullptr) std::fclose(file_);
    }
    FileCloser(const FileCloser&) = delete;
    FileCloser& operator=(const FileCloser&) = delete;

    std::FILE* get() const { return file_; }

  private:
    std::FILE* file_;
};

}  // namespace velmora
