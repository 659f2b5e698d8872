#pragma once

#include <sys/stat.h>

#include <string>

#include "support/TestJpeg.h"

namespace velmora::test {

// A folder as a user might have it: pictures, byte copies of some (names with
// a blank and a comma among them), same-size re-encodes at another quality,
// different pictures of the same size, a smaller picture of a copied scene, a
// file named .jpg that is no picture, and a subfolder the scan must not enter.
inline void MakeMixedPictureFolder(const std::string& folder) {
    const auto picture = [&](const std::string& name, int width, std::uint32_t seed, int quality) {
        JpegOptions options;
        options.width = width;
        options.height = width * 3 / 4;
        options.quality = quality;
        options.pixel = PhotoPattern(seed);
        WriteJpeg(folder + "/" + name, options);
    };
    const auto copy = [&](const std::string& from, const std::string& to) {
        WriteFile(folder + "/" + to, ReadFileBytes(folder + "/" + from));
    };
    picture("beach.jpg", 320, 5, 90);
    copy("beach.jpg", "beach copy.jpg");
    picture("beach-q80.jpg", 320, 5, 80);
    picture("forest.jpg", 320, 37, 92);
    copy("forest.jpg", "forest,2.jpg");
    copy("forest.jpg", "forest (3).JPEG");
    picture("city.jpg", 320, 60, 90);
    picture("beach-small.jpg", 160, 5, 90);
    WriteFile(folder + "/notes.jpg", std::string("not a picture"));
    ::mkdir((folder + "/sub").c_str(), 0700);
    copy("beach.jpg", "sub/beach.jpg");
}

}  // namespace velmora::test
