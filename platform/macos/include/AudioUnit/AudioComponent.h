#pragma once

// Audio components: a registry of plug-in factories, and instances made from them.
//
// A component's factory returns an AudioComponentPlugInInterface; the host side then calls Open
// with the new instance, finds every method through Lookup by its selector, and passes the
// interface pointer as the first (self) argument of Open, Close and every method.

#include <CoreFoundation/CFString.h>

struct AudioComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    UInt32 componentFlags;
    UInt32 componentFlagsMask;
};

typedef struct OpaqueAudioComponent* AudioComponent;
// One record type for instances opened either way: through an audio component, or through a
// Component Manager entry (CoreServices). AudioUnit is the same type.
typedef struct ComponentInstanceRecord* AudioComponentInstance;

typedef OSStatus (*AudioComponentMethod)(void* self, ...);

struct AudioComponentPlugInInterface {
    OSStatus (*Open)(void* self, AudioComponentInstance instance);
    OSStatus (*Close)(void* self);
    AudioComponentMethod (*Lookup)(SInt16 selector); // NULL for a selector the plug-in does not serve
    void* reserved;
};

typedef AudioComponentPlugInInterface* (*AudioComponentFactoryFunction)(
    const AudioComponentDescription* desc);

extern "C" {

// Adds a component for the rest of the process; the description's flags are matched by FindNext.
AudioComponent AudioComponentRegister(const AudioComponentDescription* desc, CFStringRef name, UInt32 version,
                                      AudioComponentFactoryFunction factory);
// The next registered component after `component` (NULL: from the first) that matches: a zero
// type, subtype or manufacturer in desc matches anything, and the flags must agree on
// desc->componentFlagsMask. NULL when none is left.
AudioComponent AudioComponentFindNext(AudioComponent component, const AudioComponentDescription* desc);
OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* outDesc);
OSStatus AudioComponentCopyName(AudioComponent component, CFStringRef* outName);
OSStatus AudioComponentGetVersion(AudioComponent component, UInt32* outVersion);

// Calls the factory, then Open. A factory returning NULL gives memFullErr; when Open fails its
// result is returned and Close is called so the plug-in can free what its factory allocated.
OSStatus AudioComponentInstanceNew(AudioComponent component, AudioComponentInstance* outInstance);
// Calls Close (or, for a Component Manager instance, its close selector) and frees the instance.
OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance);
// NULL for an instance opened through a Component Manager entry.
AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance instance);
}
