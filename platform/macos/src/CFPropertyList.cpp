// Property lists: a reader of the XML form on expat that builds CF objects as elements close, a
// reader of the binary form, and a writer of the XML form in Apple's layout.

#include "CFObject.h"

#include <expat.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>

namespace cf {
namespace {

// ---- values from element text ----

bool isXmlSpace(char c) {
    // Exactly the four characters XML counts as whitespace; other control characters and non-ASCII
    // spaces are kept as text.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Returns a view into the same buffer, so the result lives only as long as the text it was cut
// from; all-space text gives an empty view.
std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// from_chars takes a leading '-' but not '+'.
std::string_view withoutPlus(std::string_view text) {
    // A '+' is dropped only when another character follows and that one is not '-': "+5" becomes
    // "5", while "+" and "+-5" stay as they are and from_chars then rejects them.
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    return text;
}

// The whole trimmed text must be consumed. "12abc" stops early and "1.0" read as SInt64 stops at
// the dot, so both give nullopt, as do empty text and a value out of range. For Float64,
// from_chars also takes "inf", "infinity" and "nan", so the writer's "+infinity" reads back once
// the '+' is gone.
template <typename T> std::optional<T> parseNumber(std::string_view text) {
    text = withoutPlus(trimmed(text));
    T value{};
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || status != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Inverse of kBase64Alphabet: 'a' gives 26 and '/' gives 63. '=' and every other character give
// -1, which is why decodeBase64 stops before the padding.
int base64Digit(char c) {
    if (c >= 'A' && c <= 'Z')
        return c - 'A';
    if (c >= 'a' && c <= 'z')
        return c - 'a' + 26;
    if (c >= '0' && c <= '9')
        return c - '0' + 52;
    if (c == '+')
        return 62;
    if (c == '/')
        return 63;
    return -1;
}

// Whitespace anywhere is skipped; otherwise groups of four digits, '=' padding only at the end.
std::optional<std::vector<UInt8>> decodeBase64(std::string_view text) {
    // Whitespace is dropped first, so the group and padding checks below count digits only,
    // wherever the line breaks fall.
    std::string digits;
    for (char c : text)
        if (!isXmlSpace(c))
            digits += c;
    // Empty text passes here and yields an empty byte vector, so an empty <data></data> is valid.
    if (digits.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    // At most two trailing '=' are counted. A third '=', or one in the middle, is left in the
    // digits and fails in base64Digit.
    while (padding < 2 && padding < digits.size() && digits[digits.size() - 1 - padding] == '=')
        ++padding;
    std::vector<UInt8> bytes;
    bytes.reserve(digits.size() / 4 * 3);
    UInt32 bits = 0;
    // Each full group of four digits packs 24 bits into three bytes. "TWFu" gives 19, 22, 5 and
    // 46, so bits are 0x4D616E, the bytes of "Man".
    for (size_t i = 0; i < digits.size() - padding; ++i) {
        const int digit = base64Digit(digits[i]);
        if (digit < 0)
            return std::nullopt;
        bits = (bits << 6) | static_cast<UInt32>(digit);
        if (i % 4 == 3) {
            bytes.push_back(static_cast<UInt8>(bits >> 16));
            bytes.push_back(static_cast<UInt8>(bits >> 8));
            bytes.push_back(static_cast<UInt8>(bits));
            bits = 0;
        }
    }
    // A final group of two digits holds 12 bits, and its top 8 are the byte. A group of three
    // digits holds 18 bits, giving two bytes. "TWE=" packs 19, 22 and 4 into 0x13584: shifting
    // right by 10 gives 0x4D ('M'), and shifting right by 2 then truncating gives 0x61 ('a').
    if (padding == 2) {
        bytes.push_back(static_cast<UInt8>(bits >> 4));
    } else if (padding == 1) {
        bytes.push_back(static_cast<UInt8>(bits >> 10));
        bytes.push_back(static_cast<UInt8>(bits >> 2));
    }
    return bytes;
}

// ---- dates as XML text: "YYYY-MM-DDTHH:MM:SSZ", UTC, whole seconds ----

constexpr SInt64 kSecondsPerDay = 86400;
// 31 years of 365 days plus the 8 leap days from 1972 to 2000. CFAbsoluteTime counts seconds from
// 2001-01-01, so this converts between that epoch and the 1970 one.
constexpr SInt64 kDaysFrom1970To2001 = 11323;

// Month runs 1 to 12 and day 1 to 31. Equality is what parseDate uses to catch days a month lacks.
struct CivilDate {
    SInt64 year;
    unsigned month;
    unsigned day;
    bool operator==(const CivilDate&) const = default;
};

// Days since 1970-01-01 in the proleptic Gregorian calendar, and back (H. Hinnant's algorithms).
SInt64 daysFromCivil(CivilDate date) {
    // Years are shifted to begin in March, so the leap day is the last day of the year, and are
    // grouped in 400-year eras of 146097 days. Tracing 2001-01-01: the year becomes 2000, the era
    // is 5, dayOfYear is 306, and 5*146097+306-719468 gives 11323.
    const SInt64 year = date.year - (date.month <= 2 ? 1 : 0);
    // Subtracting 399 before dividing rounds negative years down rather than toward zero, so year
    // -1 falls in era -1.
    const SInt64 era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear =
        (153 * (date.month > 2 ? date.month - 3 : date.month + 9) + 2) / 5 + date.day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<SInt64>(dayOfEra) - 719468;
}

// Inverse of daysFromCivil. 11323 becomes 730791; era 5 leaves dayOfEra 306, and yearOfEra 0 with
// shiftedMonth 10 gives month 1, day 1, year 2001.
CivilDate civilFromDays(SInt64 days) {
    days += 719468;
    const SInt64 era = (days >= 0 ? days : days - 146096) / 146097;
    const auto dayOfEra = static_cast<unsigned>(days - era * 146097);
    const unsigned yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const unsigned dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const unsigned shiftedMonth = (5 * dayOfYear + 2) / 153;
    const unsigned month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    return {static_cast<SInt64>(yearOfEra) + era * 400 + (month <= 2 ? 1 : 0), month,
            dayOfYear - (153 * shiftedMonth + 2) / 5 + 1};
}

// Each 'd' must be a digit and every other character must match exactly, so fractional seconds and
// time-zone offsets are rejected.
constexpr std::string_view kDatePattern = "dddd-dd-ddTdd:dd:ddZ"; // d: a decimal digit

std::optional<CFAbsoluteTime> parseDate(std::string_view text) {
    text = trimmed(text);
    if (text.size() != kDatePattern.size())
        return std::nullopt;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (kDatePattern[i] == 'd' ? !digit : text[i] != kDatePattern[i])
            return std::nullopt;
    }
    // Reads length decimal digits starting at offset at; the pattern check has already made every
    // one a digit.
    const auto field = [&](size_t at, size_t length) {
        unsigned value = 0;
        for (size_t i = at; i < at + length; ++i)
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
        return value;
    };
    const CivilDate date{field(0, 4), field(5, 2), field(8, 2)};
    const unsigned hour = field(11, 2), minute = field(14, 2), second = field(17, 2);
    // Days up to 99 pass this check; days past the end of the month are caught by the round trip
    // below. A second of 60 is rejected.
    if (date.month < 1 || date.month > 12 || date.day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const SInt64 days = daysFromCivil(date);
    if (civilFromDays(days) != date) // a day the month does not have, as 2023-02-29
        return std::nullopt;
    // "2001-01-01T00:00:01Z" gives days 11323; minus 11323 leaves 0, plus 1 second gives 1.0.
    return static_cast<CFAbsoluteTime>((days - kDaysFrom1970To2001) * kSecondsPerDay + hour * 3600 +
                                       minute * 60 + second);
}

// The text of the whole second the time lies in; nullopt outside the years 0000 to 9999.
std::optional<std::string> formatDate(CFAbsoluteTime time) {
    // The bounds are the first second of year 0 and of year 10000, so the year always prints as
    // four digits. Writing the check as a negation also rejects NaN, since every comparison with
    // NaN is false.
    const auto secondsSince2001 = [](CivilDate date) {
        return static_cast<double>((daysFromCivil(date) - kDaysFrom1970To2001) * kSecondsPerDay);
    };
    if (!(time >= secondsSince2001({0, 1, 1}) && time < secondsSince2001({10000, 1, 1})))
        return std::nullopt;
    // floor keeps times before 2001 in the right second: -0.5 becomes -1, which is
    // 2000-12-31T23:59:59Z. The addition moves the count to the 1970 epoch that civilFromDays
    // uses.
    const auto seconds = static_cast<SInt64>(std::floor(time)) + kDaysFrom1970To2001 * kSecondsPerDay;
    // Floor division, so that secondOfDay is never negative. For seconds = -1, the quotient is 0
    // and the remainder -1, so days becomes -1 and secondOfDay 86399, giving 1969-12-31T23:59:59Z.
    const SInt64 days = seconds / kSecondsPerDay - (seconds % kSecondsPerDay < 0 ? 1 : 0);
    const SInt64 secondOfDay = seconds - days * kSecondsPerDay;
    const CivilDate date = civilFromDays(days);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(date.year), date.month, date.day,
                  static_cast<long long>(secondOfDay / 3600), static_cast<long long>(secondOfDay / 60 % 60),
                  static_cast<long long>(secondOfDay % 60));
    return std::string(text);
}

// ---- reading XML ----

enum class Element { Plist, Dict, Array, Key, String, Integer, Real, True, False, Data, Date };

// A case-sensitive linear lookup: "Dict" or an unlisted name gives nullopt, which start() reports
// as an unknown element.
std::optional<Element> elementNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Element> kNames[] = {
        {"plist", Element::Plist}, {"dict", Element::Dict},     {"array", Element::Array},
        {"key", Element::Key},     {"string", Element::String}, {"integer", Element::Integer},
        {"real", Element::Real},   {"true", Element::True},     {"false", Element::False},
        {"data", Element::Data},   {"date", Element::Date},
    };
    for (const auto& [elementName, element] : kNames)
        if (elementName == name)
            return element;
    return std::nullopt;
}

// Only these elements hold child elements. The rest are leaves whose character data is gathered
// into Frame::text.
bool holdsValues(Element e) {
    return e == Element::Plist || e == Element::Dict || e == Element::Array;
}

// One entry on Reader's stack per open element. container is set only for dict and array frames,
// and text is used only by leaves.
struct Frame {
    Element element;
    std::string name;
    Owned<CFTypeRef> container;    // the dict or array being filled
    Owned<CFStringRef> pendingKey; // in a dict: the key waiting for its value
    Owned<CFTypeRef> plistValue;   // in <plist>: its one value
    std::string text;              // of a leaf element
};

// start() pushes a Frame per opening tag after checking the plist grammar. end() pops it, turns it
// into a CF value and hands it to the parent through attach(). Closing the plist frame leaves the
// value in result_. After the first fail(), every handler returns at once, so nothing is built
// from the rest of the document.
class Reader {
  public:
    explicit Reader(XML_Parser parser) : parser_(parser) {}

    void start(std::string_view name);
    void end();
    void text(std::string_view characters);
    // Only the first message is kept, with expat's current line appended. XML_FALSE aborts rather
    // than suspends, so XML_Parse returns with an error status.
    void fail(const std::string& message) {
        if (!failed()) {
            error_ = message + " (line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ")";
            XML_StopParser(parser_, XML_FALSE);
        }
    }
    // Rests on every failure message being non-empty, which holds for each message built in this
    // file.
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    // Returned by reference so readXml can move the value out.
    Owned<CFTypeRef>& result() { return result_; }

  private:
    void attach(Owned<CFTypeRef> value);

    XML_Parser parser_;
    std::vector<Frame> stack_;
    // Counts only open dict and array elements; plist and leaves are not nesting levels for
    // kCFPropertyListMaxDepth.
    int containerDepth_ = 0;
    Owned<CFTypeRef> result_;
    std::string error_;
};

void Reader::start(std::string_view name) {
    if (failed())
        return;
    const auto element = elementNamed(name);
    // Built by append: g++ 12 at -O3 sees a false overlap (-Wrestrict) in "<" + std::string(name).
    std::string tag = "<";
    tag.append(name).append(">");
    if (!element)
        return fail("unknown element " + tag);
    // The first element opened must be <plist>. After it closes the stack is empty again, but
    // expat refuses a second root element as malformed XML.
    if (stack_.empty()) {
        if (*element != Element::Plist)
            return fail("the root element is " + tag + ", not <plist>");
    } else {
        // Each check below keeps the grammar: leaves hold no elements, <plist> appears once, keys
        // appear only in a dict, <plist> holds one value, and a dict alternates key, value, key,
        // value.
        const Frame& parent = stack_.back();
        if (!holdsValues(parent.element))
            return fail(tag + " inside <" + parent.name + ">");
        if (*element == Element::Plist)
            return fail("<plist> inside <" + parent.name + ">");
        if (*element == Element::Key && parent.element != Element::Dict)
            return fail("<key> outside a <dict>");
        // plistValue is set only when the first child closes, so this fires when a second child
        // opens.
        if (parent.element == Element::Plist && parent.plistValue)
            return fail("<plist> holds more than one value");
        // pendingKey is set when a </key> closes and cleared when the next value is attached. For
        // <dict><key>a</key><string>x</string></dict>, the key sets it, <string> finds it set, and
        // attach() clears it.
        if (parent.element == Element::Dict && *element == Element::Key && parent.pendingKey)
            return fail("<key> follows a <key> that has no value");
        if (parent.element == Element::Dict && *element != Element::Key && !parent.pendingKey)
            return fail(tag + " in a <dict> without a <key>");
    }
    Frame frame{*element, std::string(name), Owned<CFTypeRef>(), Owned<CFStringRef>(), Owned<CFTypeRef>(),
                {}};
    if (*element == Element::Dict || *element == Element::Array) {
        // The count rises before the container is made and falls in end(). After a failure no
        // further handler does anything, so the count is not restored on the way out.
        if (++containerDepth_ > kCFPropertyListMaxDepth)
            return fail("containers nested deeper than " + std::to_string(kCFPropertyListMaxDepth));
        if (*element == Element::Dict)
            frame.container.reset(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
        else
            frame.container.reset(CFArrayCreateMutable(nullptr, 0, nullptr));
    }
    stack_.push_back(std::move(frame));
}

// Expat may split one element's text over several calls, so pieces are appended rather than
// assigned. Text arriving with no element open is ignored.
void Reader::text(std::string_view characters) {
    if (failed() || stack_.empty())
        return;
    Frame& top = stack_.back();
    // Whitespace between the children of a container, such as indentation, is allowed; any other
    // text there is an error.
    if (!holdsValues(top.element)) {
        top.text += characters;
    } else if (!trimmed(characters).empty()) {
        fail("text outside a value in <" + top.name + ">");
    }
}

// Expat pairs each end with its start, and start() pushes a frame whenever it does not fail, so a
// frame is always there to pop.
void Reader::end() {
    if (failed())
        return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    const std::string tag = "<" + frame.name + ">";
    Owned<CFTypeRef> value;
    switch (frame.element) {
    // Popping the plist frame empties the stack, so the value is kept as the result and nothing is
    // attached.
    case Element::Plist:
        if (!frame.plistValue)
            return fail("<plist> holds no value");
        result_ = std::move(frame.plistValue);
        return;
    // A dict may not close between a key and its value. It then falls through to share the depth
    // decrement and hand-over of the container with Array.
    case Element::Dict:
        if (frame.pendingKey)
            return fail("<key> without a value at the end of a <dict>");
        [[fallthrough]];
    case Element::Array:
        --containerDepth_;
        value = std::move(frame.container);
        break;
    // A key is not a value. It becomes the parent dict's pending key; start() has already made
    // sure the parent is a dict with no key waiting.
    case Element::Key:
        stack_.back().pendingKey.reset(makeString(std::move(frame.text)));
        return;
    // The text is kept untrimmed, so spaces inside <string> survive, and <string/> gives an empty
    // string.
    case Element::String:
        value.reset(makeString(std::move(frame.text)));
        break;
    case Element::Integer: {
        // Base 10 only, with an optional sign and surrounding whitespace: "0x10" and "1e3" are
        // rejected, and so is anything beyond SInt64.
        const auto integer = parseNumber<SInt64>(frame.text);
        if (!integer)
            return fail("<integer> is not a base-10 64-bit integer: \"" + frame.text + "\"");
        value.reset(CFNumberCreate(nullptr, kCFNumberSInt64Type, &*integer));
        break;
    }
    case Element::Real: {
        const auto real = parseNumber<Float64>(frame.text);
        if (!real)
            return fail("<real> is not a number: \"" + frame.text + "\"");
        value.reset(CFNumberCreate(nullptr, kCFNumberFloat64Type, &*real));
        break;
    }
    case Element::True:
    case Element::False:
        // <true/> and <true> </true> are both accepted; any other content is not.
        if (!trimmed(frame.text).empty())
            return fail(tag + " holds text");
        value.reset(frame.element == Element::True ? kCFBooleanTrue : kCFBooleanFalse);
        break;
    case Element::Data: {
        // Whitespace and line breaks inside <data> are allowed; decodeBase64 drops them.
        const auto bytes = decodeBase64(frame.text);
        if (!bytes)
            return fail("<data> is not valid base64");
        value.reset(CFDataCreate(nullptr, bytes->data(), static_cast<CFIndex>(bytes->size())));
        break;
    }
    case Element::Date: {
        const auto time = parseDate(frame.text);
        if (!time)
            return fail("<date> is not a date YYYY-MM-DDTHH:MM:SSZ: \"" + frame.text + "\"");
        value.reset(CFDateCreate(nullptr, *time));
        break;
    }
    }
    // The popped frame was not the plist frame, which returned earlier, so at least the plist
    // frame is still on the stack to receive the value.
    attach(std::move(value));
}

// Parents can only be plist, dict or array, since start() refuses children anywhere else, so the
// default case is the array. A dict uses its pending key and then clears it, so the next child
// must be a key.
void Reader::attach(Owned<CFTypeRef> value) {
    Frame& parent = stack_.back();
    switch (parent.element) {
    case Element::Plist:
        parent.plistValue = std::move(value);
        break;
    case Element::Dict:
        as<Dictionary>(parent.container.get())->set(as<String>(parent.pendingKey.get()), value.get());
        parent.pendingKey.reset();
        break;
    default:
        CFArrayAppendValue(toRef<CFMutableArrayRef>(object(parent.container.get())), value.get());
        break;
    }
}

// Expat calls these C-style functions with the user data readXml registers, which is the Reader;
// each forwards to the matching method.
void XMLCALL onStart(void* reader, const XML_Char* name, const XML_Char**) {
    static_cast<Reader*>(reader)->start(name);
}
void XMLCALL onEnd(void* reader, const XML_Char*) {
    static_cast<Reader*>(reader)->end();
}
// Expat passes a length and the characters are not NUL-terminated, so the view is built from both.
void XMLCALL onText(void* reader, const XML_Char* characters, int length) {
    static_cast<Reader*>(reader)->text(std::string_view(characters, static_cast<size_t>(length)));
}
// Entity declarations are refused outright: a property list has no use for them, and they are
// the way to make a small document expand without bound.
void XMLCALL onEntityDeclaration(void* reader, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    // fail() aborts the parse. Any callbacks expat still makes return at once, because every
    // handler checks failed() first.
    static_cast<Reader*>(reader)->fail("entity declarations are not accepted");
}

// ---- reading the binary form ----
//
// "bplist00", the objects, a table of their byte offsets, and a 32-byte trailer: six unused
// bytes, the size of an offset, the size of an object reference, then as 8-byte integers the
// number of objects, the top object and where the offset table starts. All integers are
// big-endian. An object starts with a marker byte: its kind in the high four bits, and in the
// low four a size, or a count (0xF: the count follows as an integer object).
//
// Every object must lie between the header and the offset table and end before the next object
// starts. Containers are built afresh wherever they are referred to, leaves are made once and
// shared; the number of places values fill is held to the number of bytes in the list, which a
// list without shared containers never reaches, so that containers shared over and over cannot
// make a small list expand without bound.

constexpr std::string_view kBinaryMagic = "bplist";
// kBinaryMagic decides that data is binary at all, while this full header also fixes the version.
// So "bplist01" goes to the binary reader and is refused with a clear message instead of failing
// as XML.
constexpr std::string_view kBinaryHeader = "bplist00";
constexpr size_t kTrailerSize = 32;

// Reads size bytes, most significant first; callers pass 0 to 8. {0x01, 0x02} gives 258.
UInt64 bigEndian(const UInt8* bytes, size_t size) {
    UInt64 value = 0;
    for (size_t i = 0; i < size; ++i)
        value = (value << 8) | bytes[i];
    return value;
}

// Encodes one code point in 1 to 4 bytes. U+00E9 gives 0xC3 0xA9. Callers pass at most 0x10FFFF.
void appendUtf8(std::string& text, UInt32 codePoint) {
    if (codePoint < 0x80) {
        text += static_cast<char>(codePoint);
    } else if (codePoint < 0x800) {
        text += static_cast<char>(0xC0 | (codePoint >> 6));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codePoint >> 12));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codePoint >> 18));
        text += static_cast<char>(0x80 | ((codePoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codePoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codePoint & 0x3F));
    }
}

