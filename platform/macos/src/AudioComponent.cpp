// The component registry, instances, and the AudioUnit* calls dispatched through each instance.

#include "ComponentInstance.h"

#include <algorithm>
#include <mutex>
#include <vector>

// One registered component: the description that searches match against, a retained name that is
// handed out only by copy, its version, and the factory that builds each new instance.
struct OpaqueAudioComponent {
    AudioComponentDescription description;
    CFStringRef name; // retained
    UInt32 version;
    AudioComponentFactoryFunction factory;
};

namespace {

// The process-wide registry. The mutex guards only the vector. Component records are never freed
// or removed, so an AudioComponent pointer stays valid after the lock is dropped and stays
// findable by pointer comparison.
struct ComponentList {
    std::mutex mutex;
    std::vector<OpaqueAudioComponent*> components; // in registration order, never removed
};

ComponentList& componentList() {
    static auto* list = new ComponentList(); // never freed: components live for the process
    return *list;
}

// A zero type, subtype or manufacturer in the wanted description acts as a wildcard, and flags are
// compared only in the bits set in wanted's mask. For example, wanted {type T, subtype 0,
// manufacturer 0, mask 0} matches every component of type T whatever its flags.
bool matches(const AudioComponentDescription& component, const AudioComponentDescription& wanted) {
    const auto fieldMatches = [](OSType have, OSType want) { return want == 0 || have == want; };
    return fieldMatches(component.componentType, wanted.componentType) &&
           fieldMatches(component.componentSubType, wanted.componentSubType) &&
           fieldMatches(component.componentManufacturer, wanted.componentManufacturer) &&
           (component.componentFlags & wanted.componentFlagsMask) ==
               (wanted.componentFlags & wanted.componentFlagsMask);
}

// Finds the method for the selector and calls it with the plug-in interface as self; a
// Component Manager instance gets the call through its entry instead.
template <typename Method, typename... Args>
OSStatus dispatch(AudioUnit unit, SInt16 selector, Args... args) {
    // A null unit is rejected with kAudio_ParamError before any field of the record is read.
    if (unit == nullptr)
        return kAudio_ParamError;
    if (unit->entry != nullptr)
        return CallComponent(unit, selector, args...);
    AudioComponentPlugInInterface* plugIn = unit->plugIn;
    // The method is resolved through the plug-in's Lookup and cast to the Proc type the caller
    // named. A selector the plug-in doesn't know yields badComponentSelector instead of a call
    // through null.
    const auto method = reinterpret_cast<Method>(plugIn->Lookup(selector));
    if (method == nullptr)
        return badComponentSelector;
    return method(plugIn, args...);
}

} // namespace

AudioComponent AudioComponentRegister(const AudioComponentDescription* desc, CFStringRef name, UInt32 version,
                                      AudioComponentFactoryFunction factory) {
    // A null name is stored as null, since CFRetain passes null through and returns it.
    if (desc == nullptr || factory == nullptr)
        return nullptr;
    auto* component =
        new OpaqueAudioComponent{*desc, static_cast<CFStringRef>(CFRetain(name)), version, factory};
    // The record is allocated before the lock is taken, so only the push_back runs under the
    // mutex.
    ComponentList& list = componentList();
    std::lock_guard lock(list.mutex);
    list.components.push_back(component);
    return component;
}

// Walks the registry in registration order. A null component starts at the first entry; otherwise
// the search resumes just after the given one. Feeding each result back in therefore visits every
// match once. A component not in the registry ends the walk with null.
AudioComponent AudioComponentFindNext(AudioComponent component, const AudioComponentDescription* desc) {
    if (desc == nullptr)
        return nullptr;
    ComponentList& list = componentList();
    std::lock_guard lock(list.mutex);
    auto next = list.components.begin();
    if (component != nullptr) {
        next = std::find(list.components.begin(), list.components.end(), component);
        if (next == list.components.end())
            return nullptr;
        ++next;
    }
    const auto found = std::find_if(next, list.components.end(), [desc](const OpaqueAudioComponent* c) {
        return matches(c->description, *desc);
    });
    return found == list.components.end() ? nullptr : *found;
}

OSStatus AudioComponentGetDescription(AudioComponent component, AudioComponentDescription* outDesc) {
    if (component == nullptr || outDesc == nullptr)
        return kAudio_ParamError;
    *outDesc = component->description;
    return noErr;
}

// The name is retained for the caller, who must release it.
OSStatus AudioComponentCopyName(AudioComponent component, CFStringRef* outName) {
    if (component == nullptr || outName == nullptr)
        return kAudio_ParamError;
    *outName = static_cast<CFStringRef>(CFRetain(component->name));
    return noErr;
}

OSStatus AudioComponentGetVersion(AudioComponent component, UInt32* outVersion) {
    if (component == nullptr || outVersion == nullptr)
        return kAudio_ParamError;
    *outVersion = component->version;
    return noErr;
}

// Builds an instance by calling the factory, then Open with the new record. *outInstance is
// cleared first, so every failure after the argument check leaves it null. If Open fails, the
// plug-in is closed and the record deleted before the error is returned.
OSStatus AudioComponentInstanceNew(AudioComponent component, AudioComponentInstance* outInstance) {
    if (component == nullptr || outInstance == nullptr)
        return kAudio_ParamError;
    *outInstance = nullptr;
    // A factory that returns no plug-in is reported as memFullErr.
    AudioComponentPlugInInterface* plugIn = component->factory(&component->description);
    if (plugIn == nullptr)
        return memFullErr;
    auto* instance = new ComponentInstanceRecord{plugIn, component, nullptr, nullptr};
    const OSStatus status = plugIn->Open(plugIn, instance);
    if (status != noErr) {
        plugIn->Close(plugIn);
        delete instance;
        return status;
    }
    *outInstance = instance;
    return noErr;
}

