#pragma once

// The built Quorvaltimen.component opened as a host opens it: the bundle and its component
// registration read through the property-list services, the executable loaded on its own
// (RTLD_LOCAL), and the factory it names registered as an audio component.

#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include <string>

struct BundleUnderTest {
    std::string path;           // the .component folder
    std::string executablePath; // Contents/MacOS/<CFBundleExecutable>
    CFBundleRef bundle = nullptr;
    CFDictionaryRef registration = nullptr; // the first entry of AudioComponents
    AudioComponentDescription description{};
    UInt32 version = 0;
    std::string factoryName;
    void* handle = nullptr; // from dlopen
    AudioComponentFactoryFunction factory = nullptr;
    ComponentRoutineProcPtr entry = nullptr;
    AudioComponent component = nullptr; // the factory, registered
    std::string error;                  // why loading stopped, when it did
};

// Loaded once for the process and never unloaded (bundle code stays, as on the Mac).
const BundleUnderTest& quorvaltimenBundle();

// Text of a CFString, "" for anything else.
std::string text(CFTypeRef string);
// The value at key of a dictionary.
CFTypeRef valueAt(CFDictionaryRef dictionary, const char* key);