// nullopt when a surrogate is not part of a pair.
std::optional<std::string> utf8FromUtf16BigEndian(const UInt8* bytes, size_t units) {
    std::string text;
    text.reserve(units);
    for (size_t i = 0; i < units; ++i) {
        const auto unit = static_cast<UInt32>(bigEndian(bytes + 2 * i, 2));
        // A low surrogate here has no high surrogate before it.
        if (unit >= 0xDC00 && unit <= 0xDFFF)
            return std::nullopt;
        if (unit < 0xD800 || unit > 0xDBFF) {
            appendUtf8(text, unit);
            continue;
        }
        // A high surrogate at the very end reads low as 0 and fails the check below.
        const auto low = i + 1 < units ? static_cast<UInt32>(bigEndian(bytes + 2 * (i + 1), 2)) : 0;
        if (low < 0xDC00 || low > 0xDFFF)
            return std::nullopt;
        // D83D followed by DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
        appendUtf8(text, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
        ++i;
    }
    return text;
}

// read() must call readTrailer() first, since it fills offsets_, starts_, leaves_ and onPath_.
// Then readObject() walks references from the top object, sending containers to readContainer()
// and other kinds to readLeaf(). Each object is bounded by the Cursor that cursorOf() gives it.
// Any error returns an empty Owned up through every caller, with error_ holding the one message.
class BinaryReader {
  public:
    // The budget of value places starts at the list's byte count; each readObject() call spends
    // one.
    explicit BinaryReader(std::span<const UInt8> bytes) : bytes_(bytes), placesLeft_(bytes.size()) {}

    // The top object, or nothing with error() saying why.
    Owned<CFTypeRef> read();
    const std::string& error() const { return error_; }

  private:
    // The bytes of one object, taken from its start up to where the next object begins.
    struct Cursor {
        size_t at;
        size_t end;
    };

    // Returns an empty result so callers can write return fail(...) from functions that yield
    // values.
    Owned<CFTypeRef> fail(std::string message) {
        error_ = "binary property list: " + std::move(message);
        return Owned<CFTypeRef>();
    }
    // index must already be below offsets_.size(). Messages read as "object 3 at byte 42 is cut
    // short ...".
    Owned<CFTypeRef> failIn(UInt64 index, const std::string& message) {
        return fail("object " + std::to_string(index) + " at byte " + std::to_string(offsets_[index]) + " " +
                    message);
    }
    bool readTrailer();
    Cursor cursorOf(UInt64 index) const;
    const UInt8* take(Cursor& cursor, UInt64 count, size_t unitSize);
    std::optional<UInt64> count(UInt64 index, Cursor& cursor, UInt8 marker);
    Owned<CFTypeRef> readObject(UInt64 index, int depth);
    Owned<CFTypeRef> readLeaf(UInt64 index, Cursor cursor, UInt8 marker);
    Owned<CFTypeRef> readContainer(UInt64 index, Cursor cursor, UInt8 marker, int depth);

    std::span<const UInt8> bytes_;
    // Width in bytes of each offset-table entry, and next of each object reference inside
    // containers; readTrailer keeps both between 1 and 8.
    size_t offsetSize_ = 0;
    size_t referenceSize_ = 0;
    // Where the offset table begins, and so the end of the last object.
    UInt64 tableOffset_ = 0;
    UInt64 topObject_ = 0;
    std::vector<UInt64> offsets_;          // by object number
    // cursorOf searches this to find where the following object starts.
    std::vector<UInt64> starts_;           // the same, in ascending order
    // Leaves are shared when referred to more than once; containers are never stored here.
    std::vector<Owned<CFTypeRef>> leaves_; // by object number, once made
    // Indexed by object number: true while that container's children are being read, which detects
    // a container that reaches itself.
    std::vector<bool> onPath_;             // the containers being read, from the top down
    size_t placesLeft_;
    std::string error_;
};

bool BinaryReader::readTrailer() {
    const size_t size = bytes_.size();
    // The smallest accepted list has 40 bytes: the 8-byte header and the 32-byte trailer.
    if (size < kBinaryHeader.size() + kTrailerSize) {
        fail(std::to_string(size) + " bytes are too few for a header and a trailer");
        return false;
    }
    if (!std::equal(kBinaryHeader.begin(), kBinaryHeader.end(), bytes_.begin())) {
        fail("the header is not \"bplist00\"; no other version is read");
        return false;
    }
    const UInt8* trailer = bytes_.data() + size - kTrailerSize;
    offsetSize_ = trailer[6];
    referenceSize_ = trailer[7];
    const UInt64 objectCount = bigEndian(trailer + 8, 8);
    topObject_ = bigEndian(trailer + 16, 8);
    tableOffset_ = bigEndian(trailer + 24, 8);
    // The offset table must end where the trailer begins.
    const size_t tableEnd = size - kTrailerSize;
    std::string problem;
    // Each later check assumes the earlier ones passed: the widths are non-zero before the
    // division, and tableOffset_ is at most tableEnd before the subtraction, so nothing wraps.
    if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8)
        problem = "the trailer gives " + std::to_string(offsetSize_) + "-byte offsets and " +
                  std::to_string(referenceSize_) + "-byte references; each must be 1 to 8 bytes";
    else if (objectCount == 0)
        problem = "the trailer counts no objects";
    else if (topObject_ >= objectCount)
        problem = "the top object " + std::to_string(topObject_) + " is not among the " +
                  std::to_string(objectCount) + " objects";
    else if (tableOffset_ < kBinaryHeader.size() || tableOffset_ > tableEnd ||
             objectCount > (tableEnd - tableOffset_) / offsetSize_)
        problem = "the offset table at byte " + std::to_string(tableOffset_) + " of " +
                  std::to_string(objectCount) + " offsets does not fit between the header and the trailer";
    if (!problem.empty()) {
        fail(problem);
        return false;
    }
    // objectCount now fits in the table, so these allocations are bounded by the size of the
    // input.
    offsets_.resize(objectCount);
    for (UInt64 i = 0; i < objectCount; ++i) {
        offsets_[i] = bigEndian(bytes_.data() + tableOffset_ + i * offsetSize_, offsetSize_);
        // Every object must start after the header and before the table.
        if (offsets_[i] < kBinaryHeader.size() || offsets_[i] >= tableOffset_) {
            fail("object " + std::to_string(i) + " is said to start at byte " + std::to_string(offsets_[i]) +
                 ", outside the objects (bytes 8 to " + std::to_string(tableOffset_) + ")");
            return false;
        }
    }
    // Refusing duplicate starts gives every object at least one byte before the next start, which
    // readObject relies on when it reads the marker.
    starts_ = offsets_;
    std::sort(starts_.begin(), starts_.end());
    const auto repeated = std::adjacent_find(starts_.begin(), starts_.end());
    if (repeated != starts_.end()) {
        fail("two objects start at byte " + std::to_string(*repeated));
        return false;
    }
    leaves_.resize(objectCount);
    onPath_.assign(objectCount, false);
    return true;
}

