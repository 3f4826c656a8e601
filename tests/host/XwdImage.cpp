/*
 * Loads an X Window Dump file whole into memory and decodes its big-endian header words. It
 * accepts only a version-7, 32-bit ZPixmap dump. It keeps just the pixel rows that follow the
 * header and colour table. at() then reads one 32-bit pixel in the file's byte order and scales
 * the bits under each colour mask to the 0–255 range.
 */
#include "XwdImage.h"

#include <bit>
#include <fstream>
#include <utility>

namespace {

// Header fields, each a 32-bit word in the file's first bytes, most significant byte first.
enum HeaderField {
    kHeaderSize = 0,
    kFileVersion = 1,
    kPixmapFormat = 2,
    kPixmapWidth = 4,
    kPixmapHeight = 5,
    kByteOrder = 7,
    kBitsPerPixel = 11,
    kBytesPerLine = 12,
    kRedMask = 14,
    kGreenMask = 15,
    kBlueMask = 16,
    kColorCount = 19,
    // The number of 32-bit words read from the header. Any file shorter than these 100 bytes is
    // refused before any field is read.
    kFieldCount = 25,
};
constexpr std::uint32_t kZPixmap = 2;
constexpr std::uint32_t kVersion = 7;
constexpr size_t kColorEntryBytes = 12;

std::uint32_t bigEndianWord(const unsigned char* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// Isolates the bits under the mask, shifts them down to bit 0, and scales them to 0–255. For
// example, mask 0x00FF0000 and pixel 0x00A41234 give 0xA4 = 164. A 5-bit mask 0x1F with value 16
// gives 16*255/31 = 131, truncated. An empty mask reads as 0.
int channel(std::uint32_t pixel, std::uint32_t mask) {
    if (mask == 0) {
        return 0;
    }
    const auto value = (pixel & mask) >> std::countr_zero(mask);
    const auto maximum = mask >> std::countr_zero(mask);
    return static_cast<int>(value * 255 / maximum);
}

} // namespace

std::optional<XwdImage> XwdImage::read(const std::string& path, std::string* error) {
    // Read in one call: a screen is megabytes, too many to take a byte at a time.
    std::ifstream file(path, std::ios::binary | std::ios::ate);
    // Opened at the end, tellg gives the file's size. A file that cannot be opened yields an empty
    // buffer, which then fails the length check below.
    std::vector<unsigned char> bytes(file ? static_cast<size_t>(file.tellg()) : 0);
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Shrinks the buffer to what was actually read, so a short read cannot leave zero bytes that
    // pass as pixels.
    bytes.resize(static_cast<size_t>(file.gcount()));
    // Every failure writes through error, so callers must pass a non-null pointer.
    const auto fail = [&](const std::string& why) {
        *error = path + ": " + why;
        return std::nullopt;
    };
    if (bytes.size() < kFieldCount * 4) {
        return fail("too short for a window dump header");
    }
    std::uint32_t field[kFieldCount];
    for (int i = 0; i < kFieldCount; ++i) {
        field[i] = bigEndianWord(&bytes[static_cast<size_t>(i) * 4]);
    }
    if (field[kFileVersion] != kVersion || field[kPixmapFormat] != kZPixmap || field[kBitsPerPixel] != 32) {
        return fail("not a 32-bit ZPixmap window dump");
    }
    XwdImage image;
    image.mWidth = static_cast<int>(field[kPixmapWidth]);
    image.mHeight = static_cast<int>(field[kPixmapHeight]);
    image.mBytesPerLine = static_cast<int>(field[kBytesPerLine]);
    // A zero byte-order word means least significant byte first. Any other value is taken as most
    // significant first.
    image.mMostSignificantFirst = field[kByteOrder] != 0;
    image.mMasks[0] = field[kRedMask];
    image.mMasks[1] = field[kGreenMask];
    image.mMasks[2] = field[kBlueMask];
    // Pixels begin after the header's own length, taken from its first word, plus one 12-byte
    // entry per listed colour.
    const size_t start = size_t{field[kHeaderSize]} + size_t{field[kColorCount]} * kColorEntryBytes;
    const size_t length = static_cast<size_t>(image.mBytesPerLine) * static_cast<size_t>(image.mHeight);
    // Each row must hold 4 bytes per pixel, and every row must lie inside the file. This keeps
    // every in-range read in at() within mPixels.
    if (image.mBytesPerLine < image.mWidth * 4 || start + length > bytes.size()) {
        return fail("its pixels do not fit in the file");
    }
    // Drops trailing bytes and then the header and colour table, so mPixels[0] is the first byte
    // of row 0.
    bytes.resize(start + length);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(start));
    image.mPixels = std::move(bytes);
    return image;
}

Rgb XwdImage::at(int x, int y) const {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) {
        return {};
    }
    // Rows are mBytesPerLine apart, which may exceed width*4 when rows are padded.
    const unsigned char* p =
        &mPixels[static_cast<size_t>(y) * static_cast<size_t>(mBytesPerLine) + static_cast<size_t>(x) * 4];
    const std::uint32_t pixel =
        mMostSignificantFirst
            ? bigEndianWord(p)
            : std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
    return {channel(pixel, mMasks[0]), channel(pixel, mMasks[1]), channel(pixel, mMasks[2])};
}
