#pragma once

// What every command shares: the error for bad input, owning CF references, text of CF strings and
// dictionary values, four-character codes and packed versions, numbers read from and written as
// texts.

#include <CoreFoundation/CoreFoundation.h>

#include <charconv>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

inline constexpr int kExitFailure = 1;  // a check failed, or the unit misbehaved
inline constexpr int kExitBadInput = 2; // a missing or malformed file, option, bundle or preset

// Bad input from the user: reported as one line on stderr, exit code 2.
struct InputError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One CF reference, released when it goes out of scope.
template <typename Ref> class CFOwned {
  public:
    CFOwned() = default;
    explicit CFOwned(Ref ref) : mRef(ref) {}
    ~CFOwned() { reset(); }
    CFOwned(CFOwned&& other) noexcept : mRef(std::exchange(other.mRef, nullptr)) {}
    CFOwned& operator=(CFOwned&& other) noexcept {
        std::swap(mRef, other.mRef);
        return *this;
    }
    CFOwned(const CFOwned&) = delete;
    CFOwned& operator=(const CFOwned&) = delete;

    Ref get() const { return mRef; }
    // For a call that hands over a reference through a pointer.
    Ref* out() {
        reset();
        return &mRef;
    }
    void reset(Ref ref = nullptr) {
        if (mRef != nullptr) {
            CFRelease(mRef);
        }
        mRef = ref;
    }
    explicit operator bool() const { return mRef != nullptr; }

  private:
    Ref mRef = nullptr;
};

// The text of a CFString; "" for NULL or any other type.
std::string textOf(CFTypeRef string);
CFOwned<CFStringRef> makeCFString(const std::string& text);
// The value at `key` of a CF dictionary, or null.
CFTypeRef valueAt(CFDictionaryRef dictionary, const char* key);
// The integer at `key`, or nullopt when it is missing or of another type (a real number too).
std::optional<SInt64> integerAt(CFDictionaryRef dictionary, const char* key);

// 'aufx' for 0x61756678; a byte that is not printable ASCII shows as '?'.
std::string fourCharText(OSType code);
// A four-character text as its code; false unless it has exactly four bytes.
bool parseFourChar(std::string_view text, OSType& code);
// 0xMMMMmmDD as "M.m.D".
std::string versionText(UInt32 version);

std::string lowerCase(std::string text);
// The text without the blanks and tabs around it.
std::string trimmed(const std::string& text);
// A finite number at the start of a text, with one sign at most ("+5", "-5", never "+-5"), and
// how many characters it takes.
struct LeadingNumber {
    double value = 0.0;
    size_t length = 0;
};
std::optional<LeadingNumber> leadingNumber(std::string_view text);
// The whole text as a finite number ("-5", "+5", "0.5", "1e3"), or nullopt.
std::optional<double> plainNumber(std::string_view text);
// The shortest text that reads back as the number ("0.1" for 0.1f as for 0.1).
template <typename Number> std::string numberText(Number value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The text in double quotes, so an error line (oneLine) escapes it and cuts it short.
std::string quoted(const std::string& text);

// A file a command reads, with the role an error line names it by ("input").
struct NamedFile {
    std::string path; // "" when the command was given none
    const char* role;
};
// InputError when `path`, given with `option`, cannot be written as a new file without harm: it is
// an existing folder ("cannot write PATH: it is a folder"), or it names one of `inputs`, through
// links or another spelling too ("OPTION PATH is the ROLE file: name another WHAT"). Nothing is
// written either way.
void checkOutputPath(const std::string& option, const std::string& path, const std::vector<NamedFile>& inputs,
                     const char* what);

// The bytes of a regular file of at most maxBytes; InputError naming `what` when it cannot be
// read, is a folder or a device, or is larger.
std::string readWholeFile(const std::string& path, const char* what, size_t maxBytes);

// A message made fit for one line of a terminal: control characters escaped ("\n"), and each
// quoted piece cut to its first 60 characters, so no input can make the line long or break it.
std::string oneLine(const std::string& message);
// "auhost COMMAND: warning: TEXT" on stderr, as one line.
void printWarning(const char* command, const std::string& text);
