// Strings: UTF-8 text with UTF-16 lengths, and the table of constant strings behind CFSTR.

#include "CFObject.h"

#include <cstring>
#include <mutex>

namespace cf {

// Reads each sequence's lead byte to get its length (1 to 4) and payload bits, then requires each
// continuation byte to have the form 10xxxxxx. It rejects truncated sequences, overlong forms,
// surrogates and code points above U+10FFFF. For example, C0 80 decodes to 0, which is below 0x80,
// so it is rejected as overlong.
bool isValidUtf8(std::string_view bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        const auto lead = static_cast<UInt8>(bytes[i]);
        size_t length;
        UInt32 codePoint;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07;
        } else {
            return false;
        }
        if (i + length > bytes.size())
            return false;
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<UInt8>(bytes[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Indexed by sequence length; entries 0 and 1 are never read because single bytes return
        // to the loop earlier.
        static constexpr UInt32 kSmallestOfLength[] = {0, 0, 0x80, 0x800, 0x10000};
        const bool overlong = codePoint < kSmallestOfLength[length];
        const bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        if (overlong || surrogate || codePoint > 0x10FFFF)
            return false;
        i += length;
    }
    return true;
}

// Wraps the bytes without checking them; creators such as CFStringCreateWithBytes validate the
// text before calling this.
CFStringRef makeString(std::string utf8) {
    return toRef<CFStringRef>(new String(std::move(utf8)));
}

namespace {

bool isAscii(std::string_view bytes) {
    for (char c : bytes)
        if (static_cast<UInt8>(c) >= 0x80)
            return false;
    return true;
}

// Only UTF-8 and ASCII are accepted; any other encoding makes string creation return null.
bool isRepresentable(std::string_view bytes, CFStringEncoding encoding) {
    if (encoding == kCFStringEncodingUTF8)
        return isValidUtf8(bytes);
    if (encoding == kCFStringEncodingASCII)
        return isAscii(bytes);
    return false;
}

// Stored text is always valid UTF-8, so only ASCII needs a check on the way out.
bool canExport(const String& s, CFStringEncoding encoding) {
    return encoding == kCFStringEncodingUTF8 || (encoding == kCFStringEncodingASCII && isAscii(s.utf8));
}

} // namespace
} // namespace cf

using namespace cf;

CFTypeID CFStringGetTypeID(void) {
    return kStringType;
}

CFStringRef CFStringCreateWithBytes(CFAllocatorRef, const UInt8* bytes, CFIndex numBytes,
                                    CFStringEncoding encoding, Boolean) {
    // A negative length, or a null pointer with a positive length, gives null; a null pointer with
    // zero bytes builds an empty string.
    if (numBytes < 0 || (bytes == nullptr && numBytes > 0))
        return nullptr;
    std::string text(reinterpret_cast<const char*>(bytes), static_cast<size_t>(numBytes));
    if (!isRepresentable(text, encoding))
        return nullptr;
    return makeString(std::move(text));
}

CFStringRef CFStringCreateWithCString(CFAllocatorRef allocator, const char* cStr, CFStringEncoding encoding) {
    if (cStr == nullptr)
        return nullptr;
    // The length comes from strlen, so the text ends at the first NUL byte.
    return CFStringCreateWithBytes(allocator, reinterpret_cast<const UInt8*>(cStr),
                                   static_cast<CFIndex>(std::strlen(cStr)), encoding, false);
}

// The same text returns the same object every time. try_emplace inserts a null placeholder, so the
// String is built only on first sight, from the key already stored in the map.
CFStringRef CFStringMakeConstantString(const char* cStr) {
    // Allocated once and never freed, so the strings stay valid through program exit.
    static std::mutex mutex;
    static auto* table = new std::unordered_map<std::string, const String*>();
    std::lock_guard lock(mutex);
    auto [it, inserted] = table->try_emplace(cStr, nullptr);
    if (inserted)
        it->second = new String(it->first, true);
    return toRef<CFStringRef>(it->second);
}

CFIndex CFStringGetLength(CFStringRef string) {
    const String* s = as<String>(string);
    if (s == nullptr)
        return 0;
    // Counts UTF-16 units: each byte that is not a continuation byte starts a code point. For
    // example, "é😀" (C3 A9 F0 9F 98 80) counts 1 + 2 = 3.
    CFIndex units = 0;
    for (char c : s->utf8) {
        const auto byte = static_cast<UInt8>(c);
        if ((byte & 0xC0) != 0x80)
            units += byte >= 0xF0 ? 2 : 1; // code points above U+FFFF take a surrogate pair
    }
    return units;
}

Boolean CFStringGetCString(CFStringRef string, char* buffer, CFIndex bufferSize, CFStringEncoding encoding) {
    const String* s = as<String>(string);
    if (buffer == nullptr || bufferSize <= 0)
        return false;
    // The buffer is emptied before the other checks, so every failed call after this point leaves
    // an empty C string.
    buffer[0] = '\0';
    // The terminator needs room too: "abc" needs a bufferSize of at least 4.
    if (s == nullptr || !canExport(*s, encoding) || s->utf8.size() + 1 > static_cast<size_t>(bufferSize))
        return false;
    std::memcpy(buffer, s->utf8.c_str(), s->utf8.size() + 1);
    return true;
}

const char* CFStringGetCStringPtr(CFStringRef string, CFStringEncoding encoding) {
    const String* s = as<String>(string);
    if (s == nullptr || !canExport(*s, encoding))
        return nullptr;
    // Points into the string's own storage, so it is usable only while the string lives.
    return s->utf8.c_str();
}
