/*
 * Helpers shared by the commands. They read CF strings, numbers and dictionary values into
 * standard types, format four-character codes and packed versions, and parse numbers from text.
 * They also refuse output paths that would hit an input file or a folder, read whole files within
 * a size limit, and flatten messages into one terminal line. oneLine relies on the double quotes
 * that quoted adds to find the pieces it shortens, and printWarning passes every warning through
 * oneLine.
 */
#include "HostSupport.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

std::string textOf(CFTypeRef string) {
    if (string == nullptr || CFGetTypeID(string) != CFStringGetTypeID()) {
        return {};
    }
    // The direct pointer exists only when the string's storage allows it. Otherwise the result is
    // "" rather than a converted copy.
    const char* text = CFStringGetCStringPtr(static_cast<CFStringRef>(string), kCFStringEncodingUTF8);
    return text != nullptr ? text : "";
}

CFOwned<CFStringRef> makeCFString(const std::string& text) {
    return CFOwned<CFStringRef>(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

CFTypeRef valueAt(CFDictionaryRef dictionary, const char* key) {
    // The key string lives only for the lookup. The returned value belongs to the dictionary and
    // is not retained for the caller.
    const CFOwned<CFStringRef> keyString = makeCFString(key);
    return CFDictionaryGetValue(dictionary, keyString.get());
}

std::optional<SInt64> integerAt(CFDictionaryRef dictionary, const char* key) {
    const CFTypeRef value = valueAt(dictionary, key);
    SInt64 integer = 0;
    // A real number is refused even when it is whole, e.g. 3.0. A value that does not fit in 64
    // bits is refused too, because the conversion reports a loss.
    if (value == nullptr || CFGetTypeID(value) != CFNumberGetTypeID() ||
        CFNumberIsFloatType(static_cast<CFNumberRef>(value)) ||
        !CFNumberGetValue(static_cast<CFNumberRef>(value), kCFNumberSInt64Type, &integer)) {
        return std::nullopt;
    }
    return integer;
}

std::string fourCharText(OSType code) {
    std::string text;
    // Bytes are taken from the most significant down. 0x61756678 gives 0x61, 0x75, 0x66, 0x78,
    // i.e. "aufx".
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto c = static_cast<char>((code >> shift) & 0xFF);
        text += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return text;
}

bool parseFourChar(std::string_view text, OSType& code) {
    if (text.size() != 4) {
        return false;
    }
    // Only the length is checked, so any four bytes pass.
    code = FourCharCodeFromChars(text.data());
    return true;
}

std::string versionText(UInt32 version) {
    // The top 16 bits are the major number. 0x00010203 gives "1.2.3".
    return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

std::string lowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    // For "  ab \t", begin is 2 and the last non-blank is 3, so substr(2, 2) gives "ab".
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

std::optional<LeadingNumber> leadingNumber(std::string_view text) {
    // from_chars takes no leading '+', so one '+' is skipped unless a '-' follows. "+-5" keeps its
    // '+' and fails, and a lone "+" fails as well.
    const size_t plus = text.size() > 1 && text.front() == '+' && text[1] != '-' ? 1 : 0;
    LeadingNumber number;
    const char* end = text.data() + text.size();
    const auto [stop, status] = std::from_chars(text.data() + plus, end, number.value);
    // A text such as "inf" or "nan" parses but is refused here, as is a number out of double's
    // range.
    if (status != std::errc() || !std::isfinite(number.value)) {
        return std::nullopt;
    }
    // The length is measured from the start of the text, so the skipped '+' counts: "+5x" gives
    // length 2.
    number.length = static_cast<size_t>(stop - text.data());
    return number;
}

std::optional<double> plainNumber(std::string_view text) {
    const std::optional<LeadingNumber> number = leadingNumber(text);
    // Any trailing character refuses the whole text, so "5 " gives nullopt.
    if (!number || number->length != text.size()) {
        return std::nullopt;
    }
    return number->value;
}

std::string quoted(const std::string& text) {
    // Built by appending: g++ 12 at -O3 sees a false overlap, -Wrestrict, in "\"" + text when
    // text is a temporary.
    std::string result = "\"";
    result += text;
    result += '"';
    return result;
}

namespace {

// True when both names lead to one file: an existing one through links or another spelling too
// (a hard link as well), or one yet to be made that both spell alike once resolved.
bool sameFile(const std::string& a, const std::string& b) {
    namespace fs = std::filesystem;
    std::error_code failure;
    // The error_code forms keep a missing file from throwing; equivalent is false when either name
    // is missing.
    if (fs::equivalent(a, b, failure)) {
        return true;
    }
    if (fs::exists(a, failure) || fs::exists(b, failure)) {
        return false; // one exists and the other is not it
    }
    // Neither name exists, so the spellings are compared once made absolute and resolved as far as
    // the existing folders allow. "out.txt" and "./out.txt" then match.
    const fs::path resolvedA = fs::weakly_canonical(fs::absolute(a, failure), failure);
    const fs::path resolvedB = fs::weakly_canonical(fs::absolute(b, failure), failure);
    // A failure yields an empty path, and two empty paths must not count as the same file.
    return !resolvedA.empty() && resolvedA == resolvedB;
}

} // namespace

void checkOutputPath(const std::string& option, const std::string& path, const std::vector<NamedFile>& inputs,
                     const char* what) {
    std::error_code failure;
    if (std::filesystem::is_directory(path, failure)) {
        throw InputError("cannot write " + path + ": it is a folder");
    }
    for (const NamedFile& input : inputs) {
        // An input the command was not given has an empty path and is skipped.
        if (!input.path.empty() && sameFile(path, input.path)) {
            throw InputError(option + " " + path + " is the " + input.role + " file: name another " + what);
        }
    }
}

std::string readWholeFile(const std::string& path, const char* what, size_t maxBytes) {
    const std::string failure = std::string("cannot read ") + what + " " + quoted(path) + ": ";
    // Not blocking, so a named pipe with no writer cannot hold the run.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        throw InputError(failure + std::strerror(errno));
    }
    // Closes the descriptor on every return and throw after a successful open.
    struct Closer {
        int descriptor;
        ~Closer() { close(descriptor); }
    } closer{descriptor};
    struct stat status {};
    if (fstat(descriptor, &status) != 0) {
        throw InputError(failure + std::strerror(errno));
    }
    if (S_ISDIR(status.st_mode)) {
        throw InputError(failure + "it is a folder");
    }
    if (!S_ISREG(status.st_mode)) {
        throw InputError(failure + "it is not a regular file");
    }
    // The limit is shown in whole MiB, rounded down. A limit of 4 << 20 reads "4 MiB".
    const std::string tooLarge = failure + "it is larger than " + std::to_string(maxBytes >> 20) + " MiB";
    // The size from fstat refuses a large file before any byte is read.
    if (static_cast<uintmax_t>(status.st_size) > maxBytes) {
        throw InputError(tooLarge);
    }
    // Read in chunks, so that a file that grows while it is read stops at the limit too.
    std::string content;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(descriptor, chunk, sizeof chunk);
        // A read interrupted by a signal is retried.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            throw InputError(failure + std::strerror(errno));
        }
        if (n == 0) {
            break;
        }
        content.append(chunk, static_cast<size_t>(n));
        // The limit is checked after each chunk, so at most maxBytes plus one chunk is held before
        // the throw.
        if (content.size() > maxBytes) {
            throw InputError(tooLarge);
        }
    }
    return content;
}

