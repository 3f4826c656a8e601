// The entry points of the test bundle QuorvaltimenFaulty.component: the product's unit behind a
// wrapper that plants the one fault QV_FAULT names (ValidatorFaults.h), so that each check of
// `auhost validate` can be seen to fail. Every call still reaches the product's own method; a fault
// changes what goes in or what comes back, or answers in the product's place.

#include "ValidatorFaults.h"

#include <AudioUnit/AudioUnit.h>
#include <CoreServices/CoreServices.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <span>
#include <type_traits>

// The product's factory and legacy entry; every wrapped instance and every legacy call ends in one
// of them.
extern "C" AudioComponentPlugInInterface* Quorvaltimen_Factory(const AudioComponentDescription* description);
extern "C" ComponentResult Quorvaltimen_Entry(ComponentParameters* params, Handle storage);

namespace {

struct PlantedFault {
    Fault fault = Fault::None;
    bool known = false; // false for a QV_FAULT that names no fault: no instance is made then
};

// Read once at static initialisation from QV_FAULT; faultNamed's answer sets known and the planted
// fault, so a process plants the same single fault in all its instances.
const PlantedFault kPlanted = [] {
    PlantedFault planted;
    planted.known = faultNamed(std::getenv("QV_FAULT"), planted.fault);
    return planted;
}();
const Fault kFault = kPlanted.fault;

// The parameter ID that the single-value faults act on.
constexpr AudioUnitParameterID kFirstParameter = 0;
// held and heldValues are indexed by parameter ID, so only IDs below this can be held.
constexpr AudioUnitParameterID kHeldParameters = 64; // more than the unit has

// Counts the wrappers the factory completed and gives each its serial.
std::atomic<int> instancesMade{0};
// Shared by every instance, so one instance's draws change the bits the others get.
std::atomic<UInt64> ditherDraws{0};

// One bit of the dither source every instance shares (a splitmix64 step of its draw count).
bool ditherBit() {
    // fetch_add hands each call its own count, so two calls, even on different threads, do not
    // step from the same value.
    UInt64 z = ditherDraws.fetch_add(1) + 0x9E3779B97F4A7C15ull;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return ((z ^ (z >> 31)) & 1) != 0;
}

struct FaultyUnit;

// An input callback of the host's, passed on to the unit through the wrapper's own.
struct WatchedInput {
    // unit is where watchInput marks the input spoilt; host is the host's callback, kept so it is
    // still called.
    FaultyUnit* unit = nullptr;
    AURenderCallbackStruct host{};
};

// Allocated by the factory and deleted in closeInstance; its atomics let render calls and property
// calls on other threads share the flags.
struct FaultyUnit {
    AudioComponentPlugInInterface plugIn{}; // what the host holds: first, so `self` is this unit
    AudioComponentPlugInInterface* product = nullptr;
    int serial = 0; // 1 for the first instance the factory made
    std::atomic<bool> initialised{false};
    std::atomic<bool> bypassed{false};
    std::atomic<bool> spoilt{false};  // a non-finite input sample has arrived
    std::atomic<UInt32> maxFrames{0}; // 0 until the host sets it
    std::atomic<Float64> rate{0.0};   // the output rate the host set last, 0 until then
    std::atomic<bool> sidechainCallback{false};
    WatchedInput inputs[2];
    // Set by scheduleParameters when an immediate value lies outside its parameter's limits;
    // nothing here clears a flag, so from then on getParameter answers with heldValues.
    std::atomic<bool> held[kHeldParameters] = {};
    std::atomic<AudioUnitParameterValue> heldValues[kHeldParameters] = {};

