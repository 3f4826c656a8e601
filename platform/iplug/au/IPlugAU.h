#pragma once

#include "HostCalls.h"
#include "ThreadsInside.h"
#include "IPlugAPIBase.h"
#include "IPlugProcessor.h"
#include "PropertyListeners.h"
#include "RenderGate.h"
#include "RenderNotifications.h"

#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace iplug {

// A private global property of the wrapper's units: the IPlugAU* behind the unit, read-only and
// pointer-sized. The bundle's view factory reads it to reach the plug-in it opens the editor of.
constexpr AudioUnitPropertyID kIPlugObjectPropertyID = 64000;

// The Audio Unit (v2) wrapper: serves the Audio Unit selectors and properties a host uses on top
// of the plug-in's parameters and processing hooks. 32-bit host buffers are converted to and from
// the 64-bit channels ProcessBlock works on; bypass copies the input; the state is the class-info
// dictionary of the parameter values.
class IPlugAU : public IPlugAPIBase, public IPlugProcessor {
  public:
    IPlugAU(const InstanceInfo& info, const Config& config);
    ~IPlugAU() override;

    // Component glue. On the factory road the plug-in object stands at this offset of the instance
    // block whose address the host passes to every method.
    static constexpr size_t kInstanceBlockHeaderBytes = 64;
    static IPlugAU* FromInstanceBlock(void* self);
    // The method serving an Audio Unit selector on the factory road, or nullptr.
    static AudioComponentMethod AUMethodLookup(SInt16 selector);
    // The Component Manager dispatcher of the legacy entry; pPlug is the instance's storage.
    static ComponentResult IPlugAUEntry(ComponentParameters* params, void* pPlug);

    void SetComponentInstance(AudioComponentInstance instance) { mCI = instance; }
    // The 20 ms main-thread idle timer. The glue starts it once the object is fully built; Close
    // stops it before the object is torn down, so OnIdle never meets a half-built plug-in.
    void StartIdleTimer();
    void StopIdleTimer();
    // The host disposes of the unit. From inside one of the unit's own calls (its render, a
    // notification or input callback of it, a property listener's call, a notice of an edit in
    // the editor) that would wait for itself: refused with kAudioUnitErr_CannotDoInCurrentContext, and
    // nothing changes. Otherwise no host call is let in from now on, every call inside is waited out
    // (asleep), the idle timer stops, and the glue may destroy the object once this returns noErr.
    OSStatus Close();
    // Runs a host call of this unit, counted so that a dispose waits it out; once a dispose has
    // begun, refused with badComponentInstance.
    template <typename Serve> auto Enter(Serve&& serve) -> decltype(serve()) {
        const HostCalls::Call call(mHostCalls);
        return call.Admitted() ? serve() : badComponentInstance;
    }

