#pragma once

#include <string>

#include "cache/ResultCache.h"

namespace velmora {

// Whether the pictures of the files at `path1` and `path2` match as the
// comparison run judges a pair under `settings`: both decoded at 1/8 of their
// size (each within settings.bitmapBytesLimit), of one size, and
// PicturesMatch with the first as A. Raises the decoder's error.
bool FilesMatch(const std::string& path1, const std::string& path2,
                const VerdictSettings& settings);

}  // namespace velmora
