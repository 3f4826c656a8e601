#include "IPlugAU.h"

#include <AudioToolbox/AudioUnitUtilities.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <iterator>
#include <new>
#include <span>

namespace iplug {

namespace {

constexpr double kIdleIntervalSeconds = 0.020;
constexpr int kMaxPresetNameBytes = 63;

// An AudioBufferList with room for the buffers of one stereo bus.
struct StereoBufferList {
    UInt32 mNumberBuffers;
    AudioBuffer mBuffers[2];
    AudioBufferList* get() { return reinterpret_cast<AudioBufferList*>(this); }
};

// 32-bit float, one buffer per channel: the format the unit takes and gives.
AudioStreamBasicDescription canonicalFormat(double sampleRate, UInt32 channels) {
    AudioStreamBasicDescription format;
    FillOutASBDForLPCM(format, sampleRate, channels, 32, 32, true, false, true);
    return format;
}

// A rate a stream can run at: finite, positive and at most 10 MHz (far above any audio interface,
// and low enough that every count of frames derived from it fits its integer).
bool isUsableSampleRate(Float64 rate) {
    return std::isfinite(rate) && rate > 0.0 && rate <= 1e7;
}

bool isCanonicalFloat(const AudioStreamBasicDescription& f) {
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & kAudioFormatFlagIsFloat) != 0 &&
           (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0 &&
           (f.mFormatFlags & kAudioFormatFlagIsBigEndian) == 0 && f.mBitsPerChannel == 32 &&
           f.mFramesPerPacket == 1 && isUsableSampleRate(f.mSampleRate);
}

CFStringRef makeString(const char* text) {
    return CFStringCreateWithCString(nullptr, text, kCFStringEncodingUTF8);
}

// The integer at key in the state dictionary, if there is one of that type.
bool getStateInteger(CFDictionaryRef state, const char* key, SInt32& value) {
    CFStringRef keyString = makeString(key);
    const void* found = CFDictionaryGetValue(state, keyString);
    CFRelease(keyString);
    if (found == nullptr || CFGetTypeID(found) != CFNumberGetTypeID() ||
        CFNumberIsFloatType(static_cast<CFNumberRef>(found))) {
        return false;
    }
    return CFNumberGetValue(static_cast<CFNumberRef>(found), kCFNumberSInt32Type, &value);
}

const void* getStateValue(CFDictionaryRef state, const char* key, CFTypeID type) {
    CFStringRef keyString = makeString(key);
    const void* found = CFDictionaryGetValue(state, keyString);
    CFRelease(keyString);
    return found != nullptr && CFGetTypeID(found) == type ? found : nullptr;
}

void setStateValue(CFMutableDictionaryRef state, const char* key, CFTypeRef value) {
    CFStringRef keyString = makeString(key);
    CFDictionarySetValue(state, keyString, value);
    CFRelease(keyString);
    CFRelease(value);
}

template <typename T> OSStatus copyOut(const T& value, void* outData, UInt32* ioDataSize) {
    if (*ioDataSize < sizeof(T)) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    std::memcpy(outData, &value, sizeof(T));
    *ioDataSize = sizeof(T);
    return noErr;
}

template <typename T> bool readIn(const void* inData, UInt32 inDataSize, T& value) {
    if (inData == nullptr || inDataSize != sizeof(T)) {
        return false;
    }
    std::memcpy(&value, inData, sizeof(T));
    return true;
}

// The methods of the factory road: `self` is the instance block.
template <typename Serve> OSStatus enter(void* self, Serve serve) {
    IPlugAU* plug = IPlugAU::FromInstanceBlock(self);
    return plug->Enter([&] { return serve(*plug); });
}

OSStatus auInitialize(void* self) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoInitialize(); });
}
OSStatus auUninitialize(void* self) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoUninitialize(); });
}
OSStatus auGetPropertyInfo(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           UInt32* outDataSize, Boolean* outWritable) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoGetPropertyInfo(id, scope, element, outDataSize, outWritable); });
}
OSStatus auGetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       void* outData, UInt32* ioDataSize) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoGetProperty(id, scope, element, outData, ioDataSize); });
}
OSStatus auSetProperty(void* self, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                       const void* inData, UInt32 inDataSize) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoSetProperty(id, scope, element, inData, inDataSize); });
}
OSStatus auGetParameter(void* self, AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                        AudioUnitParameterValue* outValue) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoGetParameter(id, scope, element, outValue); });
}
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
OSStatus auRemovePropertyListener(void* self, AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoRemovePropertyListener(id, proc, nullptr, false); });
}
OSStatus auRemovePropertyListenerWithUserData(void* self, AudioUnitPropertyID id,
                                              AudioUnitPropertyListenerProc proc, void* userData) {
    return enter(self, [&](IPlugAU& plug) { return plug.DoRemovePropertyListener(id, proc, userData, true); });
}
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

template <typename Method> AudioComponentMethod method(Method m) {
    return reinterpret_cast<AudioComponentMethod>(m);
}

} // namespace

IPlugAU::IPlugAU(const InstanceInfo& info, const Config& config)
    : IPlugAPIBase(config), IPlugProcessor(config), mCocoaViewClassName(info.mCocoaViewFactoryClassName),
      mClumps(new std::atomic<int>[static_cast<size_t>(NParams())]),
      mUnitNames(new std::atomic<CFStringRef>[static_cast<size_t>(NParams())]) {
    SetLatency(config.latency);
    for (int i = 0; i < NParams(); ++i) {
        mClumps[static_cast<size_t>(i)].store(-1);
        mUnitNames[static_cast<size_t>(i)].store(nullptr);
    }
    if (config.plugHasUI) {
        CFStringRef bundleID = makeString(config.bundleID.c_str());
        mBundle = CFBundleGetBundleWithIdentifier(bundleID);
        CFRelease(bundleID);
    }
}

IPlugAU::~IPlugAU() {
    StopIdleTimer();
    for (int i = 0; i < NParams(); ++i) {
        if (CFStringRef name = mUnitNames[static_cast<size_t>(i)].load(); name != nullptr) {
            CFRelease(name);
        }
    }
}

OSStatus IPlugAU::Close() {
    if (mRenders.IsInsideRender() || mPropertyListeners.IsCallingOnThisThread()) {
        return kAudioUnitErr_CannotDoInCurrentContext;
    }
    mHostCalls.CloseAndWaitOut();
    StopIdleTimer();
    return noErr;
}

