// The wrapper's life (construction, dispose, idle timer), parameter events from the editor,
// initialisation and reset, and the parameters.

#include "IPlugAU.h"
#include "CFText.h"

#include <AudioToolbox/AudioUnitUtilities.h>

#include <cmath>
#include <new>

namespace iplug {

namespace {
// Period of the idle timer: 20 ms, about 50 ticks a second.
constexpr double kIdleIntervalSeconds = 0.020;
} // namespace

IPlugAU::IPlugAU(const InstanceInfo& info, const Config& config)
    : IPlugAPIBase(config), IPlugProcessor(config), mCocoaViewClassName(info.mCocoaViewFactoryClassName),
      mClumps(new std::atomic<int>[static_cast<size_t>(NParams())]),
      mUnitNames(new std::atomic<CFStringRef>[static_cast<size_t>(NParams())]) {
    SetLatency(config.latency);
    for (int i = 0; i < NParams(); ++i) {
        // Every clump starts at -1 and every unit name empty, so the destructor releases only
        // names that were set later.
        mClumps[static_cast<size_t>(i)].store(-1);
        mUnitNames[static_cast<size_t>(i)].store(nullptr);
    }
    if (config.plugHasUI) {
        CFStringRef bundleID = makeString(config.bundleID.c_str());
        mBundle = CFBundleGetBundleWithIdentifier(bundleID);
        // The lookup string is released at once; by the Core Foundation Get rule, mBundle is not
        // owned and is never released here.
        CFRelease(bundleID);
    }
}

IPlugAU::~IPlugAU() {
    StopIdleTimer();
    for (int i = 0; i < NParams(); ++i) {
        // Each non-null unit name is held by the unit, so it is released here.
        if (CFStringRef name = mUnitNames[static_cast<size_t>(i)].load(); name != nullptr) {
            CFRelease(name);
        }
    }
}

OSStatus IPlugAU::Close() {
    // Waiting out host calls from inside a render, a property listener on this thread or an editor
    // edit on this thread would wait for itself, so Close refuses in those cases.
    if (mRenders.IsInsideRender() || mPropertyListeners.IsCallingOnThisThread() ||
        mEditingThreads.IncludesThisThread()) {
        return kAudioUnitErr_CannotDoInCurrentContext;
    }
    // No new host call is let in, and the ones inside finish before the idle timer stops.
    mHostCalls.CloseAndWaitOut();
    StopIdleTimer();
    return noErr;
}

IPlugAU* IPlugAU::FromInstanceBlock(void* self) {
    // The unit object begins kInstanceBlockHeaderBytes past the start of the block the host holds.
    return reinterpret_cast<IPlugAU*>(static_cast<char*>(self) + kInstanceBlockHeaderBytes);
}

int IPlugAU::GetComponentType() const {
    // A unit that takes MIDI in is reported as a music effect; any other unit is reported as an
    // effect.
    return static_cast<int>(GetConfig().plugDoesMidiIn ? kAudioUnitType_MusicEffect : kAudioUnitType_Effect);
}

// ---- idle timer

void IPlugAU::IdleTimerFired(CFRunLoopTimerRef, void* info) {
    static_cast<IPlugAU*>(info)->OnIdleTick();
}

void IPlugAU::StartIdleTimer() {
    // A second start keeps the one timer already running.
    if (mIdleTimer != nullptr) {
        return;
    }
    CFRunLoopTimerContext context{0, this, nullptr, nullptr, nullptr};
    // The first tick comes one interval from now and then repeats every interval; common modes
    // keep it firing during tracking loops on the main run loop.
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

// The host's listeners hear an edit on the editor's thread and may call the unit from there, or
// dispose of it, which Close refuses on this thread.
template <typename Edit> void IPlugAU::EditFromEditor(Edit&& edit) {
    // The edit runs as an admitted host call, with this thread listed as editing until it returns,
    // so a dispose attempted from a listener on this thread is refused.
    Enter([&] {
        const ThreadsInside::Stay editing(mEditingThreads);
        edit();
        return noErr;
    });
}

void IPlugAU::NotifyParameterEvent(UInt32 eventType, int paramIdx) const {
    // Indices outside the parameter range are dropped without notifying anyone.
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
    EditFromEditor([&] { NotifyParameterEvent(kAudioUnitEvent_BeginParameterChangeGesture, paramIdx); });
}

void IPlugAU::SendParameterValueFromUI(int paramIdx, double normalizedValue) {
    EditFromEditor([&] { IPlugAPIBase::SendParameterValueFromUI(paramIdx, normalizedValue); });
}

void IPlugAU::EndInformHostOfParamChangeFromUI(int paramIdx) {
    EditFromEditor([&] { NotifyParameterEvent(kAudioUnitEvent_EndParameterChangeGesture, paramIdx); });
}

void IPlugAU::OnRestoreState() {
    // After a state restore, each parameter's value is sent on, from index 0 to the last.
    for (int i = 0; i < NParams(); ++i) {
        SendParameterValueFromAPI(i);
    }
}

// ---- initialisation and reset

// Sizes the render buffers for maxFrames. Throws std::bad_alloc and then leaves them as they were.
void IPlugAU::AllocateBuffers(UInt32 maxFrames) {
    // Every vector is allocated before any is swapped in, so a throw leaves the members untouched;
    // for example, 512 frames gives 2048 input floats and 2048 input doubles, 1024 output doubles
    // and 1024 output floats, and 512 zeros.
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
    // A call made inside a render gets an empty lock and never touches the mutex; each Do method
    // then decides for itself whether to proceed.
    return mRenders.IsInsideRender() ? std::unique_lock<std::mutex>()
                                     : std::unique_lock<std::mutex>(mConfigLock);
}

void IPlugAU::SetInputSource(AudioUnitElement bus, const InputSource& source) {
    // Double buffering: with set 0 active, the change copies it into set 1, edits the bus there,
    // then publishes index 1.
    const int next = 1 - mActiveInputs.load();
    InputSources& sources = mInputSets[static_cast<size_t>(next)];
    sources = ActiveInputs();
    sources[bus] = source;
    mActiveInputs.store(next);
    mRenders.WaitOutRender(); // from here no render reads the other set, which the next change writes
}

OSStatus IPlugAU::DoInitialize() {
    const auto lock = LockConfiguration();
    // A repeated Initialize is a harmless no-op.
    if (mInitialized.load()) {
        return noErr;
    }
    if (mRenders.IsInsideRender()) {
        return kAudioUnitErr_CannotDoInCurrentContext; // the render in flight uses the buffers this replaces
    }
    // Sidechain channels count only while bus 1 has a connected source; otherwise 0 is checked.
    const int sidechain = ActiveInputs()[1].connected() ? static_cast<int>(mInputChannels[1]) : 0;
    if (!LegalIO(static_cast<int>(mInputChannels[0]), sidechain, static_cast<int>(mOutputChannels))) {
        // An illegal channel layout is refused before any buffer changes.
        return badComponentSelector;
    }
    try {
        AllocateBuffers(mMaxFrames.load());
    } catch (const std::bad_alloc&) {
        return kAudioUnitErr_FailedInitialization;
    }
    // The flag is raised only once the buffers exist, and the parameters are reset afterwards.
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
    // A reset counts a stream restart before calling the reset hook, holding the configuration
    // lock unless it runs inside a render.
    CountStreamRestart();
    OnReset();
    return noErr;
}

// ---- parameters

OSStatus IPlugAU::DoGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement,
                                 AudioUnitParameterValue* outValue) {
    // Parameters live only in global scope; the element is ignored.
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
    // NaN and infinities are refused.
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
    // The value is stored first, then sent on, and then the change hook runs with the host as its
    // source.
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
        // Only immediate events are checked, and only they are applied; other event types are
        // passed over in both loops and still give noErr.
        if (e.eventType == kParameterEvent_Immediate) {
            if (const OSStatus refused =
                    CheckParameterValue(e.parameter, e.scope, e.eventValues.immediate.value);
                refused != noErr) {
                return refused;
            }
        }
    }
    for (UInt32 i = 0; i < nEvents; ++i) {
        const AudioUnitParameterEvent& e = events[i];
        if (e.eventType == kParameterEvent_Immediate) {
            // The result is ignored because DoSetParameter refuses only through
            // CheckParameterValue, which the first loop has already passed for these same
            // arguments.
            DoSetParameter(e.parameter, e.scope, e.element, e.eventValues.immediate.value);
        }
    }
    return noErr;
}

IParam* IPlugAU::HostParam(UInt32 id) {
    // The id is unsigned, so only ids that are too large fail; with 8 parameters, id 8 gives null.
    return id < static_cast<UInt32>(NParams()) ? GetParam(static_cast<int>(id)) : nullptr;
}

} // namespace iplug