// The object ends at the smallest start above its own, or at the table for the last one. With
// starts {8, 10, 20} and the table at 30, the object at 10 gets bytes 10 to 20, and the one at 20
// gets 20 to 30.
BinaryReader::Cursor BinaryReader::cursorOf(UInt64 index) const {
    const UInt64 start = offsets_[index];
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), start);
    return Cursor{start, next == starts_.end() ? tableOffset_ : *next};
}

// The next count * unitSize bytes of the object, or nullptr when the object has not that many.
const UInt8* BinaryReader::take(Cursor& cursor, UInt64 count, size_t unitSize) {
    // Divides instead of multiplying so a huge count cannot overflow; unitSize is at least 1. With
    // 5 bytes left, count 3 and unitSize 2, 5/2 = 2 is below 3, giving nullptr.
    if (count > (cursor.end - cursor.at) / unitSize)
        return nullptr;
    const UInt8* taken = bytes_.data() + cursor.at;
    cursor.at += count * unitSize;
    return taken;
}

// The count in the marker's low four bits, or the integer object after it when they are 0xF.
std::optional<UInt64> BinaryReader::count(UInt64 index, Cursor& cursor, UInt8 marker) {
    // A low nibble below 0xF is the count itself: marker 0x53 is an ASCII string of 3 characters.
    if ((marker & 0x0F) != 0x0F)
        return marker & 0x0F;
    const UInt8* countMarker = take(cursor, 1, 1);
    // The count must be an integer marker 0x10 to 0x13, which are 1, 2, 4 or 8 bytes.
    if (countMarker == nullptr || (*countMarker & 0xF0) != 0x10 || (*countMarker & 0x0F) > 3) {
        failIn(index, "has no count: 0xF is not followed by an integer of 1 to 8 bytes");
        return std::nullopt;
    }
    const size_t size = size_t{1} << (*countMarker & 0x0F);
    const UInt8* digits = take(cursor, size, 1);
    if (digits == nullptr) {
        failIn(index, "is cut short by the next object or the offset table");
        return std::nullopt;
    }
    // Read as unsigned. A huge count is rejected later by take(), against the bytes the object
    // has.
    return bigEndian(digits, size);
}

