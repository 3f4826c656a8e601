// The two roads into the unit: the methods the factory road's Lookup hands out, and the legacy
// Component Manager entry.

#include "IPlugAU.h"

#include <algorithm>
#include <exception>
#include <iterator>

namespace iplug {

namespace {

// The methods of the factory road: `self` is the instance block.
template <typename Serve> OSStatus enter(void* self, Serve serve) {
    // FromInstanceBlock finds the plug-in at its fixed offset in the block the host passes. Enter
    // counts the call so a dispose waits it out; once a dispose has begun, it answers
    // badComponentInstance without running serve.
    IPlugAU* plug = IPlugAU::FromInstanceBlock(self);
    return plug->Enter([&] { return serve(*plug); });
}

// Each factory-road method passes its arguments unchanged through enter. The host calls it through
// the pointer AUMethodLookup returns, using its selector's argument list, so each signature must
// keep that list exactly.
OSStatus auInitialize(void* self) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoInitialize(); });
}
OSStatus auUninitialize(void* self) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoUninitialize(); });
}
OSStatus auGetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           UInt32* outDataSize, Boolean* outWritable) {
    return enter(self, [&](IPlugAU& plug) {
        return plug.DoGetPropertyInfo(id, scope, element, outDataSize, outWritable);
    });
}
OSStatus auGetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       void* outData, UInt32* ioDataSize) {
    return enter(self,
                 [&](IPlugAU& plug) { return plug.DoGetProperty(id, scope, element, outData, ioDataSize); });
}
OSStatus auSetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       const void* inData, UInt32 inDataSize) {
    return enter(self,
                 [&](IPlugAU& plug) { return plug.DoSetProperty(id, scope, element, inData, inDataSize); });
}
OSStatus auGetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                        AudioUnitParameterValue* outValue) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoGetParameter(id, scope, element, outValue); });
}
// The buffer offset is not passed on: DoSetParameter takes only the value, whatever offset the
// host gives.
OSStatus auSetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                        AudioUnitParameterValue value, UInt32 /*bufferOffset*/) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoSetParameter(id, scope, element, value); });
}
OSStatus auReset(void* self, AudioUnitScope scope, AudioUnitElement element) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoReset(scope, element); });
}
OSStatus auAddPropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                               void* userData) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoAddPropertyListener(id, proc, userData); });
}
// The older removal carries no user data, so it passes none and false for matching on it;
// auRemovePropertyListenerWithUserData below passes true.
OSStatus auRemovePropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc) {
    return enter(self,
                 [&](IPlugAU& plug) { return plug.DoRemovePropertyListener(id, proc, nullptr, false); });
}
OSStatus auRemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                              AudioUnitPropertyListenerProc proc, void* userData) {
    return enter(self,
                 [&](IPlugAU& plug) { return plug.DoRemovePropertyListener(id, proc, userData, true); });
}
// The bus argument is the output bus the host pulls; it reaches DoRender as outputBus.
OSStatus auRender(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                  UInt32 nFrames, AudioBufferList* ioData) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoRender(flags, timeStamp, bus, nFrames, ioData); });
}
OSStatus auAddRenderNotify(void* self, AURenderCallback proc, void* userData) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoAddRenderNotify(proc, userData); });
}
OSStatus auRemoveRenderNotify(void* self, AURenderCallback proc, void* userData) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoRemoveRenderNotify(proc, userData); });
}
OSStatus auScheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 nEvents) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoScheduleParameters(events, nEvents); });
}

// Casts each method, whatever its own parameter list, to the single pointer type
// AudioComponentMethod. The host casts it back by selector, so a row paired with the wrong method
// would be called with the wrong arguments.
template <typename Method> AudioComponentMethod method(Method m) {
    return reinterpret_cast<AudioComponentMethod>(m);
}

// The selectors the unit serves, each with its method on the factory road and the same call on the
// legacy road, whose arguments come packed in the parameter block (the unit is argument 0).
struct SelectorRoute {
    // The Audio Unit selector this row serves.
    SInt16 selector;
    AudioComponentMethod method;
    // Unpacks the legacy parameter block and makes the same Do call as the factory-road method; it
    // runs already counted by the Enter in IPlugAUEntry.
    ComponentResult (*legacy)(IPlugAU& plug, ComponentParameters* params);
    bool answersCanDo; // the legacy can-do question gets 1 (the user-data removal, newer, gets 0)
};

