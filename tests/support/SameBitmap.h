#pragma once

#include <gtest/gtest.h>

#include <ios>

#include "signature/Bitmap.h"

namespace velmora::test {

// Both bitmaps of one size with equal pixels; else the size or the first
// pixel that differs.
inline ::testing::AssertionResult SameBitmap(const Bitmap& expected, const Bitmap& actual) {
    if (expected.Width() != actual.Width() || expected.Height() != actual.Height()) {
        return ::testing::AssertionFailure()
               << "size " << actual.Width() << "x" << actual.Height() << ", expected "
               << expected.Width() << "x" << expected.Height();
    }
    for (int y = 0; y < expected.Height(); ++y) {
        for (int x = 0; x < expected.Width(); ++x) {
            if (expected.Pixel(x, y) != actual.Pixel(x, y)) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << actual.Pixel(x, y)
                       << ", expected " << expected.Pixel(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace velmora::test
