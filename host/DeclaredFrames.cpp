#include "DeclaredFrames.h"

#include <sndfile.h>

#include <cstring>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool readAt(int descriptor, uint64_t offset, unsigned char* bytes, size_t count) {
    return pread(descriptor, bytes, count, static_cast<off_t>(offset)) == static_cast<ssize_t>(count);
}

uint64_t numberIn(const unsigned char* bytes, size_t count, bool bigEndian) {
    uint64_t value = 0;
    for (size_t i = 0; i < count; ++i) {
        value = value << 8 | bytes[bigEndian ? i : count - 1 - i];
    }
    return value;
}

// How a container lays out its chunks: an ID, then the size of the chunk's body (W64: of the
// whole chunk), the body padded to a multiple of `align`; the first chunk after the file's own
// header.
struct ChunkLayout {
    size_t idBytes;
    size_t sizeBytes;
    bool bigEndian;
    bool sizeHoldsHeader;
    uint64_t align;
    uint64_t first;
};

constexpr ChunkLayout kRiff{4, 4, false, false, 2, 12}; // WAV and RF64
constexpr ChunkLayout kW64{16, 8, false, true, 8, 40};
constexpr ChunkLayout kAiff{4, 4, true, false, 2, 12};
constexpr ChunkLayout kCaf{4, 8, true, false, 1, 8};

// The chunks of a file, one by one, up to the one `visit(id, body, size)` returns true for.
class Chunks {
  public:
    Chunks(int descriptor, const ChunkLayout& layout) : mDescriptor(descriptor), mLayout(layout) {
        struct stat status {};
        mFileSize = fstat(descriptor, &status) == 0 ? static_cast<uint64_t>(status.st_size) : 0;
    }

    template <typename Visit> void walk(Visit&& visit) const {
        unsigned char header[24];
        const size_t headerBytes = mLayout.idBytes + mLayout.sizeBytes;
        for (uint64_t chunk = mLayout.first; chunk + headerBytes <= mFileSize;) {
            if (!readAt(mDescriptor, chunk, header, headerBytes)) {
                return;
            }
            uint64_t size = numberIn(header + mLayout.idBytes, mLayout.sizeBytes, mLayout.bigEndian);
            if (mLayout.sizeHoldsHeader) {
                if (size < headerBytes) {
                    return;
                }
                size -= headerBytes;
            }
            const uint64_t body = chunk + headerBytes;
            const std::string_view id(reinterpret_cast<const char*>(header), mLayout.idBytes);
            if (visit(id, body, size) || size > mFileSize - body) {
                return;
            }
            chunk = body + (size + mLayout.align - 1) / mLayout.align * mLayout.align;
        }
    }

    // True when a body of `size` bytes at `body` runs past the end of the file.
    bool pastTheEnd(uint64_t body, uint64_t size) const {
        return body > mFileSize || size > mFileSize - body;
    }
    // The body's number of `count` bytes at `offset`, or 0 when the file does not hold it.
    uint64_t numberAt(uint64_t offset, size_t count) const {
        unsigned char bytes[8];
        return readAt(mDescriptor, offset, bytes, count) ? numberIn(bytes, count, mLayout.bigEndian) : 0;
    }

  private:
    int mDescriptor;
    ChunkLayout mLayout;
    uint64_t mFileSize = 0;
};

bool startsWith(int descriptor, const char* form) {
    unsigned char bytes[4];
    return readAt(descriptor, 0, bytes, 4) && std::memcmp(bytes, form, 4) == 0;
}

