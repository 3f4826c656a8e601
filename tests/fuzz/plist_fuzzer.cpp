// libFuzzer target: the property-list reader, XML and binary. Any input is either refused with an
// error that says why, or read, in the form its first bytes name, into a property list that the
// writer writes back to an XML text that reads and writes again to the very same text.

#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void require(bool condition) {
    if (!condition) {
        std::abort(); // a finding: libFuzzer keeps the input
    }
}

CFDataRef writeList(CFPropertyListRef list) {
    CFErrorRef error = nullptr;
    CFDataRef written = CFPropertyListCreateData(nullptr, list, kCFPropertyListXMLFormat_v1_0, 0, &error);
    require((written == nullptr) == (error != nullptr));
    if (error != nullptr) {
        CFRelease(error);
    }
    return written;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const bool binary = size >= 6 && std::memcmp(data, "bplist", 6) == 0;
    CFDataRef input = CFDataCreate(nullptr, data, static_cast<CFIndex>(size));
    CFErrorRef error = nullptr;
    CFPropertyListFormat format = 0;
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, input, 0, &format, &error);
    CFRelease(input);
    require((list == nullptr) == (error != nullptr));
    if (list == nullptr) {
        require(CFErrorGetCode(error) == kCFPropertyListReadCorruptError);
        CFStringRef description = CFErrorCopyDescription(error);
        require(description != nullptr && CFStringGetLength(description) > 0);
        CFRelease(description);
        CFRelease(error);
        return 0;
    }
    require(format == (binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0));

    // Some lists cannot be written (a string with a control character XML cannot carry, a date
    // beyond the year 9999); what is written must come back as it was.
    CFDataRef written = writeList(list);
    if (written != nullptr) {
        CFPropertyListRef again = CFPropertyListCreateWithData(nullptr, written, 0, nullptr, nullptr);
        require(again != nullptr);
        CFDataRef rewritten = writeList(again);
        require(rewritten != nullptr && CFDataGetLength(rewritten) == CFDataGetLength(written) &&
                std::memcmp(CFDataGetBytePtr(rewritten), CFDataGetBytePtr(written),
                            static_cast<size_t>(CFDataGetLength(written))) == 0);
        CFRelease(rewritten);
        CFRelease(again);
        CFRelease(written);
    }
    CFRelease(list);
    return 0;
}