IPlugAU* IPlugAU::FromInstanceBlock(void* self) {
    return reinterpret_cast<IPlugAU*>(static_cast<char*>(self) + kInstanceBlockHeaderBytes);
}

int IPlugAU::GetComponentType() const {
    return static_cast<int>(GetConfig().plugDoesMidiIn ? kAudioUnitType_MusicEffect : kAudioUnitType_Effect);
}

// ---- idle timer

void IPlugAU::IdleTimerFired(CFRunLoopTimerRef, void* info) {
    static_cast<IPlugAU*>(info)->OnIdleTick();
}

void IPlugAU::StartIdleTimer() {
    if (mIdleTimer != nullptr) {
        return;
    }
    CFRunLoopTimerContext context{0, this, nullptr, nullptr, nullptr};
    mIdleTimer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + kIdleIntervalSeconds,
                                      kIdleIntervalSeconds, 0, 0, IdleTimerFired, &context);
    CFRunLoopAddTimer(CFRunLoopGetMain(), mIdleTimer, kCFRunLoopCommonModes);
}

void IPlugAU::StopIdleTimer() {
    if (mIdleTimer == nullptr) {
        return;
    }
    CFRunLoopTimerInvalidate(mIdleTimer); // waits for a tick running on the main thread
    CFRelease(mIdleTimer);
    mIdleTimer = nullptr;
}

// ---- parameter events from the editor

void IPlugAU::NotifyParameterEvent(UInt32 eventType, int paramIdx) const {
    if (paramIdx < 0 || paramIdx >= NParams()) {
        return;
    }
    AudioUnitEvent event{};
    event.mEventType = eventType;
    event.mArgument.mParameter = {mCI, static_cast<AudioUnitParameterID>(paramIdx), kAudioUnitScope_Global,
                                  0};
    AUEventListenerNotify(nullptr, nullptr, &event);
}

void IPlugAU::InformHostOfParamChange(int paramIdx, double) {
    NotifyParameterEvent(kAudioUnitEvent_ParameterValueChange, paramIdx);
}

void IPlugAU::BeginInformHostOfParamChangeFromUI(int paramIdx) {
    NotifyParameterEvent(kAudioUnitEvent_BeginParameterChangeGesture, paramIdx);
}

void IPlugAU::EndInformHostOfParamChangeFromUI(int paramIdx) {
    NotifyParameterEvent(kAudioUnitEvent_EndParameterChangeGesture, paramIdx);
}

void IPlugAU::OnRestoreState() {
    for (int i = 0; i < NParams(); ++i) {
        SendParameterValueFromAPI(i);
    }
}

// ---- selectors

AudioComponentMethod IPlugAU::AUMethodLookup(SInt16 selector) {
    switch (selector) {
    case kAudioUnitInitializeSelect:
        return method(auInitialize);
    case kAudioUnitUninitializeSelect:
        return method(auUninitialize);
    case kAudioUnitGetPropertyInfoSelect:
        return method(auGetPropertyInfo);
    case kAudioUnitGetPropertySelect:
        return method(auGetProperty);
    case kAudioUnitSetPropertySelect:
        return method(auSetProperty);
    case kAudioUnitGetParameterSelect:
        return method(auGetParameter);
    case kAudioUnitSetParameterSelect:
        return method(auSetParameter);
    case kAudioUnitResetSelect:
        return method(auReset);
    case kAudioUnitAddPropertyListenerSelect:
        return method(auAddPropertyListener);
    case kAudioUnitRemovePropertyListenerSelect:
        return method(auRemovePropertyListener);
    case kAudioUnitRenderSelect:
        return method(auRender);
    case kAudioUnitAddRenderNotifySelect:
        return method(auAddRenderNotify);
    case kAudioUnitRemoveRenderNotifySelect:
        return method(auRemoveRenderNotify);
    case kAudioUnitScheduleParametersSelect:
        return method(auScheduleParameters);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return method(auRemovePropertyListenerWithUserData);
    default:
        return nullptr;
    }
}

ComponentResult IPlugAU::IPlugAUEntry(ComponentParameters* params, void* pPlug) {
    const SInt16 selector = params->what;
    auto* instance = ComponentArgument<ComponentInstance>(params, 0);
    if (selector == kComponentOpenSelect) {
        IPlugAU* plug = nullptr;
        try {
            plug = MakePlugInstance(nullptr);
        } catch (const std::exception&) {
            return memFullErr; // no exception may leave the entry point; the host gets no instance
        }
        plug->PruneUninitializedPresets();
        plug->SetComponentInstance(instance);
        SetComponentInstanceStorage(instance, reinterpret_cast<Handle>(plug));
        plug->StartIdleTimer();
        return noErr;
    }
    auto* plug = static_cast<IPlugAU*>(pPlug);
    if (plug == nullptr) {
        return badComponentInstance;
    }
    if (selector == kComponentCloseSelect) {
        const OSStatus closed = plug->Close();
        if (closed == noErr) {
            delete plug;
        }
        return closed;
    }
    return plug->Enter([&] { return plug->ServeLegacy(params); });
}

