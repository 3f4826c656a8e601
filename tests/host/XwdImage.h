#pragma once

// A screen image in the X Window Dump format, as Xvfb keeps its screen in a file (-fbdir): the
// 32-bit ZPixmap kind only, which is what a 24-bit-deep Xvfb screen is.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};

class XwdImage {
  public:
    // The image in the file, or nullopt with the reason in *error.
    static std::optional<XwdImage> read(const std::string& path, std::string* error);

    int width() const { return mWidth; }
    int height() const { return mHeight; }
    // Black outside the image.
    Rgb at(int x, int y) const;

  private:
    int mWidth = 0;
    int mHeight = 0;
    int mBytesPerLine = 0;
    bool mMostSignificantFirst = false;
    std::uint32_t mMasks[3] = {}; // red, green, blue
    std::vector<unsigned char> mPixels;
};