    // The product's method for the selector, called on the product's instance.
    template <typename Method, typename... Args> OSStatus call(SInt16 selector, Args... args) {
        // The method is looked up on each call, cast to the type the caller names and called with
        // the product as self, so Method has to match the selector's real signature.
        return reinterpret_cast<Method>(product->Lookup(selector))(product, args...);
    }
    OSStatus setProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         const void* data, UInt32 size) {
        return call<AudioUnitSetPropertyProc>(kAudioUnitSetPropertySelect, id, scope, element, data, size);
    }
    // These member calls go straight to the product rather than through the wrapper's own methods,
    // so values the wrapper sets itself escape setParameter's step loss.
    OSStatus setParameter(AudioUnitParameterID id, AudioUnitParameterValue value) {
        return call<AudioUnitSetParameterProc>(kAudioUnitSetParameterSelect, id, kAudioUnitScope_Global, 0,
                                               value, 0);
    }
    // Callers use only the numeric limits, so a name handed over for release is released here.
    AudioUnitParameterInfo info(AudioUnitParameterID id) {
        AudioUnitParameterInfo info{};
        UInt32 size = sizeof info;
        call<AudioUnitGetPropertyProc>(kAudioUnitGetPropertySelect, kAudioUnitProperty_ParameterInfo,
                                       kAudioUnitScope_Global, id, &info, &size);
        if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) != 0 && info.cfNameString != nullptr) {
            CFRelease(info.cfNameString);
        }
        return info;
    }
};
// Standard layout makes the first member share the unit's address, which unitOf relies on when it
// casts self back to the unit.
static_assert(std::is_standard_layout_v<FaultyUnit>);

FaultyUnit& unitOf(void* self) {
    return *static_cast<FaultyUnit*>(self);
}

// The host's callback runs first; only when it succeeds are the filled buffers scanned, and any
// non-finite sample marks the unit spoilt, which nothing clears.
OSStatus watchInput(void* refCon, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                    UInt32 frames, AudioBufferList* data) {
    const auto& input = *static_cast<const WatchedInput*>(refCon);
    const OSStatus result = input.host.inputProc(input.host.inputProcRefCon, flags, time, bus, frames, data);
    for (UInt32 c = 0; result == noErr && c < data->mNumberBuffers; ++c) {
        const auto* samples = static_cast<const float*>(data->mBuffers[c].mData);
        if (std::any_of(samples, samples + frames, [](float s) { return !std::isfinite(s); })) {
            input.unit->spoilt = true;
        }
    }
    return result;
}

// Fills every buffer with 0.25 and sets its byte size, 256 bytes for 64 frames, so the product
// reads a constant non-zero sidechain.
OSStatus pullQuarter(void*, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32, UInt32 frames,
                     AudioBufferList* data) {
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        std::fill_n(static_cast<float*>(data->mBuffers[c].mData), frames, 0.25f);
        data->mBuffers[c].mDataByteSize = frames * sizeof(float);
    }
    return noErr;
}

// The host's instance is passed on to the product unchanged.
OSStatus openInstance(void* self, AudioComponentInstance instance) {
    AudioComponentPlugInInterface* product = unitOf(self).product;
    return product->Open(product, instance);
}

// The product closes first while the unit still holds its pointer; the unit is deleted after, so
// self must not be used again.
OSStatus closeInstance(void* self) {
    FaultyUnit* unit = &unitOf(self);
    const OSStatus result = unit->product->Close(unit->product);
    delete unit;
    return result;
}

OSStatus initialize(void* self) {
    FaultyUnit& unit = unitOf(self);
    // Serials count from 1, so the 100th instance made and every later one is refused: serial 99
    // initialises, serial 100 does not.
    if (kFault == Fault::InitialiseFailsFromThe100thInstance && unit.serial >= 100) {
        return kAudioUnitErr_FailedInitialization;
    }
    // With no host callback on bus 1, a constant 0.25 source is installed there before the product
    // initialises, so the sidechain is not silent.
    if (kFault == Fault::UnconnectedSidechainNotSilent && !unit.sidechainCallback) {
        const AURenderCallbackStruct quarter{pullQuarter, nullptr};
        unit.setProperty(kAudioUnitProperty_SetRenderCallback, kAudioUnitScope_Input, 1, &quarter,
                         sizeof quarter);
    }
    const OSStatus result = unit.call<AudioUnitInitializeProc>(kAudioUnitInitializeSelect);
    if (result == noErr) {
        unit.initialised = true;
    }
    // A product failure becomes noErr under InitialisesInAnyLayout, while initialised stays false
    // because it is set only when the product succeeds.
    return result != noErr && kFault == Fault::InitialisesInAnyLayout ? noErr : result;
}

OSStatus uninitialize(void* self) {
    FaultyUnit& unit = unitOf(self);
    unit.initialised = false;
    return unit.call<AudioUnitUninitializeProc>(kAudioUnitUninitializeSelect);
}

