/*
 * Opens the component bundle at QV_BUNDLE_PATH as a host would. It reads the first AudioComponents
 * entry of the bundle's Info.plist, dlopens the executable, finds the factory and the legacy entry
 * symbol, and registers the factory as an audio component. load fills a BundleUnderTest step by
 * step and stops at the first failure, setting error and leaving the later fields at their
 * defaults. quorvaltimenBundle runs it once and caches the result, failure included. text and
 * valueAt read plist values for load and for the tests.
 */
#include "LoadedBundle.h"

#include <dlfcn.h>

namespace {

// A code must have exactly four characters, otherwise it becomes 0: "aufx" converts, while "abc"
// or a missing key gives 0.
FourCharCode codeAt(CFDictionaryRef dictionary, const char* key) {
    const std::string code = text(valueAt(dictionary, key));
    return code.size() == 4 ? FourCharCodeFromChars(code.c_str()) : 0;
}

void load(BundleUnderTest& loaded) {
    loaded.path = QV_BUNDLE_PATH;
    CFStringRef path = CFStringCreateWithCString(nullptr, loaded.path.c_str(), kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
    loaded.bundle = CFBundleCreate(nullptr, url);
    CFRelease(url);
    CFRelease(path);
    if (loaded.bundle == nullptr) {
        loaded.error = "no readable bundle at " + loaded.path;
        return;
    }
    const auto components = static_cast<CFArrayRef>(
        CFBundleGetValueForInfoDictionaryKey(loaded.bundle, CFSTR("AudioComponents")));
    // Values in Info.plist are untyped, so the entry is checked to be a non-empty array before it
    // is indexed.
    if (components == nullptr || CFGetTypeID(components) != CFArrayGetTypeID() ||
        CFArrayGetCount(components) < 1) {
        loaded.error = "Info.plist has no AudioComponents entry";
        return;
    }
    // Only the first registration is used. The dictionary belongs to the bundle and is not
    // retained here.
    loaded.registration = static_cast<CFDictionaryRef>(CFArrayGetValueAtIndex(components, 0));
    // The last two fields, flags and flags mask, are left at 0.
    loaded.description = {codeAt(loaded.registration, "type"), codeAt(loaded.registration, "subtype"),
                          codeAt(loaded.registration, "manufacturer"), 0, 0};
    // If there is no version key, version keeps its default of 0.
    if (const auto version = static_cast<CFNumberRef>(valueAt(loaded.registration, "version"));
        version != nullptr) {
        CFNumberGetValue(version, kCFNumberSInt32Type, &loaded.version);
    }
    loaded.factoryName = text(valueAt(loaded.registration, "factoryFunction"));

    loaded.executablePath = loaded.path + "/Contents/MacOS/" +
                            text(CFBundleGetValueForInfoDictionaryKey(loaded.bundle, kCFBundleExecutableKey));
    // RTLD_NOW resolves every symbol at load, so an unresolved one fails here. RTLD_LOCAL keeps
    // the symbols out of the global namespace, so they are reached only through this handle.
    loaded.handle = dlopen(loaded.executablePath.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (loaded.handle == nullptr) {
        loaded.error = std::string("dlopen: ") + dlerror();
        return;
    }
    loaded.factory =
        reinterpret_cast<AudioComponentFactoryFunction>(dlsym(loaded.handle, loaded.factoryName.c_str()));
    // The factory's symbol name comes from the plist, while the legacy entry's name is fixed.
    loaded.entry = reinterpret_cast<ComponentRoutineProcPtr>(dlsym(loaded.handle, "Quorvaltimen_Entry"));
    if (loaded.factory == nullptr || loaded.entry == nullptr) {
        loaded.error = "the executable lacks its factory or its entry";
        return;
    }
    // The name is passed as the plist value, without a check that it is a string.
    loaded.component = AudioComponentRegister(&loaded.description,
                                              static_cast<CFStringRef>(valueAt(loaded.registration, "name")),
                                              loaded.version, loaded.factory);
}

} // namespace

const BundleUnderTest& quorvaltimenBundle() {
    // A function-local static is initialised once, and thread-safely, so every caller shares one
    // load, and one failure reason if it failed.
    static const BundleUnderTest loaded = [] {
        BundleUnderTest bundle;
        load(bundle);
        return bundle;
    }();
    return loaded;
}

std::string text(CFTypeRef string) {
    if (string == nullptr || CFGetTypeID(string) != CFStringGetTypeID()) {
        return "";
    }
    const char* bytes = CFStringGetCStringPtr(static_cast<CFStringRef>(string), kCFStringEncodingUTF8);
    return bytes != nullptr ? bytes : "";
}

CFTypeRef valueAt(CFDictionaryRef dictionary, const char* key) {
    // A temporary key string is created for the lookup and released after it. The value returned
    // is not retained, so it stays valid only as long as the dictionary does.
    CFStringRef keyString = CFStringCreateWithCString(nullptr, key, kCFStringEncodingUTF8);
    const void* value = CFDictionaryGetValue(dictionary, keyString);
    CFRelease(keyString);
    return value;
}