ComponentResult IPlugAU::ServeLegacy(ComponentParameters* params) {
    const SInt16 selector = params->what;
    auto a = [params](int index) { return params->params[index]; };
    switch (selector) {
    case kComponentCanDoSelect: {
        const auto asked = ComponentArgument<SInt16>(params, 1);
        const bool served =
            (asked >= kAudioUnitInitializeSelect && asked <= kAudioUnitSetParameterSelect) ||
            (asked >= kAudioUnitResetSelect && asked <= kAudioUnitRemovePropertyListenerSelect) ||
            (asked >= kAudioUnitRenderSelect && asked <= kAudioUnitScheduleParametersSelect);
        return served ? 1 : 0;
    }
    case kComponentVersionSelect:
        return GetPluginVersion();
    case kAudioUnitInitializeSelect:
        return DoInitialize();
    case kAudioUnitUninitializeSelect:
        return DoUninitialize();
    case kAudioUnitGetPropertyInfoSelect:
        return DoGetPropertyInfo(static_cast<AudioUnitPropertyID>(a(1)),
                                       static_cast<AudioUnitScope>(a(2)), static_cast<AudioUnitElement>(a(3)),
                                       ComponentArgument<UInt32*>(params, 4),
                                       ComponentArgument<Boolean*>(params, 5));
    case kAudioUnitGetPropertySelect:
        return DoGetProperty(static_cast<AudioUnitPropertyID>(a(1)), static_cast<AudioUnitScope>(a(2)),
                                   static_cast<AudioUnitElement>(a(3)), ComponentArgument<void*>(params, 4),
                                   ComponentArgument<UInt32*>(params, 5));
    case kAudioUnitSetPropertySelect:
        return DoSetProperty(static_cast<AudioUnitPropertyID>(a(1)), static_cast<AudioUnitScope>(a(2)),
                                   static_cast<AudioUnitElement>(a(3)),
                                   ComponentArgument<const void*>(params, 4), static_cast<UInt32>(a(5)));
    case kAudioUnitGetParameterSelect:
        return DoGetParameter(static_cast<AudioUnitParameterID>(a(1)),
                                    static_cast<AudioUnitScope>(a(2)), static_cast<AudioUnitElement>(a(3)),
                                    ComponentArgument<AudioUnitParameterValue*>(params, 4));
    case kAudioUnitSetParameterSelect:
        return DoSetParameter(static_cast<AudioUnitParameterID>(a(1)),
                                    static_cast<AudioUnitScope>(a(2)), static_cast<AudioUnitElement>(a(3)),
                                    ComponentArgument<Float32>(params, 4));
    case kAudioUnitResetSelect:
        return DoReset(static_cast<AudioUnitScope>(a(1)), static_cast<AudioUnitElement>(a(2)));
    case kAudioUnitAddPropertyListenerSelect:
        return DoAddPropertyListener(static_cast<AudioUnitPropertyID>(a(1)),
                                           ComponentArgument<AudioUnitPropertyListenerProc>(params, 2),
                                           ComponentArgument<void*>(params, 3));
    case kAudioUnitRemovePropertyListenerSelect:
        return DoRemovePropertyListener(static_cast<AudioUnitPropertyID>(a(1)),
                                              ComponentArgument<AudioUnitPropertyListenerProc>(params, 2),
                                              nullptr, false);
    case kAudioUnitRemovePropertyListenerWithUserDataSelect:
        return DoRemovePropertyListener(static_cast<AudioUnitPropertyID>(a(1)),
                                              ComponentArgument<AudioUnitPropertyListenerProc>(params, 2),
                                              ComponentArgument<void*>(params, 3), true);
    case kAudioUnitRenderSelect:
        return DoRender(ComponentArgument<AudioUnitRenderActionFlags*>(params, 1),
                              ComponentArgument<const AudioTimeStamp*>(params, 2), static_cast<UInt32>(a(3)),
                              static_cast<UInt32>(a(4)), ComponentArgument<AudioBufferList*>(params, 5));
    case kAudioUnitAddRenderNotifySelect:
        return DoAddRenderNotify(ComponentArgument<AURenderCallback>(params, 1),
                                       ComponentArgument<void*>(params, 2));
    case kAudioUnitRemoveRenderNotifySelect:
        return DoRemoveRenderNotify(ComponentArgument<AURenderCallback>(params, 1),
                                          ComponentArgument<void*>(params, 2));
    case kAudioUnitScheduleParametersSelect:
        return DoScheduleParameters(ComponentArgument<const AudioUnitParameterEvent*>(params, 1),
                                          static_cast<UInt32>(a(2)));
    case kMusicDevicePrepareInstrumentSelect:
    case kMusicDeviceReleaseInstrumentSelect:
    case kMusicDeviceStartNoteSelect:
    case kMusicDeviceStopNoteSelect:
        return noErr;
    default: // the MIDI and SysEx selectors included: the plug-in takes no MIDI
        return badComponentSelector;
    }
}

// ---- initialisation and reset

// Sizes the render buffers for maxFrames. Throws std::bad_alloc and then leaves them as they were.
void IPlugAU::AllocateBuffers(UInt32 maxFrames) {
    const size_t frames = maxFrames;
    std::vector<float> inputFloat(4 * frames);
    std::vector<double> inputDouble(4 * frames);
    std::vector<double> outputDouble(2 * frames);
    std::vector<float> ownOutputFloat(2 * frames);
    std::vector<double> zeros(frames);
    mInputFloat.swap(inputFloat);
    mInputDouble.swap(inputDouble);
    mOutputDouble.swap(outputDouble);
    mOwnOutputFloat.swap(ownOutputFloat);
    mZeros.swap(zeros);
}

std::unique_lock<std::mutex> IPlugAU::LockConfiguration() {
    return mRenders.IsInsideRender() ? std::unique_lock<std::mutex>() : std::unique_lock<std::mutex>(mConfigLock);
}

void IPlugAU::SetInputSource(AudioUnitElement bus, const InputSource& source) {
    const int next = 1 - mActiveInputs.load();
    InputSources& sources = mInputSets[static_cast<size_t>(next)];
    sources = ActiveInputs();
    sources[bus] = source;
    mActiveInputs.store(next);
    mRenders.WaitOutRender(); // from here no render reads the other set, which the next change writes
}

OSStatus IPlugAU::DoInitialize() {
    const auto lock = LockConfiguration();
    if (mInitialized.load()) {
        return noErr;
    }
    if (mRenders.IsInsideRender()) {
        return kAudioUnitErr_CannotDoInCurrentContext; // the render in flight uses the buffers this replaces
    }
    const int sidechain = ActiveInputs()[1].connected() ? static_cast<int>(mInputChannels[1]) : 0;
    if (!LegalIO(static_cast<int>(mInputChannels[0]), sidechain, static_cast<int>(mOutputChannels))) {
        return badComponentSelector;
    }
    try {
        AllocateBuffers(mMaxFrames.load());
    } catch (const std::bad_alloc&) {
        return kAudioUnitErr_FailedInitialization;
    }
    mInitialized.store(true);
    OnParamReset(kReset);
    return noErr;
}

OSStatus IPlugAU::DoUninitialize() {
    const auto lock = LockConfiguration();
    if (!mInitialized.load()) {
        return noErr;
    }
    if (mRenders.IsInsideRender()) {
        return kAudioUnitErr_CannotDoInCurrentContext; // it would have to wait for its own render
    }
    mInitialized.store(false);
    mRenders.WaitOutRender(); // the buffers may change once this returns
    return noErr;
}

OSStatus IPlugAU::DoReset(AudioUnitScope, AudioUnitElement) {
    const auto lock = LockConfiguration();
    CountStreamRestart();
    OnReset();
    return noErr;
}

// ---- parameters