// Sizes and flags are changed only after the product answers noErr, and only through out pointers
// that are not null.
OSStatus getPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                         UInt32* size, Boolean* writable) {
    const OSStatus result = unitOf(self).call<AudioUnitGetPropertyInfoProc>(
        kAudioUnitGetPropertyInfoSelect, id, scope, element, size, writable);
    if (result != noErr) {
        return result;
    }
    if (kFault == Fault::ListsNoParameters && id == kAudioUnitProperty_ParameterList && size != nullptr) {
        *size = 0;
    }
    if (kFault == Fault::TailTimeOfFourBytes && id == kAudioUnitProperty_TailTime && size != nullptr) {
        *size = 4;
    }
    // One more AUChannelInfo of room, so the host allocates space for the pair getProperty
    // appends.
    if (kFault == Fault::ClaimsMonoToMono && id == kAudioUnitProperty_SupportedNumChannels &&
        size != nullptr) {
        *size += sizeof(AUChannelInfo);
    }
    if (kFault == Fault::CocoaViewWritable && id == kAudioUnitProperty_CocoaUI && writable != nullptr) {
        *writable = true;
    }
    return result;
}

OSStatus getProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                     void* data, UInt32* size) {
    FaultyUnit& unit = unitOf(self);
    // The product is told the buffer is one pair smaller, so it fills only its own pairs; the {1,
    // 1} pair is then written right after them at the size it reported, and the size grows back.
    // The size test keeps the subtraction from going below zero.
    const bool extraPair = kFault == Fault::ClaimsMonoToMono &&
                           id == kAudioUnitProperty_SupportedNumChannels && data != nullptr &&
                           size != nullptr && *size >= sizeof(AUChannelInfo);
    if (extraPair) {
        *size -= sizeof(AUChannelInfo);
    }
    const OSStatus result =
        unit.call<AudioUnitGetPropertyProc>(kAudioUnitGetPropertySelect, id, scope, element, data, size);
    // Size-only queries, with null data, pass through unchanged.
    if (result != noErr || data == nullptr) {
        return result;
    }
    switch (kFault) {
    case Fault::ListsNoParameters:
        if (id == kAudioUnitProperty_ParameterList) {
            *size = 0;
        }
        break;
    case Fault::ClaimsMonoToMono:
        if (extraPair) {
            *reinterpret_cast<AUChannelInfo*>(static_cast<char*>(data) + *size) = {1, 1};
            *size += sizeof(AUChannelInfo);
        }
        break;
    case Fault::OutputFormatInterleaved:
        if (id == kAudioUnitProperty_StreamFormat && scope == kAudioUnitScope_Output) {
            static_cast<AudioStreamBasicDescription*>(data)->mFormatFlags &=
                ~kAudioFormatFlagIsNonInterleaved;
        }
        break;
    case Fault::TailTimeAtTheOldRate:
        // The tail time is scaled by 44100 over the rate the host set last: 0.2 s at 88200 Hz is
        // reported as 0.1 s. Before any rate is set, rate is 0 and nothing changes.
        if (id == kAudioUnitProperty_TailTime && unit.rate > 0.0) {
            *static_cast<Float64*>(data) *= 44100.0 / unit.rate;
        }
        break;
    case Fault::DefaultIsTheMaximum:
    case Fault::FirstParameterReadOnly:
        // Only parameter 0's description is altered.
        if (id == kAudioUnitProperty_ParameterInfo && element == kFirstParameter) {
            auto* info = static_cast<AudioUnitParameterInfo*>(data);
            if (kFault == Fault::DefaultIsTheMaximum) {
                info->defaultValue = info->maxValue;
            } else {
                info->flags &= ~kAudioUnitParameterFlag_IsWritable;
            }
        }
        break;
    case Fault::TextsReadAsMinimum:
        if (id == kAudioUnitProperty_ParameterValueFromString) {
            auto* request = static_cast<AudioUnitParameterValueFromString*>(data);
            // The value converted from the text is discarded and the parameter's minimum from the
            // product's own info is reported instead.
            request->outValue = unit.info(request->inParamID).minValue;
        }
        break;
    case Fault::BypassNeverTaken:
        // Reports the wrapper's flag, because with this fault setProperty keeps bypass from the
        // product.
        if (id == kAudioUnitProperty_BypassEffect) {
            *static_cast<UInt32*>(data) = unit.bypassed ? 1 : 0;
        }
        break;
    default:
        break;
    }
    return result;
}

