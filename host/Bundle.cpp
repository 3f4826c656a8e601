/*
 * Opens an audio unit bundle from a folder path, reads the first entry of its Info.plist
 * AudioComponents array, resolves that entry's factory function in the executable, registers the
 * component and then finds it again through the registry. The entry must be read first, since it
 * names the factory. Registration must follow a successful factory lookup. Each missing or
 * ill-typed value throws InputError naming the bundle and the key.
 */
#include "Bundle.h"

namespace {

// A required text of an AudioComponents entry.
std::string entryText(CFDictionaryRef entry, const char* key, const std::string& bundlePath) {
    const CFTypeRef value = valueAt(entry, key);
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID() || textOf(value).empty()) {
        throw InputError("bundle " + bundlePath + ": its AudioComponents entry has no " + key + " text");
    }
    return textOf(value);
}

// Takes a required text and accepts it only when parseFourChar turns it into a code. The error
// quotes the text as found.
OSType entryCode(CFDictionaryRef entry, const char* key, const std::string& bundlePath) {
    const std::string text = entryText(entry, key, bundlePath);
    OSType code = 0;
    if (!parseFourChar(text, code)) {
        throw InputError("bundle " + bundlePath + ": its AudioComponents " + key + " \"" + text +
                         "\" is not a four-character code");
    }
    return code;
}

// Only element 0 of the array is used. The keys are checked in the order type, subtype,
// manufacturer, name, factoryFunction and then version, so only the first bad key is reported.
ComponentEntry readComponentEntry(CFBundleRef bundle, const std::string& bundlePath) {
    const CFTypeRef components = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("AudioComponents"));
    if (components == nullptr || CFGetTypeID(components) != CFArrayGetTypeID() ||
        CFArrayGetCount(static_cast<CFArrayRef>(components)) == 0) {
        throw InputError("bundle " + bundlePath + ": its Info.plist has no AudioComponents entry");
    }
    const CFTypeRef first = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(components), 0);
    if (CFGetTypeID(first) != CFDictionaryGetTypeID()) {
        throw InputError("bundle " + bundlePath + ": its AudioComponents entry is not a dictionary");
    }
    const auto entry = static_cast<CFDictionaryRef>(first);
    ComponentEntry result;
    result.description.componentType = entryCode(entry, "type", bundlePath);
    result.description.componentSubType = entryCode(entry, "subtype", bundlePath);
    result.description.componentManufacturer = entryCode(entry, "manufacturer", bundlePath);
    result.name = entryText(entry, "name", bundlePath);
    result.factoryFunction = entryText(entry, "factoryFunction", bundlePath);
    const CFTypeRef version = valueAt(entry, "version");
    SInt64 number = -1;
    // The version must be a CFNumber read as a signed 64-bit value in 0 to 0xFFFFFFFF, so it fits
    // the UInt32 field. For example, 65536 is accepted, while -1 and 4294967296 throw.
    if (version == nullptr || CFGetTypeID(version) != CFNumberGetTypeID() ||
        !CFNumberGetValue(static_cast<CFNumberRef>(version), kCFNumberSInt64Type, &number) || number < 0 ||
        number > 0xFFFFFFFF) {
        throw InputError("bundle " + bundlePath + ": its AudioComponents entry has no integer version");
    }
    result.version = static_cast<UInt32>(number);
    return result;
}

} // namespace

LoadedBundle loadBundle(const std::string& path) {
    const CFOwned<CFStringRef> pathString = makeCFString(path);
    const CFOwned<CFURLRef> url(
        CFURLCreateWithFileSystemPath(nullptr, pathString.get(), kCFURLPOSIXPathStyle, true));
    // A path that yields no URL leaves the bundle null too, so both failures end in the one error
    // below.
    const CFOwned<CFBundleRef> bundle(url ? CFBundleCreate(nullptr, url.get()) : nullptr);
    if (!bundle) {
        throw InputError("cannot open bundle " + path + ": no folder with a readable Contents/Info.plist");
    }
    LoadedBundle loaded;
    loaded.path = path;
    loaded.identifier = textOf(CFBundleGetIdentifier(bundle.get()));
    loaded.entry = readComponentEntry(bundle.get(), path);

    const CFOwned<CFStringRef> factoryName = makeCFString(loaded.entry.factoryFunction);
    const auto factory = reinterpret_cast<AudioComponentFactoryFunction>(
        CFBundleGetFunctionPointerForName(bundle.get(), factoryName.get()));
    if (factory == nullptr) {
        throw InputError("cannot open bundle " + path +
                         ": its executable cannot be loaded or does not export " +
                         loaded.entry.factoryFunction);
    }
    const std::string& factoryFunction = loaded.entry.factoryFunction;
    const std::string suffix = "Factory";
    // A factory named "XyzFactory" gives a lookup of "XyzEntry". A name that is just "Factory", or
    // that lacks the suffix, skips the lookup. A symbol that is not found leaves legacyEntry as
    // whatever lookup returned, with no error.
    if (factoryFunction.size() > suffix.size() && factoryFunction.ends_with(suffix)) {
        const CFOwned<CFStringRef> entryName =
            makeCFString(factoryFunction.substr(0, factoryFunction.size() - suffix.size()) + "Entry");
        loaded.legacyEntry = reinterpret_cast<ComponentRoutineProcPtr>(
            CFBundleGetFunctionPointerForName(bundle.get(), entryName.get()));
    }

    const CFOwned<CFStringRef> name = makeCFString(loaded.entry.name);
    // The result of registration is not checked here. A failure shows up only when the lookup
    // below finds nothing.
    AudioComponentRegister(&loaded.entry.description, name.get(), loaded.entry.version, factory);
    // Found again through the registry, as a host finds any installed component.
    loaded.component = AudioComponentFindNext(nullptr, &loaded.entry.description);
    if (loaded.component == nullptr) {
        throw InputError("cannot open bundle " + path + ": its component could not be registered");
    }
    return loaded;
}