// Both roads read this one table, so a selector added here is served on both. Each selector
// appears once, so routeOf's first match is the only one.
const SelectorRoute kRoutes[] = {
    {kAudioUnitInitializeSelect, method(auInitialize),
     [](IPlugAU& plug, ComponentParameters*) -> ComponentResult { return plug.DoInitialize(); }, true},
    {kAudioUnitUninitializeSelect, method(auUninitialize),
     [](IPlugAU& plug, ComponentParameters*) -> ComponentResult { return plug.DoUninitialize(); }, true},
    {kAudioUnitGetPropertyInfoSelect, method(auGetPropertyInfo),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         // ComponentArgument<T>(p, n) reads argument n of the block. Argument 0 is the unit, so
         // the property ID is 1 and the outputs follow in the order of the factory-road signature.
         return plug.DoGetPropertyInfo(ComponentArgument<AudioUnitPropertyID>(p, 1),
                                       ComponentArgument<AudioUnitScope>(p, 2),
                                       ComponentArgument<AudioUnitElement>(p, 3),
                                       ComponentArgument<UInt32*>(p, 4), ComponentArgument<Boolean*>(p, 5));
     },
     true},
    {kAudioUnitGetPropertySelect, method(auGetProperty),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         return plug.DoGetProperty(ComponentArgument<AudioUnitPropertyID>(p, 1),
                                   ComponentArgument<AudioUnitScope>(p, 2),
                                   ComponentArgument<AudioUnitElement>(p, 3), ComponentArgument<void*>(p, 4),
                                   ComponentArgument<UInt32*>(p, 5));
     },
     true},
    {kAudioUnitSetPropertySelect, method(auSetProperty),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         return plug.DoSetProperty(ComponentArgument<AudioUnitPropertyID>(p, 1),
                                   ComponentArgument<AudioUnitScope>(p, 2),
                                   ComponentArgument<AudioUnitElement>(p, 3),
                                   ComponentArgument<const void*>(p, 4), ComponentArgument<UInt32>(p, 5));
     },
     true},
    {kAudioUnitGetParameterSelect, method(auGetParameter),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         return plug.DoGetParameter(
             ComponentArgument<AudioUnitParameterID>(p, 1), ComponentArgument<AudioUnitScope>(p, 2),
             ComponentArgument<AudioUnitElement>(p, 3), ComponentArgument<AudioUnitParameterValue*>(p, 4));
     },
     true},
    {kAudioUnitSetParameterSelect, method(auSetParameter),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         // The fifth argument, the buffer offset, is not read, as on the factory road.
         return plug.DoSetParameter(
             ComponentArgument<AudioUnitParameterID>(p, 1), ComponentArgument<AudioUnitScope>(p, 2),
             ComponentArgument<AudioUnitElement>(p, 3), ComponentArgument<Float32>(p, 4));
     },
     true},
    {kAudioUnitResetSelect, method(auReset),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         return plug.DoReset(ComponentArgument<AudioUnitScope>(p, 1),
                             ComponentArgument<AudioUnitElement>(p, 2));
     },
     true},
    {kAudioUnitAddPropertyListenerSelect, method(auAddPropertyListener),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         return plug.DoAddPropertyListener(ComponentArgument<AudioUnitPropertyID>(p, 1),
                                           ComponentArgument<AudioUnitPropertyListenerProc>(p, 2),
                                           ComponentArgument<void*>(p, 3));
     },
     true},
    {kAudioUnitRemovePropertyListenerSelect, method(auRemovePropertyListener),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         return plug.DoRemovePropertyListener(ComponentArgument<AudioUnitPropertyID>(p, 1),
                                              ComponentArgument<AudioUnitPropertyListenerProc>(p, 2), nullptr,
                                              false);
     },
     true},
    {kAudioUnitRemovePropertyListenerWithUserDataSelect, method(auRemovePropertyListenerWithUserData),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         return plug.DoRemovePropertyListener(ComponentArgument<AudioUnitPropertyID>(p, 1),
                                              ComponentArgument<AudioUnitPropertyListenerProc>(p, 2),
                                              ComponentArgument<void*>(p, 3), true);
     },
     false},
    {kAudioUnitRenderSelect, method(auRender),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         // Arguments 1 to 5 are the flags, timestamp, output bus, frame count and buffer list, in
         // the same order as auRender.
         return plug.DoRender(ComponentArgument<AudioUnitRenderActionFlags*>(p, 1),
                              ComponentArgument<const AudioTimeStamp*>(p, 2), ComponentArgument<UInt32>(p, 3),
                              ComponentArgument<UInt32>(p, 4), ComponentArgument<AudioBufferList*>(p, 5));
     },
     true},
    {kAudioUnitAddRenderNotifySelect, method(auAddRenderNotify),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         return plug.DoAddRenderNotify(ComponentArgument<AURenderCallback>(p, 1),
                                       ComponentArgument<void*>(p, 2));
     },
     true},
    {kAudioUnitRemoveRenderNotifySelect, method(auRemoveRenderNotify),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         return plug.DoRemoveRenderNotify(ComponentArgument<AURenderCallback>(p, 1),
                                          ComponentArgument<void*>(p, 2));
     },
     true},
    {kAudioUnitScheduleParametersSelect, method(auScheduleParameters),
     [](IPlugAU& plug, ComponentParameters* p) -> ComponentResult {
         return plug.DoScheduleParameters(ComponentArgument<const AudioUnitParameterEvent*>(p, 1),
                                          ComponentArgument<UInt32>(p, 2));
     },
     true},
};