OSStatus setProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                     const void* data, UInt32 size) {
    FaultyUnit& unit = unitOf(self);
    // element < 2 bounds the index into inputs, and the size test means the data holds a whole
    // AURenderCallbackStruct.
    const bool callback = id == kAudioUnitProperty_SetRenderCallback && element < 2 && data != nullptr &&
                          size == sizeof(AURenderCallbackStruct);
    // Bypass is stored in the wrapper and answered with noErr without reaching the product.
    if (kFault == Fault::BypassNeverTaken && id == kAudioUnitProperty_BypassEffect && data != nullptr &&
        size == sizeof(UInt32)) {
        unit.bypassed = *static_cast<const UInt32*>(data) != 0;
        return noErr;
    }
    // These are answered noErr without being passed on, so the product keeps its earlier rate or
    // connection.
    if ((kFault == Fault::RateIgnoredWhileInitialised && id == kAudioUnitProperty_SampleRate &&
         unit.initialised) ||
        (kFault == Fault::ConnectionIgnored && id == kAudioUnitProperty_MakeConnection)) {
        return noErr;
    }
    // Records whether bus 1 has a host callback; a null inputProc counts as none, which lets
    // initialize install its own source.
    if (kFault == Fault::UnconnectedSidechainNotSilent && callback && element == 1) {
        unit.sidechainCallback = static_cast<const AURenderCallbackStruct*>(data)->inputProc != nullptr;
    }
    // The host's callback is kept in inputs[element] and the product is given watchInput with that
    // slot as refCon; the slot lives inside the unit, so the refCon stays valid until
    // closeInstance. A null host callback is passed on as null.
    if (kFault == Fault::NaNInputSticks && callback) {
        WatchedInput& input = unit.inputs[element];
        input = {&unit, *static_cast<const AURenderCallbackStruct*>(data)};
        const AURenderCallbackStruct watched{input.host.inputProc != nullptr ? watchInput : nullptr, &input};
        return unit.setProperty(id, scope, element, &watched, sizeof watched);
    }
    const OSStatus result = unit.setProperty(id, scope, element, data, size);
    // Only a size the product accepted is recorded, so render compares against the size the
    // product took.
    if (result == noErr && id == kAudioUnitProperty_MaximumFramesPerSlice) {
        unit.maxFrames = *static_cast<const UInt32*>(data);
    }
    // The output rate follows whichever of SampleRate or StreamFormat last succeeded on output
    // element 0.
    if (result == noErr && scope == kAudioUnitScope_Output && element == 0) {
        if (id == kAudioUnitProperty_SampleRate) {
            unit.rate = *static_cast<const Float64*>(data);
        } else if (id == kAudioUnitProperty_StreamFormat) {
            unit.rate = static_cast<const AudioStreamBasicDescription*>(data)->mSampleRate;
        }
    }
    // After the product's restore, parameter 0 is rewritten, to its default when the restore
    // succeeded and to its minimum when it was refused; the status returned is still the
    // product's.
    if (id == kAudioUnitProperty_ClassInfo) {
        if (kFault == Fault::RestoreDropsAValue && result == noErr) {
            unit.setParameter(kFirstParameter, unit.info(kFirstParameter).defaultValue);
        }
        if (kFault == Fault::RefusedStateChangesAValue && result != noErr) {
            unit.setParameter(kFirstParameter, unit.info(kFirstParameter).minValue);
        }
    }
    return result;
}

OSStatus getParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                      AudioUnitParameterValue* value) {
    FaultyUnit& unit = unitOf(self);
    // A held value is answered without asking the product.
    if (kFault == Fault::ScheduledValuesUnclamped && id < kHeldParameters && unit.held[id] &&
        value != nullptr) {
        *value = unit.heldValues[id];
        return noErr;
    }
    return unit.call<AudioUnitGetParameterProc>(kAudioUnitGetParameterSelect, id, scope, element, value);
}