Owned<CFTypeRef> BinaryReader::read() {
    if (!readTrailer())
        return Owned<CFTypeRef>();
    return readObject(topObject_, 0);
}

// Every call spends one place, including repeat visits to shared leaves, so a container referred
// to many times runs out the budget. A cached leaf comes back with an extra retain, so the cache
// and the caller each hold a reference.
Owned<CFTypeRef> BinaryReader::readObject(UInt64 index, int depth) {
    if (placesLeft_ == 0)
        return fail("shared containers expand to more values than the list has bytes");
    --placesLeft_;
    if (leaves_[index]) {
        CFRetain(leaves_[index].get());
        return Owned<CFTypeRef>(leaves_[index].get());
    }
    // Only readContainer sets this mark, so it fires when a reference leads back into a container
    // still being read.
    if (onPath_[index])
        return failIn(index, "contains itself");
    Cursor cursor = cursorOf(index);
    const UInt8 marker = *take(cursor, 1, 1); // an object's bytes are never empty: starts are distinct
    const UInt8 kind = marker >> 4;
    // 0xA is an array and 0xD a dict; every other kind is treated as a leaf.
    if (kind == 0xA || kind == 0xD)
        return readContainer(index, cursor, marker, depth);
    Owned<CFTypeRef> leaf = readLeaf(index, cursor, marker);
    // Only successful leaves are cached. The retain gives leaves_ a reference of its own alongside
    // the one returned.
    if (leaf) {
        CFRetain(leaf.get());
        leaves_[index].reset(leaf.get());
    }
    return leaf;
}