OSStatus IPlugAU::DoGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                 AudioUnitParameterValue* outValue) {
    if (scope != kAudioUnitScope_Global) {
        return kAudioUnitErr_InvalidProperty;
    }
    const IParam* param = HostParam(id);
    if (param == nullptr) {
        return kAudioUnitErr_InvalidParameter;
    }
    if (outValue == nullptr) {
        return kAudio_ParamError;
    }
    *outValue = static_cast<AudioUnitParameterValue>(param->Value());
    return noErr;
}

OSStatus IPlugAU::CheckParameterValue(AudioUnitParameterID id, AudioUnitScope scope,
                                      AudioUnitParameterValue value) {
    if (scope != kAudioUnitScope_Global) {
        return kAudioUnitErr_InvalidProperty;
    }
    if (HostParam(id) == nullptr) {
        return kAudioUnitErr_InvalidParameter;
    }
    if (!std::isfinite(value)) {
        return kAudioUnitErr_InvalidParameterValue; // the parameter keeps its value
    }
    return noErr;
}

OSStatus IPlugAU::DoSetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                 AudioUnitParameterValue value) {
    if (const OSStatus refused = CheckParameterValue(id, scope, value); refused != noErr) {
        return refused;
    }
    HostParam(id)->Set(static_cast<double>(value));
    SendParameterValueFromAPI(static_cast<int>(id));
    OnParamChange(static_cast<int>(id), kHost);
    return noErr;
}

OSStatus IPlugAU::DoScheduleParameters(const AudioUnitParameterEvent* events, UInt32 nEvents) {
    if (events == nullptr && nEvents > 0) {
        return kAudio_ParamError;
    }
    // A list is checked whole before any of it is applied, so a refused list changes nothing.
    for (UInt32 i = 0; i < nEvents; ++i) {
        const AudioUnitParameterEvent& e = events[i];
        if (e.eventType == kParameterEvent_Immediate) {
            if (const OSStatus refused = CheckParameterValue(e.parameter, e.scope, e.eventValues.immediate.value);
                refused != noErr) {
                return refused;
            }
        }
    }
    for (UInt32 i = 0; i < nEvents; ++i) {
        const AudioUnitParameterEvent& e = events[i];
        if (e.eventType == kParameterEvent_Immediate) {
            DoSetParameter(e.parameter, e.scope, e.element, e.eventValues.immediate.value);
        }
    }
    return noErr;
}

IParam* IPlugAU::HostParam(UInt32 id) {
    return id < static_cast<UInt32>(NParams()) ? GetParam(static_cast<int>(id)) : nullptr;
}

// The clump of the group of parameter paramIdx, numbered on the first ask. Each round either finds
// the group among the numbered clumps or tries to number it next; a thread that finds the next place
// taken (by its own group or another) moves the count on for the thread that took it and looks again.
UInt32 IPlugAU::ClumpID(int paramIdx) {
    const char* group = GetParam(paramIdx)->GetGroup();
    int first = 0; // the group's first parameter, which names it
    while (std::strcmp(GetParam(first)->GetGroup(), group) != 0) {
        ++first;
    }
    for (;;) {
        UInt32 count = mClumpCount.load(std::memory_order_acquire);
        for (UInt32 n = 0; n < count; ++n) {
            if (mClumps[n].load(std::memory_order_relaxed) == first) {
                return n + 1;
            }
        }
        const UInt32 next = count;
        int unnumbered = -1;
        const bool numbered = mClumps[next].compare_exchange_strong(unnumbered, first, std::memory_order_relaxed);
        mClumpCount.compare_exchange_strong(count, next + 1, std::memory_order_release);
        if (numbered || unnumbered == first) {
            return next + 1;
        }
    }
}

// The custom unit's name, made once and owned by the unit; a thread that loses the race to make it
// releases its own.
CFStringRef IPlugAU::UnitName(int paramIdx) {
    std::atomic<CFStringRef>& slot = mUnitNames[static_cast<size_t>(paramIdx)];
    CFStringRef name = slot.load(std::memory_order_acquire);
    if (name == nullptr) {
        CFStringRef made = makeString(GetParam(paramIdx)->GetCustomUnit());
        if (slot.compare_exchange_strong(name, made, std::memory_order_acq_rel)) {
            name = made;
        } else {
            CFRelease(made);
        }
    }
    return name;
}

OSStatus IPlugAU::GetParameterInfo(AudioUnitParameterID id, AudioUnitParameterInfo& info) {
    const IParam* param = HostParam(id);
    if (param == nullptr) {
        return kAudioUnitErr_InvalidParameter;
    }
    info = AudioUnitParameterInfo{};
    std::strncpy(info.name, param->GetName(), sizeof info.name - 1);
    info.cfNameString = makeString(param->GetName());
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                 kAudioUnitParameterFlag_IsHighResolution | kAudioUnitParameterFlag_HasCFNameString |
                 kAudioUnitParameterFlag_CFNameRelease;
    if (!param->GetCanAutomate()) {
        info.flags |= kAudioUnitParameterFlag_NonRealTime;
    }
    if (param->HasDisplayTexts()) {
        info.flags |= kAudioUnitParameterFlag_ValuesHaveStrings;
    }
    if (param->IsExponential()) {
        info.flags |= kAudioUnitParameterFlag_DisplayLogarithmic;
    }
    if (param->GetGroup()[0] != '\0') {
        info.flags |= kAudioUnitParameterFlag_HasClump;
        info.clumpID = ClumpID(static_cast<int>(id));
    }
    if (param->Type() == IParam::kTypeBool) {
        info.unit = kAudioUnitParameterUnit_Boolean;
    } else if (const char* unitName = param->GetCustomUnit(); unitName != nullptr && unitName[0] != '\0') {
        info.unit = kAudioUnitParameterUnit_CustomUnit;
        info.unitName = UnitName(static_cast<int>(id)); // owned by the unit, not the host
    } else {
        info.unit = kAudioUnitParameterUnit_Generic;
    }
    info.minValue = static_cast<AudioUnitParameterValue>(param->GetMin());
    info.maxValue = static_cast<AudioUnitParameterValue>(param->GetMax());
    info.defaultValue = static_cast<AudioUnitParameterValue>(param->GetDefault());
    return noErr;
}

// ---- properties

