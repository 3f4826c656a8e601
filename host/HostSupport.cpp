#include "HostSupport.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

std::string textOf(CFTypeRef string) {
    if (string == nullptr || CFGetTypeID(string) != CFStringGetTypeID()) {
        return {};
    }
    const char* text = CFStringGetCStringPtr(static_cast<CFStringRef>(string), kCFStringEncodingUTF8);
    return text != nullptr ? text : "";
}

CFOwned<CFStringRef> makeCFString(const std::string& text) {
    return CFOwned<CFStringRef>(CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8));
}

std::string fourCharText(OSType code) {
    std::string text;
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
    code = FourCharCodeFromChars(text.data());
    return true;
}

std::string versionText(UInt32 version) {
    return std::to_string(version >> 16) + "." + std::to_string((version >> 8) & 0xFF) + "." +
           std::to_string(version & 0xFF);
}

std::string readWholeFile(const std::string& path, const char* what) {
    std::error_code failure;
    if (std::filesystem::is_directory(path, failure)) {
        throw InputError(std::string("cannot read ") + what + " " + path + ": it is a folder");
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        throw InputError(std::string("cannot read ") + what + " " + path + ": " + std::strerror(errno));
    }
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad()) {
        throw InputError(std::string("cannot read ") + what + " " + path);
    }
    return content;
}
