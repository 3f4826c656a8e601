/*
 * Fills the fixed buffer by copy, append or printf. Each cuts the text to the capacity, or to a
 * smaller maxLen, and keeps mLength equal to the stored length.
 */
#include "wdlstring.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {
int LimitOf(int maxLen) {
    // maxLen 0 or below means full capacity; a larger maxLen is cut to 255.
    return maxLen > 0 ? std::min(maxLen, WDL_String::kCapacity) : WDL_String::kCapacity;
}
} // namespace

void WDL_String::Set(const char* text, int maxLen) {
    const int length = text ? static_cast<int>(strnlen(text, static_cast<size_t>(LimitOf(maxLen)))) : 0;
    // memmove allows text to point into this same buffer, as in s.Set(s.Get() + 1).
    std::memmove(mText, text ? text : "", static_cast<size_t>(length));
    mText[length] = '\0';
    mLength = length;
}

void WDL_String::Append(const char* text) {
    if (!text)
        return;
    const int room = kCapacity - mLength;
    const int length = static_cast<int>(strnlen(text, static_cast<size_t>(room)));
    std::memmove(mText + mLength, text, static_cast<size_t>(length));
    mLength += length;
    mText[mLength] = '\0';
}

void WDL_String::SetFormatted(int maxLen, const char* format, ...) {
    const int limit = LimitOf(maxLen);
    va_list args;
    va_start(args, format);
    const int written = std::vsnprintf(mText, static_cast<size_t>(limit) + 1, format, args);
    va_end(args);
    // vsnprintf returns the length before cutting, so 300 formatted characters with limit 255
    // store 255; a negative result leaves the text empty.
    mLength = written < 0 ? 0 : std::min(written, limit);
    mText[mLength] = '\0';
}