// A linear search over the table that gives nullptr for a selector with no route; AUMethodLookup,
// the legacy dispatcher and the can-do answer each treat that as not served.
const SelectorRoute* routeOf(SInt16 selector) {
    const auto found = std::find_if(std::begin(kRoutes), std::end(kRoutes),
                                    [selector](const SelectorRoute& r) { return r.selector == selector; });
    return found == std::end(kRoutes) ? nullptr : found;
}

} // namespace

// A nullptr answer tells the host the unit has no method for that selector, as for every MIDI
// selector.
AudioComponentMethod IPlugAU::AUMethodLookup(SInt16 selector) {
    const SelectorRoute* route = routeOf(selector);
    return route != nullptr ? route->method : nullptr;
}

// On open, the plug-in is built on the heap and kept as the instance's storage, which the
// Component Manager hands back as pPlug in every later call. Close destroys it only when Close
// agrees, and every other selector runs counted inside Enter.
ComponentResult IPlugAU::IPlugAUEntry(ComponentParameters* params, void* pPlug) {
    const SInt16 selector = params->what;
    auto* instance = ComponentArgument<ComponentInstance>(params, 0);
    // Open comes before any storage exists, so it is served without pPlug and without Enter.
    if (selector == kComponentOpenSelect) {
        IPlugAU* plug = nullptr;
        try {
            // nullptr asks MakePlugInstance for a heap object, which the close branch below
            // deletes.
            plug = MakePlugInstance(nullptr);
        } catch (const std::exception&) {
            return memFullErr; // no exception may leave the entry point; the host gets no instance
        }
        // Presets are pruned, the instance is recorded and the storage is set before the idle
        // timer starts, so OnIdle never finds a plug-in still being set up.
        plug->PruneUninitializedPresets();
        plug->SetComponentInstance(instance);
        SetComponentInstanceStorage(instance, reinterpret_cast<Handle>(plug));
        plug->StartIdleTimer();
        return noErr;
    }
    auto* plug = static_cast<IPlugAU*>(pPlug);
    // Null storage, as after an open that failed, means there is no plug-in to serve the call.
    if (plug == nullptr) {
        return badComponentInstance;
    }
    // Close is not run through Enter: it refuses from inside the unit's own calls and otherwise
    // waits out every counted call. The object is deleted only after noErr and stays intact on a
    // refusal.
    if (selector == kComponentCloseSelect) {
        const OSStatus closed = plug->Close();
        if (closed == noErr) {
            delete plug;
        }
        return closed;
    }
    // Every other legacy selector is counted like a factory-road call and refused with
    // badComponentInstance once a dispose has begun.
    return plug->Enter([&] { return plug->ServeLegacy(params); });
}

ComponentResult IPlugAU::ServeLegacy(ComponentParameters* params) {
    switch (params->what) {
    // Argument 1 is the selector asked about. The answer is 1 for a routed selector whose row
    // answers can-do, and 0 for the user-data removal and for any selector without a route.
    case kComponentCanDoSelect: {
        const SelectorRoute* route = routeOf(ComponentArgument<SInt16>(params, 1));
        return route != nullptr && route->answersCanDo ? 1 : 0;
    }
    case kComponentVersionSelect:
        // The plug-in's version number travels back as the result itself.
        return GetPluginVersion();
    // The instrument and note selectors are accepted and do nothing.
    case kMusicDevicePrepareInstrumentSelect:
    case kMusicDeviceReleaseInstrumentSelect:
    case kMusicDeviceStartNoteSelect:
    case kMusicDeviceStopNoteSelect:
        return noErr;
    default: { // the MIDI and SysEx selectors have no route: the plug-in takes no MIDI
        const SelectorRoute* route = routeOf(params->what);
        // Anything without a route gets badComponentSelector; a routed selector runs its legacy
        // unpacker on this object.
        return route != nullptr ? route->legacy(*this, params) : badComponentSelector;
    }
    }
}

} // namespace iplug