OSStatus IPlugAU::DoGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    UInt32* outDataSize, Boolean* outWritable) {
    UInt32 size = 0;
    bool writable = false;
    const bool global = scope == kAudioUnitScope_Global;
    const bool input = scope == kAudioUnitScope_Input;
    const bool busScope = (input && element < 2) || (scope == kAudioUnitScope_Output && element == 0);
    switch (id) {
    case kAudioUnitProperty_ClassInfo:
        if (!global) {
            return kAudioUnitErr_InvalidScope;
        }
        size = sizeof(CFPropertyListRef);
        writable = true;
        break;
    case kAudioUnitProperty_MakeConnection:
    case kAudioUnitProperty_SetRenderCallback:
        if (!input) {
            return kAudioUnitErr_InvalidScope;
        }
        if (element >= 2) {
            return kAudioUnitErr_InvalidElement;
        }
        size = id == kAudioUnitProperty_MakeConnection ? sizeof(AudioUnitConnection)
                                                       : sizeof(AURenderCallbackStruct);
        writable = true;
        break;
    case kAudioUnitProperty_SampleRate:
    case kAudioUnitProperty_StreamFormat:
        if (global) {
            return kAudioUnitErr_InvalidScope;
        }
        if (!busScope) {
            return kAudioUnitErr_InvalidElement;
        }
        size = id == kAudioUnitProperty_SampleRate ? sizeof(Float64) : sizeof(AudioStreamBasicDescription);
        writable = true;
        break;
    case kAudioUnitProperty_ParameterList:
        size = global ? static_cast<UInt32>(NParams() * sizeof(AudioUnitParameterID)) : 0;
        break;
    case kAudioUnitProperty_ParameterInfo:
        if (!global) {
            return kAudioUnitErr_InvalidScope;
        }
        if (HostParam(element) == nullptr) {
            return kAudioUnitErr_InvalidParameter;
        }
        size = sizeof(AudioUnitParameterInfo);
        break;
    case kAudioUnitProperty_ElementCount:
        if (!global && !input && scope != kAudioUnitScope_Output) {
            return kAudioUnitErr_InvalidScope;
        }
        size = sizeof(UInt32);
        break;
    case kAudioUnitProperty_Latency:
    case kAudioUnitProperty_TailTime:
        if (!global) {
            return kAudioUnitErr_InvalidScope;
        }
        size = sizeof(Float64);
        break;
    case kAudioUnitProperty_SupportedNumChannels:
        if (!global) {
            return kAudioUnitErr_InvalidScope;
        }
        size = static_cast<UInt32>(NIOConfigs() * sizeof(AUChannelInfo));
        break;
    case kAudioUnitProperty_MaximumFramesPerSlice:
    case kAudioUnitProperty_BypassEffect:
        if (!global) {
            return kAudioUnitErr_InvalidScope;
        }
        size = sizeof(UInt32);
        writable = true;
        break;
    case kAudioUnitProperty_ParameterValueStrings: {
        const IParam* param = HostParam(element);
        if (!global || param == nullptr || !param->HasDisplayTexts()) {
            return kAudioUnitErr_InvalidProperty;
        }
        size = sizeof(CFArrayRef);
        break;
    }
    case kAudioUnitProperty_FactoryPresets:
        if (!global) {
            return kAudioUnitErr_InvalidScope;
        }
        size = sizeof(CFArrayRef);
        break;
    case kAudioUnitProperty_PresentPreset:
    case kAudioUnitProperty_CurrentPreset:
        if (!global) {
            return kAudioUnitErr_InvalidScope;
        }
        size = sizeof(AUPreset);
        writable = true;
        break;
    case kAudioUnitProperty_CocoaUI:
        if (!global) {
            return kAudioUnitErr_InvalidScope;
        }
        if (mBundle == nullptr) {
            return kAudioUnitErr_InvalidProperty;
        }
        size = sizeof(AudioUnitCocoaViewInfo);
        break;
    case kAudioUnitProperty_ParameterStringFromValue:
        size = sizeof(AudioUnitParameterStringFromValue);
        break;
    case kAudioUnitProperty_ParameterValueFromString:
        size = sizeof(AudioUnitParameterValueFromString);
        break;
    case kAudioUnitProperty_ParameterClumpName:
        size = sizeof(AudioUnitParameterNameInfo);
        break;
    case kIPlugObjectPropertyID:
        if (!global) {
            return kAudioUnitErr_InvalidScope;
        }
        size = sizeof(IPlugAU*);
        break;
    default:
        return kAudioUnitErr_InvalidProperty;
    }
    if (outDataSize != nullptr) {
        *outDataSize = size;
    }
    if (outWritable != nullptr) {
        *outWritable = writable;
    }
    return noErr;
}