// The cursor is taken by value, so nothing read here moves the caller's position.
Owned<CFTypeRef> BinaryReader::readLeaf(UInt64 index, Cursor cursor, UInt8 marker) {
    const std::string cutShort = "is cut short by the next object or the offset table";
    const UInt8 kind = marker >> 4;
    const UInt8 low = marker & 0x0F;
    // 0x08 is false and 0x09 is true; the rest of kind 0 is refused at the end.
    if (marker == 0x08 || marker == 0x09)
        return Owned<CFTypeRef>(marker == 0x09 ? kCFBooleanTrue : kCFBooleanFalse);
    // The low nibble is the log2 of the byte count, so 0x13 is an 8-byte integer.
    if (kind == 0x1) {
        if (low > 4)
            return failIn(index,
                          "is an integer of " + std::to_string(1u << low) + " bytes (1, 2, 4, 8 or 16)");
        const size_t size = size_t{1} << low;
        const UInt8* digits = take(cursor, size, 1);
        if (digits == nullptr)
            return failIn(index, cutShort);
        // 1, 2 and 4 bytes are unsigned, 8 and 16 two's complement.
        const UInt64 bits = bigEndian(digits + (size == 16 ? 8 : 0), std::min<size_t>(size, 8));
        // The high 8 bytes must only extend the sign. High bytes of zero with low bytes of
        // 0x8000000000000000 would mean 2^63, which does not fit, and is refused.
        if (size == 16 && bigEndian(digits, 8) != (static_cast<SInt64>(bits) < 0 ? ~UInt64{0} : 0))
            return failIn(index, "is an integer outside the 64-bit range");
        const auto value = static_cast<SInt64>(bits);
        return Owned<CFTypeRef>(CFNumberCreate(nullptr, kCFNumberSInt64Type, &value));
    }
    // Kind 0x2 is a real. Marker 0x33 is a date: an 8-byte double, since its low nibble 3 gives 1
    // << 3 bytes, counting seconds from 2001 like CFAbsoluteTime.
    if (kind == 0x2 || marker == 0x33) {
        // 0x22 is a float and 0x23 a double.
        if (kind == 0x2 && low != 2 && low != 3)
            return failIn(index, "is a real of " + std::to_string(1u << low) + " bytes (4 or 8)");
        const size_t size = size_t{1} << low;
        const UInt8* digits = take(cursor, size, 1);
        if (digits == nullptr)
            return failIn(index, cutShort);
        const UInt64 bits = bigEndian(digits, size);
        // A 4-byte float is widened to double; both are stored as kCFNumberFloat64Type.
        const Float64 value =
            size == 4 ? std::bit_cast<Float32>(static_cast<UInt32>(bits)) : std::bit_cast<Float64>(bits);
        if (kind == 0x3)
            return Owned<CFTypeRef>(CFDateCreate(nullptr, value));
        return Owned<CFTypeRef>(CFNumberCreate(nullptr, kCFNumberFloat64Type, &value));
    }
    // The count is in bytes for data (0x4), in characters for ASCII (0x5), and in 2-byte UTF-16
    // units for 0x6.
    if (kind == 0x4 || kind == 0x5 || kind == 0x6) {
        const auto length = count(index, cursor, marker);
        // count() has already recorded the error.
        if (!length)
            return Owned<CFTypeRef>();
        const UInt8* content = take(cursor, *length, kind == 0x6 ? 2 : 1);
        if (content == nullptr)
            return failIn(index, cutShort);
        // take() succeeded, so the length is no more than the object's bytes and fits in size_t.
        const auto size = static_cast<size_t>(*length);
        if (kind == 0x4)
            return Owned<CFTypeRef>(CFDataCreate(nullptr, content, static_cast<CFIndex>(size)));
        if (kind == 0x5) {
            if (std::any_of(content, content + size, [](UInt8 byte) { return byte >= 0x80; }))
                return failIn(index, "is an ASCII string with a byte above 127");
            return Owned<CFTypeRef>(makeString(std::string(reinterpret_cast<const char*>(content), size)));
        }
        auto text = utf8FromUtf16BigEndian(content, size);
        if (!text)
            return failIn(index, "is a UTF-16 string with an unpaired surrogate");
        return Owned<CFTypeRef>(makeString(std::move(*text)));
    }
    // Room for "0xAB" and its terminator.
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", marker);
    // Covers 0x00 and the fill marker 0x0F, among others.
    if (kind == 0x0)
        return failIn(index, std::string("is a null or fill object (marker ") + hex + "), not a value");
    if (kind == 0x8)
        return failIn(index, "is a UID, which only keyed archives hold");
    if (kind == 0xC)
        return failIn(index, "is a set, which is not read");
    return failIn(index, std::string("has the unknown marker ") + hex);
}

