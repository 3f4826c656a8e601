// XML property lists: a reader on expat that builds CF objects as elements close, and a writer
// in Apple's layout.

#include "CFObject.h"

#include <expat.h>

#include <charconv>
#include <climits>
#include <cmath>
#include <optional>

namespace cf {
namespace {

// ---- values from element text ----

bool isXmlSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isXmlSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isXmlSpace(text.back()))
        text.remove_suffix(1);
    return text;
}

// from_chars takes a leading '-' but not '+'.
std::string_view withoutPlus(std::string_view text) {
    if (text.size() > 1 && text.front() == '+' && text[1] != '-')
        text.remove_prefix(1);
    return text;
}

template <typename T> std::optional<T> parseNumber(std::string_view text) {
    text = withoutPlus(trimmed(text));
    T value{};
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || status != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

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
    std::string digits;
    for (char c : text)
        if (!isXmlSpace(c))
            digits += c;
    if (digits.size() % 4 != 0)
        return std::nullopt;
    size_t padding = 0;
    while (padding < 2 && padding < digits.size() && digits[digits.size() - 1 - padding] == '=')
        ++padding;
    std::vector<UInt8> bytes;
    bytes.reserve(digits.size() / 4 * 3);
    UInt32 bits = 0;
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
    if (padding == 2) {
        bytes.push_back(static_cast<UInt8>(bits >> 4));
    } else if (padding == 1) {
        bytes.push_back(static_cast<UInt8>(bits >> 10));
        bytes.push_back(static_cast<UInt8>(bits >> 2));
    }
    return bytes;
}

// ---- reading ----

enum class Element { Plist, Dict, Array, Key, String, Integer, Real, True, False, Data };

std::optional<Element> elementNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Element> kNames[] = {
        {"plist", Element::Plist}, {"dict", Element::Dict},     {"array", Element::Array},
        {"key", Element::Key},     {"string", Element::String}, {"integer", Element::Integer},
        {"real", Element::Real},   {"true", Element::True},     {"false", Element::False},
        {"data", Element::Data},
    };
    for (const auto& [elementName, element] : kNames)
        if (elementName == name)
            return element;
    return std::nullopt;
}

bool holdsValues(Element e) {
    return e == Element::Plist || e == Element::Dict || e == Element::Array;
}

struct Frame {
    Element element;
    std::string name;
    Owned<CFTypeRef> container;    // the dict or array being filled
    Owned<CFStringRef> pendingKey; // in a dict: the key waiting for its value
    Owned<CFTypeRef> plistValue;   // in <plist>: its one value
    std::string text;              // of a leaf element
};

class Reader {
  public:
    explicit Reader(XML_Parser parser) : parser_(parser) {}

    void start(std::string_view name);
    void end();
    void text(std::string_view characters);
    void fail(const std::string& message) {
        if (!failed()) {
            error_ = message + " (line " + std::to_string(XML_GetCurrentLineNumber(parser_)) + ")";
            XML_StopParser(parser_, XML_FALSE);
        }
    }
    bool failed() const { return !error_.empty(); }
    const std::string& error() const { return error_; }
    Owned<CFTypeRef>& result() { return result_; }

  private:
    void attach(Owned<CFTypeRef> value);

    XML_Parser parser_;
    std::vector<Frame> stack_;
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
    if (stack_.empty()) {
        if (*element != Element::Plist)
            return fail("the root element is " + tag + ", not <plist>");
    } else {
        const Frame& parent = stack_.back();
        if (!holdsValues(parent.element))
            return fail(tag + " inside <" + parent.name + ">");
        if (*element == Element::Plist)
            return fail("<plist> inside <" + parent.name + ">");
        if (*element == Element::Key && parent.element != Element::Dict)
            return fail("<key> outside a <dict>");
        if (parent.element == Element::Plist && parent.plistValue)
            return fail("<plist> holds more than one value");
        if (parent.element == Element::Dict && *element == Element::Key && parent.pendingKey)
            return fail("<key> follows a <key> that has no value");
        if (parent.element == Element::Dict && *element != Element::Key && !parent.pendingKey)
            return fail(tag + " in a <dict> without a <key>");
    }
    Frame frame{*element, std::string(name), Owned<CFTypeRef>(), Owned<CFStringRef>(), Owned<CFTypeRef>(),
                {}};
    if (*element == Element::Dict || *element == Element::Array) {
        if (++containerDepth_ > kCFPropertyListMaxDepth)
            return fail("containers nested deeper than " + std::to_string(kCFPropertyListMaxDepth));
        if (*element == Element::Dict)
            frame.container.reset(CFDictionaryCreateMutable(nullptr, 0, nullptr, nullptr));
        else
            frame.container.reset(CFArrayCreateMutable(nullptr, 0, nullptr));
    }
    stack_.push_back(std::move(frame));
}

void Reader::text(std::string_view characters) {
    if (failed() || stack_.empty())
        return;
    Frame& top = stack_.back();
    if (!holdsValues(top.element)) {
        top.text += characters;
    } else if (!trimmed(characters).empty()) {
        fail("text outside a value in <" + top.name + ">");
    }
}