OSStatus setParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                      AudioUnitParameterValue value, UInt32 offset) {
    FaultyUnit& unit = unitOf(self);
    // Each nonzero value moves one float step toward zero, so 1.0 becomes the largest float below
    // 1.0; zero stays as it is.
    if (kFault == Fault::SetValuesLoseAStep && value != 0.0f) {
        value = std::nextafter(value, 0.0f);
    }
    return unit.call<AudioUnitSetParameterProc>(kAudioUnitSetParameterSelect, id, scope, element, value,
                                                offset);
}

// With the fault planted, events go to the product one at a time; an immediate event outside its
// parameter's limits, NaN included since both comparisons fail, is held instead of sent. The
// status is that of the last event that failed, or noErr.
OSStatus scheduleParameters(void* self, const AudioUnitParameterEvent* events, UInt32 count) {
    FaultyUnit& unit = unitOf(self);
    if (kFault != Fault::ScheduledValuesUnclamped || events == nullptr) {
        return unit.call<AudioUnitScheduleParametersProc>(kAudioUnitScheduleParametersSelect, events, count);
    }
    OSStatus result = noErr;
    for (const AudioUnitParameterEvent& event : std::span(events, count)) {
        // Read from the immediate member for every event type, but used only for immediate events.
        const AudioUnitParameterValue value = event.eventValues.immediate.value;
        const AudioUnitParameterInfo info = unit.info(event.parameter);
        if (event.eventType == kParameterEvent_Immediate && event.parameter < kHeldParameters &&
            !(value >= info.minValue && value <= info.maxValue)) {
            unit.heldValues[event.parameter] = value;
            unit.held[event.parameter] = true;
        } else if (const OSStatus one = unit.call<AudioUnitScheduleParametersProc>(
                       kAudioUnitScheduleParametersSelect, &event, UInt32{1});
                   one != noErr) {
            result = one;
        }
    }
    return result;
}

OSStatus reset(void* self, AudioUnitScope scope, AudioUnitElement element) {
    FaultyUnit& unit = unitOf(self);
    // Answers noErr without resetting the product, so its state carries into the next render.
    if (kFault == Fault::ResetKeepsTheSignal) {
        return noErr;
    }
    const OSStatus result = unit.call<AudioUnitResetProc>(kAudioUnitResetSelect, scope, element);
    // Parameter 0 goes back to its default after the reset, whatever the reset's status.
    if (kFault == Fault::ResetRestoresADefault) {
        unit.setParameter(kFirstParameter, unit.info(kFirstParameter).defaultValue);
    }
    return result;
}

OSStatus render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                UInt32 frames, AudioBufferList* data) {
    FaultyUnit& unit = unitOf(self);
    // A slice longer than the size the host set renders nothing yet reports noErr, leaving the
    // host's buffers as they were; while maxFrames is 0 the test is off.
    if (kFault == Fault::RendersTooManyFrames && unit.maxFrames != 0 && frames > unit.maxFrames) {
        return noErr;
    }
    const OSStatus result =
        unit.call<AudioUnitRenderProc>(kAudioUnitRenderSelect, flags, time, bus, frames, data);
    // Failed renders, null lists and empty slices are returned untouched.
    if (result != noErr || data == nullptr || frames == 0) {
        return result;
    }
    // One bit is drawn per render call and applies to all channels of that call.
    const bool dither = kFault == Fault::DitherSharedByInstances && ditherBit();
    for (UInt32 c = 0; c < data->mNumberBuffers; ++c) {
        auto* samples = static_cast<float*>(data->mBuffers[c].mData);
        // Once the unit is spoilt, every later render's output is all NaN.
        if (kFault == Fault::NaNInputSticks && unit.spoilt) {
            std::fill_n(samples, frames, NAN);
        }
        // Only slices of exactly 1023 frames get a NaN first sample.
        if (kFault == Fault::NaNStarts1023FrameBlocks && frames == 1023) {
            samples[0] = NAN;
        }
        // The first sample of each channel rises by one float step, so 0.0 becomes the smallest
        // positive subnormal.
        if (kFault == Fault::BlockStartNudged || dither) {
            samples[0] = std::nextafter(samples[0], INFINITY);
        }
    }
    return result;
}