// depth counts the containers above this one; the top container comes in at 0 and counts as level
// 1.
Owned<CFTypeRef> BinaryReader::readContainer(UInt64 index, Cursor cursor, UInt8 marker, int depth) {
    if (depth + 1 > kCFPropertyListMaxDepth)
        return fail("containers nested deeper than " + std::to_string(kCFPropertyListMaxDepth));
    const bool isDictionary = (marker >> 4) == 0xD;
    const auto entries = count(index, cursor, marker);
    if (!entries)
        return Owned<CFTypeRef>();
    // A dict holds its key references, then its value references.
    const UInt8* references = take(cursor, *entries, (isDictionary ? 2 : 1) * referenceSize_);
    if (references == nullptr)
        return failIn(index, "is cut short by the next object or the offset table");
    const auto size = static_cast<size_t>(*entries);
    // Each reference must name an existing object. The recursion carries depth + 1, which is how
    // the nesting limit is reached.
    const auto child = [&](size_t k) -> Owned<CFTypeRef> {
        const UInt64 reference = bigEndian(references + k * referenceSize_, referenceSize_);
        if (reference >= offsets_.size())
            return failIn(index, "refers to object " + std::to_string(reference) + " of only " +
                                     std::to_string(offsets_.size()));
        return readObject(reference, depth + 1);
    };
    // An early return on error leaves this mark set. No more is read after an error, because every
    // caller passes the empty result straight back up.
    onPath_[index] = true;
    Owned<CFTypeRef> container;
    if (isDictionary) {
        container.reset(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
        // Key k is reference k and its value is reference size + k: a dict of 2 entries holds
        // references k0, k1, v0, v1.
        for (size_t k = 0; k < size; ++k) {
            Owned<CFTypeRef> key = child(k);
            if (!key)
                return key;
            // Only string keys are accepted. The key is read before its value, so a bad key fails
            // before the value is touched.
            if (CFGetTypeID(key.get()) != kStringType)
                return failIn(index, "has a key that is not a string");
            Owned<CFTypeRef> value = child(size + k);
            if (!value)
                return value;
            as<Dictionary>(container.get())->set(as<String>(key.get()), value.get());
        }
    } else {
        // size is only a capacity hint; values are still appended one by one.
        container.reset(CFArrayCreateMutable(nullptr, static_cast<CFIndex>(size), nullptr));
        for (size_t k = 0; k < size; ++k) {
            Owned<CFTypeRef> value = child(k);
            if (!value)
                return value;
            CFArrayAppendValue(toRef<CFMutableArrayRef>(object(container.get())), value.get());
        }
    }
    onPath_[index] = false;
    return container;
}

// ---- writing ----

class Writer {
  public:
    // Recursively appends the XML for value to out. The first failure stores error and returns
    // false, and the caller then discards the partial out.
    bool write(CFTypeRef value, int depth);
    std::string out;
    std::string error;

  private:
    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }
    // One tab per level; the top value, at depth 0, is not indented.
    void indent(int depth) { out.append(static_cast<size_t>(depth), '\t'); }
    bool appendEscaped(const std::string& text);
    bool writeContainerStart(const char* name, bool empty, int depth);
};