OSStatus IPlugAU::DoGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                void* outData, UInt32* ioDataSize) {
    UInt32 size = 0;
    Boolean writable = false;
    if (const OSStatus info = DoGetPropertyInfo(id, scope, element, &size, &writable); info != noErr) {
        return info;
    }
    if (ioDataSize == nullptr) {
        return kAudio_ParamError;
    }
    if (outData == nullptr) { // a size query
        *ioDataSize = size;
        return noErr;
    }
    if (*ioDataSize < size) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef state = nullptr;
        GetState(&state);
        return copyOut(state, outData, ioDataSize);
    }
    case kAudioUnitProperty_MakeConnection: {
        const auto lock = LockConfiguration();
        const InputSource& source = ActiveInputs()[element];
        return copyOut(AudioUnitConnection{source.sourceUnit, source.sourceOutput, element}, outData,
                       ioDataSize);
    }
    case kAudioUnitProperty_SetRenderCallback: {
        const auto lock = LockConfiguration();
        const InputSource& source = ActiveInputs()[element];
        return copyOut(AURenderCallbackStruct{source.callback, source.callbackRefCon}, outData, ioDataSize);
    }
    case kAudioUnitProperty_SampleRate:
        return copyOut(Float64{GetSampleRate()}, outData, ioDataSize);
    case kAudioUnitProperty_StreamFormat: {
        const UInt32 channels = scope == kAudioUnitScope_Input ? mInputChannels[element] : mOutputChannels;
        return copyOut(canonicalFormat(GetSampleRate(), channels), outData, ioDataSize);
    }
    case kAudioUnitProperty_ParameterList: {
        auto* ids = static_cast<AudioUnitParameterID*>(outData);
        for (UInt32 i = 0; i < size / sizeof(AudioUnitParameterID); ++i) {
            ids[i] = i;
        }
        *ioDataSize = size;
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo info;
        const OSStatus result = GetParameterInfo(element, info);
        return result != noErr ? result : copyOut(info, outData, ioDataSize);
    }
    case kAudioUnitProperty_ElementCount: {
        const UInt32 count = scope == kAudioUnitScope_Input ? 2 : 1;
        return copyOut(count, outData, ioDataSize);
    }
    case kAudioUnitProperty_Latency:
        return copyOut(Float64{GetLatency() / GetSampleRate()}, outData, ioDataSize);
    case kAudioUnitProperty_TailTime:
        return copyOut(Float64{GetTailSeconds()}, outData, ioDataSize);
    case kAudioUnitProperty_SupportedNumChannels: {
        auto* channels = static_cast<AUChannelInfo*>(outData);
        for (int i = 0; i < NIOConfigs(); ++i) {
            const ChannelCounts counts = GetIOConfig(i).MainChannels();
            channels[i] = {static_cast<SInt16>(counts.inChannels), static_cast<SInt16>(counts.outChannels)};
        }
        *ioDataSize = size;
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        return copyOut(UInt32{mMaxFrames.load()}, outData, ioDataSize);
    case kAudioUnitProperty_BypassEffect:
        return copyOut(UInt32{GetBypassed() ? 1u : 0u}, outData, ioDataSize);
    case kAudioUnitProperty_ParameterValueStrings: {
        const IParam* param = GetParam(static_cast<int>(element));
        CFMutableArrayRef texts =
            CFArrayCreateMutable(nullptr, param->NDisplayTexts(), &kCFTypeArrayCallBacks);
        for (int i = 0; i < param->NDisplayTexts(); ++i) {
            CFStringRef text = makeString(param->GetDisplayTextAtIdx(i));
            CFArrayAppendValue(texts, text);
            CFRelease(text);
        }
        return copyOut(static_cast<CFArrayRef>(texts), outData, ioDataSize);
    }
    case kAudioUnitProperty_FactoryPresets: {
        CFArrayRef presets = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
        return copyOut(presets, outData, ioDataSize);
    }
    case kAudioUnitProperty_PresentPreset:
    case kAudioUnitProperty_CurrentPreset: {
        const AUPreset preset{NPresets() > 0 ? GetCurrentPresetIdx() : -1,
                              makeString(GetCurrentPresetName())};
        return copyOut(preset, outData, ioDataSize);
    }
    case kAudioUnitProperty_CocoaUI: {
        AudioUnitCocoaViewInfo view{CFBundleCopyBundleURL(mBundle), {makeString(mCocoaViewClassName.c_str())}};
        return copyOut(view, outData, ioDataSize);
    }
    case kAudioUnitProperty_ParameterStringFromValue: {
        auto* request = static_cast<AudioUnitParameterStringFromValue*>(outData);
        const IParam* param = HostParam(request->inParamID);
        if (param == nullptr) {
            return kAudioUnitErr_InvalidParameter;
        }
        if (request->inValue != nullptr && !std::isfinite(*request->inValue)) {
            return kAudioUnitErr_InvalidParameterValue; // no value has a text for it
        }
        // A value outside the range shows as the value the parameter would take.
        const double value = request->inValue != nullptr
                                 ? std::clamp<double>(*request->inValue, param->GetMin(), param->GetMax())
                                 : param->Value();
        WDL_String text;
        param->GetDisplayForHost(value, false, text);
        request->outString = makeString(text.Get());
        *ioDataSize = size;
        return noErr;
    }
    case kAudioUnitProperty_ParameterValueFromString: {
        auto* request = static_cast<AudioUnitParameterValueFromString*>(outData);
        const IParam* param = HostParam(request->inParamID);
        if (param == nullptr) {
            return kAudioUnitErr_InvalidParameter;
        }
        if (request->inString == nullptr || CFGetTypeID(request->inString) != CFStringGetTypeID()) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        // Room for the whole text (at most three UTF-8 bytes per UTF-16 unit), however long it is.
        std::vector<char> text(static_cast<size_t>(CFStringGetLength(request->inString)) * 3 + 1);
        CFStringGetCString(request->inString, text.data(), static_cast<CFIndex>(text.size()),
                           kCFStringEncodingUTF8);
        request->outValue = static_cast<AudioUnitParameterValue>(param->StringToValue(text.data()));
        *ioDataSize = size;
        return noErr;
    }
    case kAudioUnitProperty_ParameterClumpName: {
        auto* request = static_cast<AudioUnitParameterNameInfo*>(outData);
        if (request->inID == kAudioUnitClumpID_System || request->inID > mClumpCount.load(std::memory_order_acquire)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        request->outName = makeString(GetParam(mClumps[request->inID - 1].load(std::memory_order_relaxed))->GetGroup());
        *ioDataSize = size;
        return noErr;
    }
    case kIPlugObjectPropertyID:
        return copyOut(this, outData, ioDataSize);
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus IPlugAU::DoSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                const void* inData, UInt32 inDataSize) {
    UInt32 size = 0;
    Boolean writable = false;
    if (const OSStatus info = DoGetPropertyInfo(id, scope, element, &size, &writable); info != noErr) {
        return info;
    }
    if (!writable) {
        return kAudioUnitErr_PropertyNotWritable;
    }
    if (mRenders.IsInsideRender()) {
        // Some would wait for this render (new buffers, inputs, channel counts), and the others would
        // lock or allocate on the render thread, as telling the listeners does.
        return kAudioUnitErr_CannotDoInCurrentContext;
    }
    OSStatus result = noErr;
    {
        const auto lock = LockConfiguration();
        result = ApplyProperty(id, scope, element, inData, inDataSize);
    }
    if (result == noErr) { // without the lock, so a listener may call the unit
        mPropertyListeners.Notify(mCI, id, scope, element);
    }
    return result;
}

OSStatus IPlugAU::ApplyProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                const void* inData, UInt32 inDataSize) {
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef state = nullptr;
        return readIn(inData, inDataSize, state) ? SetState(state) : kAudioUnitErr_InvalidPropertyValue;
    }
    case kAudioUnitProperty_MakeConnection: {
        AudioUnitConnection connection{};
        if (!readIn(inData, inDataSize, connection)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        SetInputSource(element, {connection.sourceAudioUnit, connection.sourceOutputNumber, nullptr, nullptr});
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback: {
        AURenderCallbackStruct callback{};
        if (!readIn(inData, inDataSize, callback)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        SetInputSource(element, {nullptr, 0, callback.inputProc, callback.inputProcRefCon});
        return noErr;
    }
    case kAudioUnitProperty_SampleRate: {
        Float64 rate = 0.0;
        if (!readIn(inData, inDataSize, rate) || !isUsableSampleRate(rate)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        SetSampleRate(rate);
        OnReset();
        return noErr;
    }
    case kAudioUnitProperty_StreamFormat: {
        AudioStreamBasicDescription format{};
        if (!readIn(inData, inDataSize, format)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        if (!isCanonicalFloat(format) || format.mChannelsPerFrame < 1 ||
            format.mChannelsPerFrame > kMaxChannels) {
            return kAudioUnitErr_FormatNotSupported;
        }
        std::atomic<UInt32>& channels = scope == kAudioUnitScope_Input ? mInputChannels[element] : mOutputChannels;
        if (channels.load() != format.mChannelsPerFrame) {
            if (IsInitialized()) {
                return kAudioUnitErr_Initialized;
            }
            channels.store(format.mChannelsPerFrame); // written only while no render can read it
        }
        if (format.mSampleRate != GetSampleRate()) {
            SetSampleRate(format.mSampleRate);
            OnReset(); // the tail and the processing follow the new rate
        }
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        UInt32 frames = 0;
        if (!readIn(inData, inDataSize, frames) || frames == 0 || frames > kLargestMaxFrames) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        if (IsInitialized() && frames != mMaxFrames.load()) {
            // New render buffers while no render runs; a render meanwhile is refused as uninitialised.
            mInitialized.store(false);
            mRenders.WaitOutRender();
            try {
                AllocateBuffers(frames);
            } catch (const std::bad_alloc&) {
                mInitialized.store(true); // the old buffers and the old maximum stand
                return kAudioUnitErr_FailedInitialization;
            }
            mMaxFrames.store(frames); // before renders resume, so they check against the new buffers
            mInitialized.store(true);
        } else {
            mMaxFrames.store(frames);
        }
        SetBlockSize(static_cast<int>(frames));
        OnReset();
        return noErr;
    }
    case kAudioUnitProperty_BypassEffect: {
        UInt32 bypass = 0;
        if (!readIn(inData, inDataSize, bypass)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        SetBypassed(bypass != 0);
        OnReset();
        return noErr;
    }
    case kAudioUnitProperty_PresentPreset:
    case kAudioUnitProperty_CurrentPreset: {
        AUPreset preset{};
        if (!readIn(inData, inDataSize, preset)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        if (preset.presetNumber >= 0 && preset.presetNumber >= NPresets()) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        if (preset.presetNumber >= 0) {
            SelectPreset(GetPresetName(preset.presetNumber));
        }
        return noErr; // a user preset (negative number) only names the state the host saves next
    }
    default:
        return kAudioUnitErr_PropertyNotWritable;
    }
}

OSStatus IPlugAU::DoAddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                        void* userData) {
    if (proc == nullptr) {
        return kAudio_ParamError;
    }
    if (mRenders.IsInsideRender()) {
        return kAudioUnitErr_CannotDoInCurrentContext; // the listeners' lock is for host threads
    }
    mPropertyListeners.Add(id, proc, userData);
    return noErr;
}

OSStatus IPlugAU::DoRemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                           void* userData, bool matchUserData) {
    if (mRenders.IsInsideRender()) {
        return kAudioUnitErr_CannotDoInCurrentContext;
    }
    mPropertyListeners.Remove(id, proc, userData, matchUserData);
    return noErr;
}

// ---- state

OSStatus IPlugAU::GetState(CFPropertyListRef* outState) const {
    if (outState == nullptr) {
        return kAudio_ParamError;
    }
    CFMutableDictionaryRef state = CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                                             &kCFTypeDictionaryValueCallBacks);
    auto integer = [](SInt32 value) { return CFNumberCreate(nullptr, kCFNumberSInt32Type, &value); };
    setStateValue(state, kAUPresetVersionKey, integer(GetPluginVersion()));
    setStateValue(state, kAUPresetTypeKey, integer(GetComponentType()));
    setStateValue(state, kAUPresetSubtypeKey, integer(GetUniqueID()));
    setStateValue(state, kAUPresetManufacturerKey, integer(GetMfrID()));
    setStateValue(state, kAUPresetNameKey, makeString(GetCurrentPresetName()));
    std::vector<std::uint8_t> data;
    SerializeState(data);
    setStateValue(state, kAUPresetDataKey,
                  CFDataCreate(nullptr, data.data(), static_cast<CFIndex>(data.size())));
    *outState = state;
    return noErr;
}

OSStatus IPlugAU::SetState(CFPropertyListRef stateList) {
    if (stateList == nullptr || CFGetTypeID(stateList) != CFDictionaryGetTypeID()) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    const auto state = static_cast<CFDictionaryRef>(stateList);
    SInt32 version = 0;
    SInt32 type = 0;
    SInt32 subtype = 0;
    SInt32 manufacturer = 0;
    if (!getStateInteger(state, kAUPresetVersionKey, version) ||
        !getStateInteger(state, kAUPresetTypeKey, type) ||
        !getStateInteger(state, kAUPresetSubtypeKey, subtype) ||
        !getStateInteger(state, kAUPresetManufacturerKey, manufacturer)) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    const auto name = static_cast<CFStringRef>(getStateValue(state, kAUPresetNameKey, CFStringGetTypeID()));
    if (name == nullptr) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    if (type != GetComponentType() || subtype != GetUniqueID() || manufacturer != GetMfrID()) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    const auto data = static_cast<CFDataRef>(getStateValue(state, kAUPresetDataKey, CFDataGetTypeID()));
    if (data == nullptr) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    const std::span<const std::uint8_t> values(CFDataGetBytePtr(data),
                                               static_cast<size_t>(CFDataGetLength(data)));
    if (!StateValuesAreFinite(values, 0)) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    char presetName[kMaxPresetNameBytes + 1] = {};
    CFStringGetCString(name, presetName, sizeof presetName, kCFStringEncodingUTF8);
    if (presetName[0] != '\0') {
        SelectPreset(presetName);
    }
    UnserializeState(values, 0);
    OnParamReset(kPresetRecall);
    OnRestoreState();
    return noErr;
}

// ---- render

OSStatus IPlugAU::DoAddRenderNotify(AURenderCallback proc, void* userData) {
    if (proc == nullptr) {
        return kAudio_ParamError;
    }
    const auto lock = LockConfiguration();
    return mRenderNotifications.Add(proc, userData) ? noErr : kAudioUnitErr_CannotDoInCurrentContext;
}

OSStatus IPlugAU::DoRemoveRenderNotify(AURenderCallback proc, void* userData) {
    const auto lock = LockConfiguration();
    mRenderNotifications.Remove(proc, userData, mRenders);
    return noErr;
}

OSStatus IPlugAU::PullInput(const InputSources& inputs, int bus, AudioUnitRenderActionFlags* flags,
                            const AudioTimeStamp* timeStamp, UInt32 nFrames) {
    const InputSource& source = inputs[static_cast<size_t>(bus)];
    const size_t maxFrames = mZeros.size();
    StereoBufferList list{kMaxChannels, {}};
    for (int c = 0; c < kMaxChannels; ++c) {
        list.mBuffers[c] = {
            1, static_cast<UInt32>(nFrames * sizeof(float)),
            &mInputFloat[(static_cast<size_t>(bus) * kMaxChannels + static_cast<size_t>(c)) * maxFrames]};
    }
    list.mNumberBuffers = mInputChannels[static_cast<size_t>(bus)];
    AudioUnitRenderActionFlags pullFlags = flags != nullptr ? *flags : 0;
    const OSStatus result = source.sourceUnit != nullptr
                                ? AudioUnitRender(source.sourceUnit, &pullFlags, timeStamp,
                                                  source.sourceOutput, nFrames, list.get())
                                : source.callback(source.callbackRefCon, &pullFlags, timeStamp,
                                                  static_cast<UInt32>(bus), nFrames, list.get());
    if (result != noErr) {
        return result;
    }
    if (list.mNumberBuffers < mInputChannels[static_cast<size_t>(bus)]) {
        return kAudioUnitErr_InvalidPropertyValue; // fewer buffers than the bus has channels
    }
    for (int c = 0; c < kMaxChannels; ++c) {
        // A mono bus feeds both channels; the source may hand back buffers of its own.
        const AudioBuffer& buffer =
            list.mBuffers[std::min<UInt32>(static_cast<UInt32>(c), list.mNumberBuffers - 1)];
        if (buffer.mData == nullptr || buffer.mDataByteSize < nFrames * sizeof(float)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        const auto* samples = static_cast<const float*>(buffer.mData);
        double* converted =
            &mInputDouble[(static_cast<size_t>(bus) * kMaxChannels + static_cast<size_t>(c)) * maxFrames];
        for (UInt32 k = 0; k < nFrames; ++k) {
            converted[k] = samples[k];
        }
    }
    return noErr;
}

OSStatus IPlugAU::DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                           UInt32 outputBus, UInt32 nFrames, AudioBufferList* ioData) {
    const RenderGate::Render inFlight(mRenders);
    if (!inFlight.Entered()) {
        // Another render of this unit is in flight (on another thread, or this call comes from
        // inside it): a unit renders one slice at a time, so this one can only be done later.
        return kAudioUnitErr_CannotDoInCurrentContext;
    }
    if (!mInitialized.load()) {
        return kAudioUnitErr_Uninitialized;
    }
    if (outputBus != 0) {
        return kAudioUnitErr_InvalidElement;
    }
    if (nFrames > mMaxFrames.load() || timeStamp == nullptr ||
        (timeStamp->mFlags & kAudioTimeStampSampleTimeValid) == 0) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    if (ioData == nullptr || ioData->mNumberBuffers != mOutputChannels) {
        return kAudio_ParamError;
    }
    const InputSources& sources = ActiveInputs(); // read once: a change meanwhile goes to the other set
    if (!sources[0].connected()) {
        return kAudioUnitErr_NoConnection;
    }
    mRenderNotifications.Notify(kAudioUnitRenderAction_PreRender, timeStamp, outputBus, nFrames, ioData);
    const OSStatus result = RenderNoticed(sources, ioActionFlags, timeStamp, nFrames, ioData);
    // Every pre-render notice is followed by a post-render one, flagged when the render failed.
    const AudioUnitRenderActionFlags post = result == noErr ? kAudioUnitRenderAction_PostRender
                                                            : kAudioUnitRenderAction_PostRender |
                                                                  kAudioUnitRenderAction_PostRenderError;
    mRenderNotifications.Notify(post, timeStamp, outputBus, nFrames, ioData);
    return result;
}

// The render once its arguments are checked: pulls the inputs, processes and converts.
OSStatus IPlugAU::RenderNoticed(const InputSources& sources, AudioUnitRenderActionFlags* ioActionFlags,
                                const AudioTimeStamp* timeStamp, UInt32 nFrames, AudioBufferList* ioData) {
    const size_t maxFrames = mZeros.size();
    if (const OSStatus pulled = PullInput(sources, 0, ioActionFlags, timeStamp, nFrames); pulled != noErr) {
        return pulled;
    }
    double* inputs[4] = {&mInputDouble[0], &mInputDouble[maxFrames], mZeros.data(), mZeros.data()};
    if (sources[1].connected()) {
        if (const OSStatus pulled = PullInput(sources, 1, ioActionFlags, timeStamp, nFrames); pulled != noErr) {
            return pulled;
        }
        inputs[2] = &mInputDouble[2 * maxFrames];
        inputs[3] = &mInputDouble[3 * maxFrames];
    }

    float* outputFloat[2];
    for (UInt32 c = 0; c < mOutputChannels; ++c) {
        AudioBuffer& buffer = ioData->mBuffers[c];
        if (buffer.mData == nullptr) {
            buffer.mData = &mOwnOutputFloat[c * maxFrames];
        } else if (buffer.mDataByteSize < nFrames * sizeof(float)) {
            return kAudio_ParamError;
        }
        buffer.mDataByteSize = static_cast<UInt32>(nFrames * sizeof(float));
        outputFloat[c] = static_cast<float*>(buffer.mData);
    }

    if (GetBypassed()) {
        for (UInt32 c = 0; c < mOutputChannels; ++c) {
            for (UInt32 k = 0; k < nFrames; ++k) {
                outputFloat[c][k] = static_cast<float>(inputs[c][k]);
            }
        }
    } else {
        double* outputs[2] = {&mOutputDouble[0], &mOutputDouble[maxFrames]};
        ProcessBlock(inputs, outputs, static_cast<int>(nFrames));
        for (UInt32 c = 0; c < mOutputChannels; ++c) {
            for (UInt32 k = 0; k < nFrames; ++k) {
                outputFloat[c][k] = static_cast<float>(outputs[c][k]);
            }
        }
    }
    return noErr;
}

} // namespace iplug