void Reader::end() {
    if (failed())
        return;
    Frame frame = std::move(stack_.back());
    stack_.pop_back();
    const std::string tag = "<" + frame.name + ">";
    Owned<CFTypeRef> value;
    switch (frame.element) {
    case Element::Plist:
        if (!frame.plistValue)
            return fail("<plist> holds no value");
        result_ = std::move(frame.plistValue);
        return;
    case Element::Dict:
        if (frame.pendingKey)
            return fail("<key> without a value at the end of a <dict>");
        [[fallthrough]];
    case Element::Array:
        --containerDepth_;
        value = std::move(frame.container);
        break;
    case Element::Key:
        stack_.back().pendingKey.reset(makeString(std::move(frame.text)));
        return;
    case Element::String:
        value.reset(makeString(std::move(frame.text)));
        break;
    case Element::Integer: {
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
        if (!trimmed(frame.text).empty())
            return fail(tag + " holds text");
        value.reset(frame.element == Element::True ? kCFBooleanTrue : kCFBooleanFalse);
        break;
    case Element::Data: {
        const auto bytes = decodeBase64(frame.text);
        if (!bytes)
            return fail("<data> is not valid base64");
        value.reset(CFDataCreate(nullptr, bytes->data(), static_cast<CFIndex>(bytes->size())));
        break;
    }
    }
    attach(std::move(value));
}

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

void XMLCALL onStart(void* reader, const XML_Char* name, const XML_Char**) {
    static_cast<Reader*>(reader)->start(name);
}
void XMLCALL onEnd(void* reader, const XML_Char*) {
    static_cast<Reader*>(reader)->end();
}
void XMLCALL onText(void* reader, const XML_Char* characters, int length) {
    static_cast<Reader*>(reader)->text(std::string_view(characters, static_cast<size_t>(length)));
}
// Entity declarations are refused outright: a property list has no use for them, and they are
// the way to make a small document expand without bound.
void XMLCALL onEntityDeclaration(void* reader, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                 const XML_Char*, const XML_Char*, const XML_Char*) {
    static_cast<Reader*>(reader)->fail("entity declarations are not accepted");
}

// ---- writing ----

class Writer {
  public:
    bool write(CFTypeRef value, int depth);
    std::string out;
    std::string error;

  private:
    bool fail(std::string message) {
        error = std::move(message);
        return false;
    }
    void indent(int depth) { out.append(static_cast<size_t>(depth), '\t'); }
    bool appendEscaped(const std::string& text);
    bool writeContainerStart(const char* name, bool empty, int depth);
};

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
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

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

constexpr size_t kBase64LineLength = 68;

bool Writer::writeContainerStart(const char* name, bool empty, int depth) {
    if (depth + 1 > kCFPropertyListMaxDepth)
        return fail("containers nested deeper than " + std::to_string(kCFPropertyListMaxDepth));
    indent(depth);
    out.append("<").append(name).append(empty ? "/>\n" : ">\n");
    return true;
}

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
        out += n.isFloat ? "<real>" + formatReal(n.real) + "</real>\n"
                         : "<integer>" + std::to_string(n.integer) + "</integer>\n";
        return true;
    }
    case kBooleanType:
        indent(depth);
        out += as<BooleanValue>(value)->value ? "<true/>\n" : "<false/>\n";
        return true;
    case kDataType: {
        const std::string text = encodeBase64(as<Data>(value)->bytes);
        indent(depth);
        out += "<data>\n";
        for (size_t i = 0; i < text.size(); i += kBase64LineLength) {
            indent(depth);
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
    default:
        return fail(value == nullptr ? "no property list given"
                                     : "an object of type " + std::to_string(CFGetTypeID(value)) +
                                           " is not a property-list value");
    }
}

void report(CFErrorRef* error, CFIndex code, std::string message) {
    if (error != nullptr)
        *error = makeError(code, std::move(message));
}

} // namespace
} // namespace cf

using namespace cf;

CFPropertyListRef CFPropertyListCreateWithData(CFAllocatorRef, CFDataRef data, CFOptionFlags,
                                               CFPropertyListFormat* format, CFErrorRef* error) {
    if (error != nullptr)
        *error = nullptr;
    const Data* d = as<Data>(data);
    if (d == nullptr || d->bytes.size() > static_cast<size_t>(INT_MAX)) {
        report(error, kCFPropertyListReadCorruptError, d == nullptr ? "no data given" : "data too large");
        return nullptr;
    }
    XML_Parser parser = XML_ParserCreate(nullptr);
    Reader reader(parser);
    XML_SetUserData(parser, &reader);
    XML_SetElementHandler(parser, onStart, onEnd);
    XML_SetCharacterDataHandler(parser, onText);
    XML_SetEntityDeclHandler(parser, onEntityDeclaration);
    const auto status = XML_Parse(parser, reinterpret_cast<const char*>(d->bytes.data()),
                                  static_cast<int>(d->bytes.size()), XML_TRUE);
    std::string message = reader.error();
    if (message.empty() && status != XML_STATUS_OK)
        message = std::string("malformed XML: ") + XML_ErrorString(XML_GetErrorCode(parser)) + " (line " +
                  std::to_string(XML_GetCurrentLineNumber(parser)) + ")";
    XML_ParserFree(parser);
    if (!message.empty()) {
        report(error, kCFPropertyListReadCorruptError, std::move(message));
        return nullptr;
    }
    if (format != nullptr)
        *format = kCFPropertyListXMLFormat_v1_0;
    return reader.result().release();
}

CFDataRef CFPropertyListCreateData(CFAllocatorRef, CFPropertyListRef propertyList,
                                   CFPropertyListFormat format, CFOptionFlags, CFErrorRef* error) {
    if (error != nullptr)
        *error = nullptr;
    if (format != kCFPropertyListXMLFormat_v1_0) {
        report(error, kCFPropertyListWriteStreamError, "only the XML format is written");
        return nullptr;
    }
    Writer writer;
    writer.out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                 "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
                 "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                 "<plist version=\"1.0\">\n";
    if (!writer.write(propertyList, 0)) {
        report(error, kCFPropertyListWriteStreamError, std::move(writer.error));
        return nullptr;
    }
    writer.out += "</plist>\n";
    return CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(writer.out.data()),
                        static_cast<CFIndex>(writer.out.size()));
}