// WAV, RF64 and W64: the data chunk's size over the frame size of the format chunk. W64 names its
// chunks by GUIDs, those of WAV's chunks their four letters and a common tail. In WAV a size of 0
// or 0xFFFFFFFF marks a file written as a stream; in RF64, 0xFFFFFFFF sends to the ds64 chunk's
// size. RIFX, the big-endian form, is too rare to look into.
int64_t framesOfCutWave(int descriptor) {
    const bool w64 = startsWith(descriptor, "riff");
    const bool rf64 = startsWith(descriptor, "RF64");
    if (!w64 && !rf64 && !startsWith(descriptor, "RIFF")) {
        return -1;
    }
    const auto named = [w64](std::string_view id, const char* letters) {
        constexpr char kTail[] = "\xf3\xac\xd3\x11\x8c\xd1\x00\xc0\x4f\x8e\xdb\x8a";
        return id.substr(0, 4) == letters && (!w64 || id.substr(4) == std::string_view(kTail, 12));
    };
    const Chunks chunks(descriptor, w64 ? kW64 : kRiff);
    uint64_t blockAlign = 0;
    uint64_t bigDataSize = 0;
    int64_t frames = -1;
    chunks.walk([&](std::string_view id, uint64_t body, uint64_t size) {
        if (named(id, "fmt ")) {
            blockAlign = chunks.numberAt(body + 12, 2);
        } else if (named(id, "ds64")) {
            bigDataSize = chunks.numberAt(body + 8, 8);
        } else if (named(id, "data")) {
            if (rf64 && size == 0xFFFFFFFF) {
                size = bigDataSize;
            }
            const bool streamed = !w64 && (size == 0 || size == 0xFFFFFFFF);
            if (!streamed && blockAlign > 0 && chunks.pastTheEnd(body, size)) {
                frames = static_cast<int64_t>(size / blockAlign);
            }
            return true;
        }
        return false;
    });
    return frames;
}

// AIFF and AIFF-C: the frames the COMM chunk gives, when the SSND chunk runs past the end.
int64_t framesOfCutAiff(int descriptor) {
    if (!startsWith(descriptor, "FORM")) {
        return -1;
    }
    const Chunks chunks(descriptor, kAiff);
    int64_t declared = -1;
    int64_t frames = -1;
    chunks.walk([&](std::string_view id, uint64_t body, uint64_t size) {
        if (id == "COMM") {
            declared = static_cast<int64_t>(chunks.numberAt(body + 2, 4));
        } else if (id == "SSND") {
            if (chunks.pastTheEnd(body, size)) {
                frames = declared;
            }
            return true;
        }
        return false;
    });
    return frames;
}

// CAF: the data chunk's audio (after its edit count) in packets of the desc chunk; a size of -1
// leaves the length open. Packets of varying size (a packet table) are not looked into.
int64_t framesOfCutCaf(int descriptor) {
    if (!startsWith(descriptor, "caff")) {
        return -1;
    }
    const Chunks chunks(descriptor, kCaf);
    uint64_t bytesPerPacket = 0;
    uint64_t framesPerPacket = 0;
    int64_t frames = -1;
    chunks.walk([&](std::string_view id, uint64_t body, uint64_t size) {
        if (id == "desc") {
            bytesPerPacket = chunks.numberAt(body + 16, 4);
            framesPerPacket = chunks.numberAt(body + 20, 4);
        } else if (id == "data") {
            const bool open = size == UINT64_MAX;
            if (!open && size >= 4 && bytesPerPacket > 0 && chunks.pastTheEnd(body, size)) {
                frames = static_cast<int64_t>((size - 4) / bytesPerPacket * framesPerPacket);
            }
            return true;
        }
        return false;
    });
    return frames;
}

} // namespace

int64_t framesOfCutFile(int descriptor, int container) {
    switch (container) {
    case SF_FORMAT_WAV:
    case SF_FORMAT_WAVEX:
    case SF_FORMAT_RF64:
    case SF_FORMAT_W64:
        return framesOfCutWave(descriptor);
    case SF_FORMAT_AIFF:
        return framesOfCutAiff(descriptor);
    case SF_FORMAT_CAF:
        return framesOfCutCaf(descriptor);
    default:
        return -1;
    }
}
