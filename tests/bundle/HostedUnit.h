#pragma once

// The host's side of a test: an Audio Unit instance driven only through the Audio Unit API, the
// signals it is fed with, and a small upstream unit that a connection can pull from.
// Nothing called while a block renders allocates or locks, so the real-time checks can use it.

#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CoreFoundation.h>
#include <CoreServices/CoreServices.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// A stereo signal that a render callback or the upstream unit plays from its start, block after
// block, over and over.
struct StereoSignal {
    std::vector<float> left;
    std::vector<float> right;
    size_t position = 0;

    size_t frames() const { return left.size(); }
    // Copies the next frames into the list's buffers (one mono buffer per channel).
    void play(UInt32 frames, AudioBufferList* data);
    static OSStatus renderCallback(void* signal, AudioUnitRenderActionFlags*, const AudioTimeStamp*, UInt32,
                                   UInt32 frames, AudioBufferList* data);
};

StereoSignal sine(double frequency, double amplitude, double sampleRate, size_t frames);
// Seeded white noise in [-amplitude, amplitude), the two channels independent.
StereoSignal noise(unsigned seed, double amplitude, size_t frames);
StereoSignal silence(size_t frames);

// What a unit rendered.
struct StereoBuffer {
    std::vector<float> left;
    std::vector<float> right;
    bool operator==(const StereoBuffer&) const = default;
};

// Root mean square of both channels over [begin, end) frames.
double rms(const std::vector<float>& left, const std::vector<float>& right, size_t begin, size_t end);
bool allFinite(const StereoBuffer& buffer);
// Where one rendered buffer starts differing from another, bit for bit, for a failure message.
std::string firstDifference(const StereoBuffer& a, const StereoBuffer& b);

// A generator unit of the test's own (type 'augn'), served through the Audio Component road: it
// plays the StereoSignal set with kSourceSignalProperty into whatever buffers it is asked to fill.
constexpr AudioUnitPropertyID kSourceSignalProperty = 64000; // a StereoSignal*, global scope
AudioComponent sourceUnitComponent();

class HostedUnit {
  public:
    explicit HostedUnit(AudioUnit unit) : mUnit(unit) {}
    ~HostedUnit();
    HostedUnit(const HostedUnit&) = delete;
    HostedUnit& operator=(const HostedUnit&) = delete;

    AudioUnit unit() const { return mUnit; }
    // The host disposes of the unit itself from here on.
    AudioUnit release() { return std::exchange(mUnit, nullptr); }

    template <typename T>
    OSStatus set(AudioUnitPropertyID id, const T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement element = 0) {
        return AudioUnitSetProperty(mUnit, id, scope, element, &value, sizeof(T));
    }
    template <typename T>
    OSStatus get(AudioUnitPropertyID id, T& value, AudioUnitScope scope = kAudioUnitScope_Global,
                 AudioUnitElement element = 0) {
        UInt32 size = sizeof(T);
        return AudioUnitGetProperty(mUnit, id, scope, element, &value, &size);
    }
    OSStatus setParameter(AudioUnitParameterID id, float value);
    float parameter(AudioUnitParameterID id);
    // The IDs of the parameters the unit lists, in its order.
    std::vector<AudioUnitParameterID> parameterIds();
    // What the unit tells a host about one parameter; the name string it hands over is released.
    AudioUnitParameterInfo parameterInfo(AudioUnitParameterID id);
    std::vector<float> parameters(); // the value of each listed parameter, in the list's order

    // Sets the sample rate and the maximum frames per slice, then initialises.
    OSStatus initialize(double sampleRate, UInt32 maxFrames);
    // Feeds an input bus (0 main, 1 sidechain) from a render callback or from another unit's output.
    OSStatus connect(StereoSignal& signal, AudioUnitElement bus = 0);
    OSStatus connect(AudioUnit upstream, AudioUnitElement bus = 0);

    // One render call of `frames` into left and right; the sample time advances by frames.
    OSStatus render(UInt32 frames, float* left, float* right);
    // Renders `frames` in blocks whose sizes cycle through blockSizes (the last one cut short).
    StereoBuffer renderInBlocks(size_t frames, const std::vector<UInt32>& blockSizes);

    // The class-info state, owned by the caller, and its restore.
    CFPropertyListRef copyState();
    OSStatus restoreState(CFPropertyListRef state);

  private:
    AudioUnit mUnit;
    double mSampleTime = 0.0;
};

// An instance of a registered component, or of a legacy Component Manager entry.
AudioUnit openInstance(AudioComponent component);
AudioUnit openInstance(ComponentRoutineProcPtr entry);