namespace {

constexpr size_t kMaxQuotedCharacters = 60;

void appendEscaped(std::string& out, char c) {
    switch (c) {
    case '\n':
        out += "\\n";
        return;
    case '\r':
        out += "\\r";
        return;
    case '\t':
        out += "\\t";
        return;
    default:
        break;
    }
    const auto byte = static_cast<unsigned char>(c);
    // Other control bytes become hex escapes, e.g. 0x1B becomes "\x1b". Bytes from 0x80 up pass
    // unchanged, which keeps UTF-8 text whole.
    if (byte < 0x20 || byte == 0x7F) {
        char code[8];
        std::snprintf(code, sizeof code, "\\x%02x", byte);
        out += code;
        return;
    }
    out += c;
}

bool startsCharacter(char c) {
    // Lets the quoted-piece limit count characters rather than bytes.
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80; // not a UTF-8 continuation byte
}

} // namespace

std::string oneLine(const std::string& message) {
    std::string out;
    size_t at = 0;
    while (at < message.size()) {
        // A quoted piece runs from one quote to the next; an unpaired quote is plain text.
        const size_t opening = message.find('"', at);
        // With no opening quote, closing stays npos, and the rest is copied as plain text.
        const size_t closing = opening == std::string::npos ? opening : message.find('"', opening + 1);
        // When a pair exists, the plain part runs up to and including the opening quote. In 'a "b"
        // c "d', the first pass copies 'a "', then 'b', and the unpaired '"d' ends as plain text.
        const size_t plainEnd = closing == std::string::npos ? message.size() : opening + 1;
        for (; at < plainEnd; ++at) {
            appendEscaped(out, message[at]);
        }
        if (closing == std::string::npos) {
            break;
        }
        size_t characters = 0;
        for (; at < closing; ++at) {
            // The start of the 61st character writes "..." and stops the piece. The rest of it is
            // skipped, because `at` jumps past the closing quote.
            if (startsCharacter(message[at]) && ++characters > kMaxQuotedCharacters) {
                out += "...";
                break;
            }
            appendEscaped(out, message[at]);
        }
        // The closing quote is written whether or not the piece was cut.
        out += '"';
        at = closing + 1;
    }
    return out;
}

void printWarning(const char* command, const std::string& text) {
    std::fprintf(stderr, "auhost %s: warning: %s\n", command, oneLine(text).c_str());
}