// A product method the wrapper passes on unchanged.
template <SInt16 kSelector, typename Method> struct PassedOn;
// The specialisation splits the method type into its argument list, so method has the product's
// exact signature and forwards each argument unchanged.
template <SInt16 kSelector, typename... Args> struct PassedOn<kSelector, OSStatus (*)(void*, Args...)> {
    static OSStatus method(void* self, Args... args) {
        return unitOf(self).call<OSStatus (*)(void*, Args...)>(kSelector, args...);
    }
};

// The host calls the pointer back with the selector's own signature, so only the pointer's type
// changes.
template <typename Method> AudioComponentMethod method(Method m) {
    return reinterpret_cast<AudioComponentMethod>(m);
}

// Selectors not listed here get no method from the wrapper.
AudioComponentMethod lookup(SInt16 selector) {
    switch (selector) {
    case kAudioUnitInitializeSelect:
        return method(initialize);
    case kAudioUnitUninitializeSelect:
        return method(uninitialize);
    case kAudioUnitGetPropertyInfoSelect:
        return method(getPropertyInfo);
    case kAudioUnitGetPropertySelect:
        return method(getProperty);
    case kAudioUnitSetPropertySelect:
        return method(setProperty);
    case kAudioUnitGetParameterSelect:
        return method(getParameter);
    case kAudioUnitSetParameterSelect:
        return method(setParameter);
    case kAudioUnitScheduleParametersSelect:
        return method(scheduleParameters);
    case kAudioUnitResetSelect:
        return method(reset);
    case kAudioUnitRenderSelect:
        return method(render);
    case kAudioUnitAddPropertyListenerSelect:
        return method(
            PassedOn<kAudioUnitAddPropertyListenerSelect, AudioUnitAddPropertyListenerProc>::method);
    case kAudioUnitRemovePropertyListenerSelect:
        return method(
            PassedOn<kAudioUnitRemovePropertyListenerSelect, AudioUnitRemovePropertyListenerProc>::method);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return method(PassedOn<kAudioUnitRemovePropertyListenerWithUserDataSelect,
                               AudioUnitRemovePropertyListenerWithUserDataProc>::method);
    case kAudioUnitAddRenderNotifySelect:
        return method(PassedOn<kAudioUnitAddRenderNotifySelect, AudioUnitAddRenderNotifyProc>::method);
    case kAudioUnitRemoveRenderNotifySelect:
        return method(PassedOn<kAudioUnitRemoveRenderNotifySelect, AudioUnitRemoveRenderNotifyProc>::method);
    default:
        return nullptr;
    }
}

} // namespace

extern "C" {

// When QV_FAULT names no known fault no instance is made; otherwise the product is made first and
// closed again if the wrapper cannot be allocated, so it is not left open.
__attribute__((visibility("default"))) AudioComponentPlugInInterface*
QuorvaltimenFaulty_Factory(const AudioComponentDescription* description) {
    if (!kPlanted.known) {
        return nullptr;
    }
    AudioComponentPlugInInterface* product = Quorvaltimen_Factory(description);
    if (product == nullptr) {
        return nullptr;
    }
    auto* unit = new (std::nothrow) FaultyUnit;
    if (unit == nullptr) {
        product->Close(product);
        return nullptr;
    }
    // Open, Close and Lookup are the wrapper's own, and the reserved field stays null; serials
    // come from the counter, 1 for the first wrapper.
    unit->plugIn = {openInstance, closeInstance, lookup, nullptr};
    unit->product = product;
    unit->serial = ++instancesMade;
    return &unit->plugIn;
}

// Legacy calls reach the product without the wrapper, so here only the refusal to initialise
// applies; a QV_FAULT naming no known fault answers badComponentInstance to every call.
__attribute__((visibility("default"))) ComponentResult QuorvaltimenFaulty_Entry(ComponentParameters* params,
                                                                                Handle storage) {
    if (!kPlanted.known) {
        return badComponentInstance;
    }
    if (kFault == Fault::LegacyRoadRefusesInitialise && params->what == kAudioUnitInitializeSelect) {
        return kAudioUnitErr_FailedInitialization;
    }
    return Quorvaltimen_Entry(params, storage);
}

} // extern "C"
