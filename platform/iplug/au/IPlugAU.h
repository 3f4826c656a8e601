#pragma once

#include "IPlugAPIBase.h"
#include "IPlugProcessor.h"

#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include <array>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace iplug {

// A private global property of the wrapper's units: the IPlugAU* behind the unit, read-only and
// pointer-sized. The bundle's view factory reads it to reach the plug-in it opens the editor of.
constexpr AudioUnitPropertyID kIPlugObjectPropertyID = 64000;

// The renders in flight on one unit, for host threads that change what a render reads. A render
// enters as it starts and leaves as it ends (one at a time, as the Audio Unit API has it); a host
// thread first makes its change visible to the renders still to come, then waits out the render in
// flight, after which no render reads what the change replaced. The render itself never waits here.
class RenderGate {
  public:
    // A render, from its start to its end.
    class Render {
      public:
        explicit Render(RenderGate& gate);
        ~Render();
        Render(const Render&) = delete;
        Render& operator=(const Render&) = delete;

      private:
        RenderGate& mGate;
    };

    // True on the thread of the render in flight: a call from its input callback or a notification,
    // which cannot wait for that render.
    bool IsInsideRender() const;
    // Returns once the render in flight at the call, if any, has left; sleeps meanwhile. Never called
    // from inside a render.
    void WaitOutRender() const;

  private:
    std::atomic<uint32_t> mEdges{0};        // each render's start and end: odd while one runs
    std::atomic<std::thread::id> mThread{}; // the thread of the latest render
};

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
    // The 20 ms main-thread idle timer. The glue starts it once the object is fully built and
    // stops it before the object is torn down, so OnIdle never meets a half-built plug-in.
    void StartIdleTimer();
    void StopIdleTimer();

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

    // An edit in the editor begins or ends: listeners of this unit hear the gesture.
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override;
    void EndInformHostOfParamChangeFromUI(int paramIdx) override;
    // A state was restored, on whatever thread the host chose: every parameter is marked for the
    // next idle tick, which shows the values in the editor on the main thread.
    void OnRestoreState() override;

  protected:
    // An edit in the editor set a value: listeners of this unit hear of the change.
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override;

  private:
    static constexpr int kMaxChannels = 2; // per bus: every configuration of this wrapper is stereo
    static constexpr int kMaxRenderNotifications = 8;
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
    // A registration's slot. Its state holds the phase (free, filling, live, leaving) in the low two
    // bits and above them how often the slot has been claimed, so a removal that read an earlier
    // registration never takes out a later one.
    struct RenderNotification {
        std::atomic<uint32_t> state{0};
        std::atomic<AURenderCallback> proc{nullptr};
        std::atomic<void*> userData{nullptr};
    };
    struct PropertyListener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* userData;
    };

    // Held by every host call that changes the configuration; from inside a render, no lock at all.
    std::unique_lock<std::mutex> LockConfiguration();
    OSStatus ApplyProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                           const void* inData, UInt32 inDataSize);
    OSStatus PullInput(const InputSources& inputs, int bus, AudioUnitRenderActionFlags* flags,
                       const AudioTimeStamp* timeStamp, UInt32 nFrames);
    OSStatus RenderNoticed(const InputSources& sources, AudioUnitRenderActionFlags* ioActionFlags,
                           const AudioTimeStamp* timeStamp, UInt32 nFrames, AudioBufferList* ioData);
    void NotifyRender(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                      UInt32 nFrames, AudioBufferList* ioData);
    void AllocateBuffers(UInt32 maxFrames);
    const InputSources& ActiveInputs() const { return mInputSets[static_cast<size_t>(mActiveInputs.load())]; }
    void SetInputSource(AudioUnitElement bus, const InputSource& source);
    void NotifyPropertyListeners(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);
    IParam* HostParam(UInt32 id); // nullptr for an ID the unit does not have
    // noErr when SetParameter would take the value for this ID and scope; the error it gives if not.
    OSStatus CheckParameterValue(AudioUnitParameterID id, AudioUnitScope scope, AudioUnitParameterValue value);
    OSStatus GetParameterInfo(AudioUnitParameterID id, AudioUnitParameterInfo& info);
    UInt32 ClumpID(const char* group);
    static void IdleTimerFired(CFRunLoopTimerRef timer, void* info);
    void NotifyParameterEvent(UInt32 eventType, int paramIdx) const;

    AudioComponentInstance mCI = nullptr; // the unit a notice about this instance names
    std::string mCocoaViewClassName;

    // What a render reads, and how a host thread may change it. Every host call that changes the
    // configuration holds mConfigLock throughout, so they happen one after another. A call from
    // inside a render (its input callback or a notification) takes no lock and waits for nothing:
    // render notifications come and go and a reset is counted, while a property set, and an
    // initialisation or uninitialisation that would change something, is refused with
    // kAudioUnitErr_CannotDoInCurrentContext.
    //
    //   read by a render        how a host thread changes it
    //   mInitialized            cleared, then the render in flight waited out; set once all is ready
    //   mMaxFrames, buffers     only while uninitialised and no render in flight (a new maximum while
    //                           initialised uninitialises around its new buffers)
    //   channel counts          only while uninitialised; atomics, so any thread may read them
    //   input sources           the inactive set written and made active, then the render in flight
    //                           waited out, so the next change writes a set no render reads
    //   render notifications    a free slot claimed (by compare-and-swap: a notification may add one
    //                           meanwhile), filled and made live; a removal takes the slot out of use
    //                           and waits out the render in flight before freeing it (from inside a
    //                           render there is nothing to wait for)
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
    std::array<RenderNotification, kMaxRenderNotifications> mRenderNotifications;

    // Render buffers, sized to the maximum frames at Initialize: the host's 32-bit samples per input
    // channel (main L, R, sidechain L, R), their 64-bit copies, the 64-bit outputs, and a zero channel.
    std::vector<float> mInputFloat;
    std::vector<double> mInputDouble;
    std::vector<double> mOutputDouble;
    std::vector<float> mOwnOutputFloat; // when the host passes output buffers without memory
    std::vector<double> mZeros;

    std::mutex mHostStateLock; // property listeners and clump numbering, never taken on the render thread
    std::vector<PropertyListener> mPropertyListeners;
    std::vector<std::string> mClumps; // group names by clump ID - 1, in the order the host asked

    CFRunLoopTimerRef mIdleTimer = nullptr;
};

} // namespace iplug

// Defined by the plug-in: constructs it in pMemory, or on the heap when pMemory is null.
iplug::IPlugAU* MakePlugInstance(void* pMemory);
