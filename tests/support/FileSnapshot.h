#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "support/TestJpeg.h"

namespace velmora::test {

// A file's mode bits and bytes, or "<missing>": what a move and its undo must
// bring back unchanged.
inline std::string FileSnapshot(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return "<missing>";
    return std::to_string(info.st_mode & 07777) + ":" + ReadFileText(path);
}

// Every file of `before` (path to snapshot) is at its path with its bytes and mode.
inline ::testing::AssertionResult AllAsBefore(const std::map<std::string, std::string>& before) {
    for (const auto& [path, snapshot] : before) {
        if (FileSnapshot(path) != snapshot) {
            return ::testing::AssertionFailure() << path << " is " << FileSnapshot(path);
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace velmora::test