// Works on UTF-8 bytes. Bytes of 0x80 and above are copied unchanged unless they start the
// encoding of U+FFFE or U+FFFF.
bool Writer::appendEscaped(const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<UInt8>(c);
        if (c == '&') {
            out += "&amp;";
        } else if (c == '<') {
            out += "&lt;";
        } else if (c == '>') {
            out += "&gt;";
        } else if (c == '\r') {
            out += "&#13;"; // a literal CR would come back as LF
        } else if (byte < 0x20 && c != '\t' && c != '\n') {
            return fail("a string holds the control character " + std::to_string(byte) +
                        ", which XML cannot carry");
        } else if (byte == 0xEF && text.compare(i, 2, "\xEF\xBF") == 0 && i + 2 < text.size() &&
                   (static_cast<UInt8>(text[i + 2]) & 0xFE) == 0xBE) {
            return fail("a string holds U+FFFE or U+FFFF, which XML cannot carry");
        } else {
            out += c;
        }
    }
    return true;
}

std::string formatReal(double value) {
    if (std::isnan(value))
        return "nan";
    if (std::isinf(value))
        return value > 0 ? "+infinity" : "-infinity";
    char buffer[32];
    // The shortest form of any double fits in 32 characters.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Each 3 bytes become 4 digits, and a final group of 1 or 2 bytes is padded with '='. One byte
// 0x4D gives bits 0x4D0000, digits 19 ('T') and 16 ('Q'), then two '=': "TQ==".
std::string encodeBase64(const std::vector<UInt8>& bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t count = std::min<size_t>(3, bytes.size() - i);
        UInt32 bits = UInt32{bytes[i]} << 16;
        if (count > 1)
            bits |= UInt32{bytes[i + 1]} << 8;
        if (count > 2)
            bits |= bytes[i + 2];
        for (size_t k = 0; k < 4; ++k)
            text += k <= count ? kBase64Alphabet[(bits >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

// Each line inside <data> holds at most 68 digits, which is 51 bytes.
constexpr size_t kBase64LineLength = 68;

// The same nesting limit both readers apply, so whatever is written can be read back. An empty
// container becomes a single self-closing tag, and the caller then writes no closing tag.
bool Writer::writeContainerStart(const char* name, bool empty, int depth) {
    if (depth + 1 > kCFPropertyListMaxDepth)
        return fail("containers nested deeper than " + std::to_string(kCFPropertyListMaxDepth));
    indent(depth);
    out.append("<").append(name).append(empty ? "/>\n" : ">\n");
    return true;
}

// Dispatches on the type ID. depth is both the nesting level and the indentation: the top value
// sits directly under <plist> at depth 0.
bool Writer::write(CFTypeRef value, int depth) {
    switch (CFGetTypeID(value)) {
    case kStringType:
        indent(depth);
        out += "<string>";
        if (!appendEscaped(as<String>(value)->utf8))
            return false;
        out += "</string>\n";
        return true;
    case kNumberType: {
        const Number& n = *as<Number>(value);
        indent(depth);
        // Integers are written in base 10 and reals in the shortest round-trip form, both of which
        // the XML reader parses back.
        out += n.isFloat ? "<real>" + formatReal(n.real) + "</real>\n"
                         : "<integer>" + std::to_string(n.integer) + "</integer>\n";
        return true;
    }
    case kBooleanType:
        indent(depth);
        out += as<BooleanValue>(value)->value ? "<true/>\n" : "<false/>\n";
        return true;
    case kDateType: {
        // formatDate drops any fraction of a second, so 0.75 is written as 2001-01-01T00:00:00Z.
        const auto text = formatDate(as<Date>(value)->absoluteTime);
        if (!text)
            return fail("a date lies outside the years 0000 to 9999, which XML cannot carry");
        indent(depth);
        out += "<date>" + *text + "</date>\n";
        return true;
    }
    case kDataType: {
        // The digit lines sit at the same indentation as the tags. Empty data gives <data>
        // directly followed by </data>, with no line between.
        const std::string text = encodeBase64(as<Data>(value)->bytes);
        indent(depth);
        out += "<data>\n";
        for (size_t i = 0; i < text.size(); i += kBase64LineLength) {
            indent(depth);
            // append with a count past the end takes only what remains, so the last line may be
            // shorter than 68.
            out.append(text, i, kBase64LineLength);
            out += '\n';
        }
        indent(depth);
        out += "</data>\n";
        return true;
    }
    case kArrayType: {
        const auto& values = as<Array>(value)->values;
        if (!writeContainerStart("array", values.empty(), depth))
            return false;
        if (values.empty())
            return true;
        for (CFTypeRef element : values)
            if (!write(element, depth + 1))
                return false;
        indent(depth);
        out += "</array>\n";
        return true;
    }
    case kDictionaryType: {
        const auto& entries = as<Dictionary>(value)->entries;
        if (!writeContainerStart("dict", entries.empty(), depth))
            return false;
        if (entries.empty())
            return true;
        // Keys and values are written at depth + 1 in the order entries holds them; a key that
        // cannot be escaped stops the write.
        for (const auto& [key, element] : entries) {
            indent(depth + 1);
            out += "<key>";
            if (!appendEscaped(key->utf8))
                return false;
            out += "</key>\n";
            if (!write(element, depth + 1))
                return false;
        }
        indent(depth);
        out += "</dict>\n";
        return true;
    }
    // Anything else, including a null list, is refused with a message naming its type ID.
    default:
        return fail(value == nullptr ? "no property list given"
                                     : "an object of type " + std::to_string(CFGetTypeID(value)) +
                                           " is not a property-list value");
    }
}

// Parses the whole buffer in one XML_Parse call. The Reader's own message wins over expat's,
// because aborting through fail() also makes XML_Parse report an error. Messages are taken before
// XML_ParserFree, since the line number needs the live parser. A result is returned only when
// there is no message.
Owned<CFTypeRef> readXml(const std::vector<UInt8>& bytes, std::string& message) {
    XML_Parser parser = XML_ParserCreate(nullptr);
    Reader reader(parser);
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    XML_SetEntityDeclHandler(parser, onEntityDeclaration);
    // CFPropertyListCreateWithData refuses data over INT_MAX bytes before calling this, so the
    // size fits in an int.
    const auto status = XML_Parse(parser, reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<int>(bytes.size()), XML_TRUE);
    message = reader.error();
    if (message.empty() && status != XML_STATUS_OK)
        message = std::string("malformed XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) + " (line " +
                  std::to_string(XML_GetCurrentLineNumber(parser)) + ")";
    XML_ParserFree(parser);
    return message.empty() ? std::move(reader.result()) : Owned<CFTypeRef>();
}

Owned<CFTypeRef> readBinary(const std::vector<UInt8>& bytes, std::string& message) {
    BinaryReader reader(bytes);
    Owned<CFTypeRef> result = reader.read();
    message = reader.error();
    return result;
}

// error may be null when the caller does not want the reason.
void report(CFErrorRef* error, CFIndex code, std::string message) {
    if (error != nullptr)
        *error = makeError(code, std::move(message));
}

} // namespace
} // namespace cf

using namespace cf;

// The allocator and option flags are not used. The output error is cleared first so a caller sees
// null on success. On success the caller receives the released reference, and format is set when
// given.
CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags,
                                               CFPropertyListFormat* format, CFErrorRef* error) {
    if (error != nullptr)
        *error = nullptr;
    const Data* d = as<Data>(data);
    // The INT_MAX limit is what lets readXml pass the size to expat as an int.
    if (d == nullptr || d->bytes.size() > static_cast<size_t>(INT_MAX)) {
        report(error, kCFPropertyListReadCorruptError, d == nullptr ? "no data given" : "data too large");
        return nullptr;
    }
    // Any data starting with "bplist" goes to the binary reader, whatever its version; everything
    // else, including data shorter than six bytes, is parsed as XML.
    const bool binary = d->bytes.size() >= kBinaryMagic.size() &&
                        std::equal(kBinaryMagic.begin(), kBinaryMagic.end(), d->bytes.begin());
    std::string message;
    Owned<CFTypeRef> result = binary ? readBinary(d->bytes, message) : readXml(d->bytes, message);
    if (!result) {
        report(error, kCFPropertyListReadCorruptError, std::move(message));
        return nullptr;
    }
    if (format != nullptr)
        *format = binary ? kCFPropertyListBinaryFormat_v1_0 : kCFPropertyListXMLFormat_v1_0;
    return result.release();
}

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags, CFErrorRef* error) {
    if (error != nullptr)
        *error = nullptr;
    // Only the XML format is written; a binary request fails before any output is built.
    if (format != kCFPropertyListXMLFormat_v1_0) {
        report(error, kCFPropertyListWriteStreamError, "only the XML format is written");
        return nullptr;
    }
    // The XML declaration, the doctype and the <plist> root come first; the value follows at depth
    // 0, then the closing tag.
    Writer writer;
    writer.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                 "<plist version=\"1.0\">\n";
    // On failure the partial output is discarded and only the writer's message is reported.
    if (!writer.write(propertyList, 0)) {
        report(error, kCFPropertyListWriteStreamError, std::move(writer.error));
        return nullptr;
    }
    writer.out += "</plist>\n";
    // The document is returned as a new data object holding the UTF-8 bytes of out.
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(writer.out.data()),
                        static_cast<CFIndex>(writer.out.size()));
}
