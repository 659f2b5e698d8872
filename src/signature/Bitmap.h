#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

// A decoded picture: one 32-bit colour value per pixel, red in bits 0-7,
// green in bits 8-15, blue in bits 16-23 and 0 in bits 24-31. x counts columns
// from 0 at the left, y rows from 0 at the top.
class Bitmap {
  public:
    int Width() const { return width_; }
    int Height() const { return height_; }

    // The colour at (x, y), which must lie inside the bitmap.
    std::uint32_t Pixel(int x, int y) const {
        return pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                       static_cast<std::size_t>(x)];
    }

    // The colour at (x, y), or all bits set for a position outside the bitmap.
    std::uint32_t PixelOrAllBits(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFFu;
        return Pixel(x, y);
    }

    // Makes the bitmap `width` by `height`, every pixel 0.
    void Resize(int width, int height) {
        width_ = width;
        height_ = height;
        pixels_.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0u);
    }

    void SetPixel(int x, int y, std::uint32_t color) {
        pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) +
                static_cast<std::size_t>(x)] = color;
    }

    const std::uint32_t* Row(int y) const {
        return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    }
    std::uint32_t* Row(int y) {
        return pixels_.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width_);
    }

    std::size_t ByteSize() const { return pixels_.size() * sizeof(std::uint32_t); }

  private:
    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

inline constexpr std::uint32_t MakeColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return static_cast<std::uint32_t>(red) | (static_cast<std::uint32_t>(green) << 8) |
           (static_cast<std::uint32_t>(blue) << 16);
}

}  // namespace velmora
