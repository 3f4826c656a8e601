// File URLs and bundles. Every bundle created is kept in a process-wide list for lookup by
// identifier and path.

#include "CFObject.h"

#include <dlfcn.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace cf {
namespace {

// A loaded bundle holds its canonical folder path and its parsed Info.plist dictionary, which it
// owns and releases in its destructor. It also holds the executable handle, opened on first symbol
// lookup and guarded by loadMutex.
struct Bundle final : Object {
    static constexpr CFTypeID kTypeID = kBundleType;
    Bundle(std::string folder, CFDictionaryRef infoDictionary)
        : Object(kTypeID, false), path(std::move(folder)), info(infoDictionary) {}
    ~Bundle() override { CFRelease(info); }

    const std::string path;
    const CFDictionaryRef info;
    std::mutex loadMutex;
    void* executable = nullptr; // dlopen handle, once loaded; never closed
};

struct BundleList {
    std::mutex mutex;
    std::vector<Bundle*> bundles; // each holds one reference for the list
};

BundleList& bundleList() {
    static auto* list = new BundleList(); // never freed, like the bundles it holds
    return *list;
}

// A null or non-string argument gives an empty string, which callers treat as absent.
std::string text(CFStringRef string) {
    const String* s = as<String>(string);
    return s == nullptr ? std::string() : s->utf8;
}

std::optional<std::string> readFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string content((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // bad() separates a real read failure from reaching end of file, which only sets eof and fail.
    if (file.bad())
        return std::nullopt;
    return content;
}

CFURLRef makeURL(std::string path, bool isDirectory) {
    return toRef<CFURLRef>(new URL(std::move(path), isDirectory));
}

} // namespace
} // namespace cf

using namespace cf;

const CFStringRef kCFBundleIdentifierKey = CFSTR("CFBundleIdentifier");
const CFStringRef kCFBundleExecutableKey = CFSTR("CFBundleExecutable");

CFTypeID CFURLGetTypeID(void) {
    return kURLType;
}

// Trailing slashes are trimmed, but a lone "/" is kept, so "/a/b//" becomes "/a/b". Only POSIX
// style is accepted, and an empty path yields null.
CFURLRef CFURLCreateWithFileSystemPath(CFAllocatorRef, CFStringRef filePath, CFURLPathStyle pathStyle,
                                       Boolean isDirectory) {
    std::string path = text(filePath);
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    if (pathStyle != kCFURLPOSIXPathStyle || path.empty())
        return nullptr;
    return makeURL(std::move(path), isDirectory);
}

CFStringRef CFURLCopyFileSystemPath(CFURLRef url, CFURLPathStyle pathStyle) {
    const URL* u = as<URL>(url);
    return u == nullptr || pathStyle != kCFURLPOSIXPathStyle ? nullptr : makeString(u->path);
}

// The buffer must hold the path plus its terminating zero, so "/tmp" needs maxBufLen of at least
// 5. The resolve-against-base flag is ignored.
Boolean CFURLGetFileSystemRepresentation(CFURLRef url, Boolean, UInt8* buffer, CFIndex maxBufLen) {
    const URL* u = as<URL>(url);
    if (u == nullptr || buffer == nullptr || maxBufLen <= 0 ||
        u->path.size() + 1 > static_cast<size_t>(maxBufLen))
        return false;
    std::copy(u->path.begin(), u->path.end(), buffer);
    buffer[u->path.size()] = 0;
    return true;
}

CFTypeID CFBundleGetTypeID(void) {
    return kBundleType;
}

CFBundleRef CFBundleCreate(CFAllocatorRef, CFURLRef bundleURL) {
    const URL* url = as<URL>(bundleURL);
    std::error_code failure;
    if (url == nullptr || !fs::is_directory(url->path, failure))
        return nullptr;
    // Canonicalizing lets spellings such as "/x/B.bundle" and "/x/./B.bundle" resolve to one
    // shared Bundle.
    const std::string folder = fs::weakly_canonical(url->path, failure).string();
    if (failure)
        return nullptr;

    BundleList& list = bundleList();
    // The lock is held through reading and parsing Info.plist, so two threads creating the same
    // folder can't both add it.
    std::lock_guard lock(list.mutex);
    for (Bundle* bundle : list.bundles)
        if (bundle->path == folder) {
            // The caller gets its own reference to the shared bundle, following the create rule.
            CFRetain(ref(bundle));
            return toRef<CFBundleRef>(bundle);
        }

    const auto content = readFile(folder + "/Contents/Info.plist");
    if (!content)
        return nullptr;
    Owned<CFDataRef> data(CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(content->data()),
                                       static_cast<CFIndex>(content->size())));
    Owned<CFPropertyListRef> info(CFPropertyListCreateWithData(nullptr, data.get(), 0, nullptr, nullptr));
    // A missing or non-dictionary plist yields null. On that path Owned releases both the data and
    // the parsed value.
    if (CFGetTypeID(info.get()) != kDictionaryType)
        return nullptr;
    // release() hands the dictionary's reference to the Bundle, whose destructor drops it.
    auto* bundle = new Bundle(folder, static_cast<CFDictionaryRef>(info.release()));
    list.bundles.push_back(bundle);
    // The object starts at count 1 for the caller, so this raises it to 2, with the extra
    // reference held by the list.
    CFRetain(ref(bundle)); // the list's reference
    return toRef<CFBundleRef>(bundle);
}