    // One operation per selector; the glue's methods land here.
    OSStatus DoInitialize();
    OSStatus DoUninitialize();
    OSStatus DoGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                               UInt32* outDataSize, Boolean* outWritable);
    OSStatus DoGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           void* outData, UInt32* ioDataSize);
    OSStatus DoSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           const void* inData, UInt32 inDataSize);
    OSStatus DoGetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                            AudioUnitParameterValue* outValue);
    OSStatus DoSetParameter(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitElement element,
                            AudioUnitParameterValue value);
    OSStatus DoReset(AudioUnitScope scope, AudioUnitElement element);
    OSStatus DoAddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                   void* userData);
    OSStatus DoRemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                      void* userData, bool matchUserData);
    OSStatus DoRender(AudioUnitRenderActionFlags* ioActionFlags, const AudioTimeStamp* timeStamp,
                      UInt32 outputBus, UInt32 nFrames, AudioBufferList* ioData);
    OSStatus DoAddRenderNotify(AURenderCallback proc, void* userData);
    OSStatus DoRemoveRenderNotify(AURenderCallback proc, void* userData);
    OSStatus DoScheduleParameters(const AudioUnitParameterEvent* events, UInt32 nEvents);

    // The class-info state: a new dictionary the caller owns, and a restore that refuses a
    // dictionary of another plug-in or of other value types with -10851, changing nothing.
    OSStatus GetState(CFPropertyListRef* outState) const;
    OSStatus SetState(CFPropertyListRef state);

    bool IsInitialized() const { return mInitialized.load(); }
    int GetComponentType() const;

    // An edit in the editor begins, sets a value or ends: listeners of this unit hear the gesture.
    // Each is a call inside the unit, so a dispose waits it out; once a dispose has begun, dropped.
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
    void SendParameterValueFromUI(int paramIdx, double normalizedValue) override;
    void EndInformHostOfParamChangeFromUI(int paramIdx) override;
    // A state was restored, on whatever thread the host chose: every parameter is marked for the
    // next idle tick, which shows the values in the editor on the main thread.
    void OnRestoreState() override;

  protected:
    // An edit in the editor set a value: listeners of this unit hear of the change.
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override;

  private:
    static constexpr int kMaxChannels = 2; // per bus: every configuration of this wrapper is stereo
    static constexpr UInt32 kDefaultMaxFrames = 512; // the framework's block size until the host sets one
    // The largest slice a host may ask for: far above the slices hosts render, and small enough that
    // the render buffers (about 80 bytes a frame) stay a few megabytes.
    static constexpr UInt32 kLargestMaxFrames = 1u << 17;

    // Where an input bus gets its audio: an upstream unit's output or a render callback.
    struct InputSource {
        AudioUnit sourceUnit = nullptr;
        UInt32 sourceOutput = 0;
        AURenderCallback callback = nullptr;
        void* callbackRefCon = nullptr;
        bool connected() const { return sourceUnit != nullptr || callback != nullptr; }
    };
    using InputSources = std::array<InputSource, 2>; // main, sidechain
    // The legacy entry's selectors once the call is counted inside the unit.
    ComponentResult ServeLegacy(ComponentParameters* params);
    // Held by every host call that changes the configuration; from inside a render, no lock at all.
    std::unique_lock<std::mutex> LockConfiguration();
    OSStatus ApplyProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           const void* inData, UInt32 inDataSize);
    OSStatus PullInput(const InputSources& inputs, int bus, AudioUnitRenderActionFlags* flags,
                       const AudioTimeStamp* timeStamp, UInt32 nFrames);
    OSStatus RenderNoticed(const InputSources& sources, AudioUnitRenderActionFlags* ioActionFlags,
                           const AudioTimeStamp* timeStamp, UInt32 nFrames, AudioBufferList* ioData);
    void AllocateBuffers(UInt32 maxFrames);
    // Where channel c of input bus `bus` starts in mInputFloat and mInputDouble.
    size_t InputChannel(int bus, int c) const {
        return (static_cast<size_t>(bus) * kMaxChannels + static_cast<size_t>(c)) * mZeros.size();
    }
    const InputSources& ActiveInputs() const { return mInputSets[static_cast<size_t>(mActiveInputs.load())]; }
    void SetInputSource(AudioUnitElement bus, const InputSource& source);
    IParam* HostParam(UInt32 id); // nullptr for an ID the unit does not have
    // noErr when SetParameter would take the value for this ID and scope; the error it gives if not.
    OSStatus CheckParameterValue(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitParameterValue value);
    OSStatus GetParameterInfo(AudioUnitParameterID id, AudioUnitParameterInfo& info);
    UInt32 ClumpID(int paramIdx);
    CFStringRef UnitName(int paramIdx);
    static void IdleTimerFired(CFRunLoopTimerRef timer, void* info);
    // Runs an edit of the editor as a call inside the unit, its thread among mEditingThreads.
    template <typename Edit> void EditFromEditor(Edit&& edit);
    void NotifyParameterEvent(UInt32 eventType, int paramIdx) const;

    AudioComponentInstance mCI = nullptr; // the unit a notice about this instance names
    std::string mCocoaViewClassName;
    CFBundleRef mBundle = nullptr; // the plug-in's bundle, found at construction when it has a view
    HostCalls mHostCalls;
    ThreadsInside mEditingThreads; // the threads inside an edit of the editor, for Close to refuse

    // What a render reads, and how a host thread may change it. Every host call that changes the
    // configuration holds mConfigLock throughout, so they happen one after another. A call from
    // inside a render (its input callback or a notification) takes no lock and waits for nothing:
    // render notifications come and go and a reset is counted, while a property set, a property
    // listener added or removed, a dispose, and an initialisation or uninitialisation that would
    // change something, is refused with kAudioUnitErr_CannotDoInCurrentContext. So is a second
    // render while one is in flight.
    //
    //   read by a render        how a host thread changes it
    //   mInitialized            cleared, then the render in flight waited out; set once all is ready
    //   mMaxFrames, buffers     only while uninitialised and no render in flight (a new maximum while
    //                           initialised uninitialises around its new buffers)
    //   channel counts          only while uninitialised; atomics, so any thread may read them
    //   input sources           the inactive set written and made active, then the render in flight
    //                           waited out, so the next change writes a set no render reads
    //   render notifications    slots claimed and freed lock-free (RenderNotifications); a removal
    //                           waits out the render in flight before it frees a slot
    //   rate, bypass, block     atomics of the processor side, stored at any time; a reset is a
    //   size, reset requests    counter the next block reads
    //   parameter values        the plug-in's atomics and its change queue
    RenderGate mRenders;
    std::mutex mConfigLock; // never taken on the render thread
    std::atomic<bool> mInitialized{false};
    std::array<InputSources, 2> mInputSets;
    std::atomic<int> mActiveInputs{0};
    std::array<std::atomic<UInt32>, 2> mInputChannels{kMaxChannels, kMaxChannels};
    std::atomic<UInt32> mOutputChannels{kMaxChannels};
    std::atomic<UInt32> mMaxFrames{kDefaultMaxFrames};
    RenderNotifications mRenderNotifications;

    // Render buffers, sized to the maximum frames at Initialize: the host's 32-bit samples per input
    // channel (main L, R, sidechain L, R), their 64-bit copies, the 64-bit outputs, and a zero channel.
    std::vector<float> mInputFloat;
    std::vector<double> mInputDouble;
    std::vector<double> mOutputDouble;
    std::vector<float> mOwnOutputFloat; // when the host passes output buffers without memory
    std::vector<double> mZeros;

    PropertyListeners mPropertyListeners; // host threads only: refused from inside a render

    // Read from inside a render too, so without a lock. Clumps are numbered from 1 in the order the
    // host first asks about a parameter of each group; a group is named by its first parameter.
    // mClumps[n - 1] is that parameter of clump n, filled by compare-and-swap from -1; mClumpCount
    // counts the filled ones, advanced by whoever sees it behind. Unit names are made on first use.
    std::unique_ptr<std::atomic<int>[]> mClumps;
    std::atomic<UInt32> mClumpCount{0};
    std::unique_ptr<std::atomic<CFStringRef>[]> mUnitNames; // per parameter, owned by the unit

    CFRunLoopTimerRef mIdleTimer = nullptr;
};

} // namespace iplug

// Defined by the plug-in: constructs it in pMemory, or on the heap when pMemory is null.
iplug::IPlugAU* MakePlugInstance(void* pMemory);
