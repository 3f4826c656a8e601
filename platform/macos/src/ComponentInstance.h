#pragma once

// An open instance, reached either through a plug-in interface (Audio Component road) or
// through a legacy entry function (Component Manager road).

#include <AudioUnit/AudioUnit.h>
#include <CoreServices/CoreServices.h>

struct ComponentInstanceRecord {
    AudioComponentPlugInInterface* plugIn = nullptr; // from the component's factory
    AudioComponent component = nullptr;
    ComponentRoutineProcPtr entry = nullptr; // set for a Component Manager instance
    Handle storage = nullptr;                // what the entry registered as its storage
};
