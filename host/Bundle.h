#pragma once

// A component bundle as a host opens it, and what its Info.plist registers.

#include "HostSupport.h"

#include <AudioToolbox/AudioToolbox.h>
#include <CoreServices/CoreServices.h>

#include <string>

// One entry of the Info.plist's AudioComponents array.
struct ComponentEntry {
    AudioComponentDescription description{};
    std::string name;
    std::string factoryFunction;
    UInt32 version = 0;
};

// A component bundle opened the way a host finds one: Info.plist read, the factory it names
// resolved in the bundle's executable and registered with the component registry.
struct LoadedBundle {
    std::string path;
    std::string identifier;
    ComponentEntry entry; // the first AudioComponents entry
    AudioComponent component = nullptr;
    // The legacy Component Manager entry exported beside the factory ("X_Factory" beside
    // "X_Entry"), or null when the bundle has none.
    ComponentRoutineProcPtr legacyEntry = nullptr;
};

// InputError when the folder is not a readable component bundle.
LoadedBundle loadBundle(const std::string& path);