// Returns the first registered match without retaining it. For a bundle whose plist lacks the key,
// CFEqual(null, bundleID) is false because bundleID is non-null here.
CFBundleRef CFBundleGetBundleWithIdentifier(CFStringRef bundleID) {
    if (bundleID == nullptr)
        return nullptr;
    BundleList& list = bundleList();
    std::lock_guard lock(list.mutex);
    for (Bundle* bundle : list.bundles)
        if (CFEqual(CFDictionaryGetValue(bundle->info, kCFBundleIdentifierKey), bundleID))
            return toRef<CFBundleRef>(bundle);
    return nullptr;
}

CFDictionaryRef CFBundleGetInfoDictionary(CFBundleRef bundle) {
    const Bundle* b = as<Bundle>(bundle);
    return b == nullptr ? nullptr : b->info;
}

CFTypeRef CFBundleGetValueForInfoDictionaryKey(CFBundleRef bundle, CFStringRef key) {
    return CFDictionaryGetValue(CFBundleGetInfoDictionary(bundle), key);
}

CFStringRef CFBundleGetIdentifier(CFBundleRef bundle) {
    CFTypeRef identifier = CFBundleGetValueForInfoDictionaryKey(bundle, kCFBundleIdentifierKey);
    // An identifier stored as anything other than a string is reported as null.
    return CFGetTypeID(identifier) == kStringType ? static_cast<CFStringRef>(identifier) : nullptr;
}

CFURLRef CFBundleCopyBundleURL(CFBundleRef bundle) {
    const Bundle* b = as<Bundle>(bundle);
    return b == nullptr ? nullptr : makeURL(b->path, true);
}

// Builds the path as <bundle>/Contents/Resources/[sub/]name[.type]. For example, name "icon", type
// "png" and sub "img" give <bundle>/Contents/Resources/img/icon.png.
CFURLRef CFBundleCopyResourceURL(CFBundleRef bundle, CFStringRef resourceName, CFStringRef resourceType,
                                 CFStringRef subDirName) {
    const Bundle* b = as<Bundle>(bundle);
    const std::string name = text(resourceName);
    if (b == nullptr || name.empty())
        return nullptr;
    std::string path = b->path + "/Contents/Resources/";
    if (!text(subDirName).empty())
        path += text(subDirName) + "/";
    path += name;
    if (!text(resourceType).empty()) {
        // Appended piece by piece: g++ 12 at -O3 sees a false overlap (-Wrestrict) in "." + text.
        path += '.';
        path += text(resourceType);
    }
    std::error_code failure;
    if (!fs::exists(path, failure))
        return nullptr;
    // isDirectory comes from the filesystem, and an error while checking counts as not a
    // directory.
    return makeURL(path, fs::is_directory(path, failure));
}

void* CFBundleGetFunctionPointerForName(CFBundleRef bundle, CFStringRef functionName) {
    Bundle* b = as<Bundle>(bundle);
    const std::string symbol = text(functionName);
    if (b == nullptr || symbol.empty())
        return nullptr;
    // The executable is opened at most once per bundle under loadMutex. A failed dlopen leaves the
    // handle null, so a later call tries again. RTLD_LOCAL keeps its symbols out of global lookup,
    // so they are reached only through dlsym on this handle.
    std::lock_guard lock(b->loadMutex);
    if (b->executable == nullptr) {
        CFTypeRef executableName = CFDictionaryGetValue(b->info, kCFBundleExecutableKey);
        if (CFGetTypeID(executableName) != kStringType)
            return nullptr;
        const std::string path =
            b->path + "/Contents/MacOS/" + text(static_cast<CFStringRef>(executableName));
        b->executable = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (b->executable == nullptr)
            return nullptr;
    }
    return dlsym(b->executable, symbol.c_str());
}