// A record with an entry is closed through CloseComponent. Any other record calls its plug-in's
// Close.
OSStatus AudioComponentInstanceDispose(AudioComponentInstance instance) {
    if (instance == nullptr)
        return kAudio_ParamError;
    if (instance->entry != nullptr)
        return CloseComponent(instance);
    const OSStatus status = instance->plugIn->Close(instance->plugIn);
    // The record is kept when Close fails, so a later dispose of the same instance can try again.
    if (status == noErr) {
        delete instance; // a unit that refused to close still uses its record
    }
    return status;
}

AudioComponent AudioComponentInstanceGetComponent(AudioComponentInstance instance) {
    return instance == nullptr ? nullptr : instance->component;
}

// Each AudioUnit call below forwards its arguments unchanged through dispatch. The Proc type
// argument fixes the signature the looked-up method is cast to, so it must be the one that belongs
// to the selector passed alongside it.
OSStatus AudioUnitInitialize(AudioUnit inUnit) {
    return dispatch<AudioUnitInitializeProc>(inUnit, kAudioUnitInitializeSelect);
}

OSStatus AudioUnitUninitialize(AudioUnit inUnit) {
    return dispatch<AudioUnitUninitializeProc>(inUnit, kAudioUnitUninitializeSelect);
}

OSStatus AudioUnitGetPropertyInfo(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                                  AudioUnitElement inElement, UInt32* outDataSize, Boolean* outWritable) {
    return dispatch<AudioUnitGetPropertyInfoProc>(inUnit, kAudioUnitGetPropertyInfoSelect, inID, inScope,
                                                  inElement, outDataSize, outWritable);
}

OSStatus AudioUnitGetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, void* outData, UInt32* ioDataSize) {
    return dispatch<AudioUnitGetPropertyProc>(inUnit, kAudioUnitGetPropertySelect, inID, inScope, inElement,
                                              outData, ioDataSize);
}

OSStatus AudioUnitSetProperty(AudioUnit inUnit, AudioUnitPropertyID inID, AudioUnitScope inScope,
                              AudioUnitElement inElement, const void* inData, UInt32 inDataSize) {
    return dispatch<AudioUnitSetPropertyProc>(inUnit, kAudioUnitSetPropertySelect, inID, inScope, inElement,
                                              inData, inDataSize);
}

OSStatus AudioUnitGetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue* outValue) {
    return dispatch<AudioUnitGetParameterProc>(inUnit, kAudioUnitGetParameterSelect, inID, inScope, inElement,
                                               outValue);
}

OSStatus AudioUnitSetParameter(AudioUnit inUnit, AudioUnitParameterID inID, AudioUnitScope inScope,
                               AudioUnitElement inElement, AudioUnitParameterValue inValue,
                               UInt32 inBufferOffsetInFrames) {
    return dispatch<AudioUnitSetParameterProc>(inUnit, kAudioUnitSetParameterSelect, inID, inScope, inElement,
                                               inValue, inBufferOffsetInFrames);
}

OSStatus AudioUnitReset(AudioUnit inUnit, AudioUnitScope inScope, AudioUnitElement inElement) {
    return dispatch<AudioUnitResetProc>(inUnit, kAudioUnitResetSelect, inScope, inElement);
}

OSStatus AudioUnitAddPropertyListener(AudioUnit inUnit, AudioUnitPropertyID inID,
                                      AudioUnitPropertyListenerProc inProc, void* inProcUserData) {
    return dispatch<AudioUnitAddPropertyListenerProc>(inUnit, kAudioUnitAddPropertyListenerSelect, inID,
                                                      inProc, inProcUserData);
}

OSStatus AudioUnitRemovePropertyListenerWithUserData(AudioUnit inUnit, AudioUnitPropertyID inID,
                                                     AudioUnitPropertyListenerProc inProc,
                                                     void* inProcUserData) {
    return dispatch<AudioUnitRemovePropertyListenerWithUserDataProc>(
        inUnit, kAudioUnitRemovePropertyListenerWithUserDataSelect, inID, inProc, inProcUserData);
}

// Render goes through the same Lookup on every call; no method pointer is cached between render
// cycles.
OSStatus AudioUnitRender(AudioUnit inUnit, AudioUnitRenderActionFlags* ioActionFlags,
                         const AudioTimeStamp* inTimeStamp, UInt32 inOutputBusNumber, UInt32 inNumberFrames,
                         AudioBufferList* ioData) {
    return dispatch<AudioUnitRenderProc>(inUnit, kAudioUnitRenderSelect, ioActionFlags, inTimeStamp,
                                         inOutputBusNumber, inNumberFrames, ioData);
}

OSStatus AudioUnitAddRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData) {
    return dispatch<AudioUnitAddRenderNotifyProc>(inUnit, kAudioUnitAddRenderNotifySelect, inProc,
                                                  inProcUserData);
}

OSStatus AudioUnitRemoveRenderNotify(AudioUnit inUnit, AURenderCallback inProc, void* inProcUserData) {
    return dispatch<AudioUnitRemoveRenderNotifyProc>(inUnit, kAudioUnitRemoveRenderNotifySelect, inProc,
                                                     inProcUserData);
}

OSStatus AudioUnitScheduleParameters(AudioUnit inUnit, const AudioUnitParameterEvent* inParameterEvent,
                                     UInt32 inNumParamEvents) {
    return dispatch<AudioUnitScheduleParametersProc>(inUnit, kAudioUnitScheduleParametersSelect,
                                                     inParameterEvent, inNumParamEvents);
}
