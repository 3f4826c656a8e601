#include "Quorvaltimen.h"

#include "Editor.h"
#include "HostParameters.h"

#include <algorithm>
#include <cmath>
#include <limits>
#if defined(__x86_64__)
#include <xmmintrin.h>
#endif

namespace {

#if defined(__x86_64__)
// Flush-to-zero and denormals-are-zero for the scope of one block; the host's modes come back after.
class DenormalGuard {
  public:
    DenormalGuard() : mSaved(_mm_getcsr()) { _mm_setcsr(mSaved | kFlushToZero | kDenormalsAreZero); }
    ~DenormalGuard() { _mm_setcsr(mSaved); }
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;

  private:
    static constexpr unsigned kFlushToZero = 0x8000;
    static constexpr unsigned kDenormalsAreZero = 0x0040;
    const unsigned mSaved;
};
#else
struct DenormalGuard {}; // 64-bit Arm: the host's floating-point modes stand
#endif

} // namespace

iplug::Config MakeQuorvaltimenConfig() {
    iplug::Config config;
    config.nParams = kParameterCount;
    config.nPresets = 1;
    config.channelIOStr = "2.2-2 2-2";
    config.pluginName = "Quorvaltimen";
    config.productName = "Quorvaltimen";
    config.mfrName = "Vostri";
    config.vendorVersion = 0x00010100;
    config.uniqueID = static_cast<int>(FourCharCodeFromChars("iJ5V"));
    config.mfrID = static_cast<int>(FourCharCodeFromChars("Vstr"));
    config.latency = 0;
    config.plugDoesMidiIn = false;
    config.plugDoesMidiOut = false;
    config.plugDoesMPE = false;
    config.plugDoesChunks = false;
    config.plugType = 0;
    config.plugHasUI = true;
    config.plugWidth = kEditorWidth;
    config.plugHeight = kEditorHeight;
    config.plugMinWidth = static_cast<int>(kEditorWidth * kEditorMinScale);
    config.plugMaxWidth = static_cast<int>(kEditorWidth * kEditorMaxScale);
    config.plugMinHeight = static_cast<int>(kEditorHeight * kEditorMinScale);
    config.plugMaxHeight = static_cast<int>(kEditorHeight * kEditorMaxScale);
    config.plugHostResize = false;
    config.bundleID = kQuorvaltimenBundleID;
    return config;
}

Quorvaltimen::Quorvaltimen(const iplug::InstanceInfo& info) : iplug::IPlugAU(info, MakeQuorvaltimenConfig()) {
    for (int i = 0; i < kParameterCount; ++i) {
        setUpHostParameter(*GetParam(i), parameterDescriptors[static_cast<size_t>(i)]);
    }
    mParameterList = mProcessor.createParameterList();
    mMakeGraphicsFunc = MakeGraphicsMaker(this);
    mLayoutFunc = MakeLayoutFunction(this);
    SetHalfSecondTail(); // a host may ask for the tail before any reset
}

void Quorvaltimen::OnParamChange(int paramIdx) {
    if (paramIdx >= 0 && paramIdx < kParameterCount) {
        mParamChangeQueue.push(paramIdx);
    }
}

// The tail the unit reports: half a second at the current rate, in frames, and in seconds taken at
// that same rate, so a host thread's new rate stored meanwhile cannot halve or double the seconds.
void Quorvaltimen::SetHalfSecondTail() {
    const double rate = GetSampleRate();
    SetTailSize(static_cast<int>(rate * 0.5), rate);
}

// Answers a host reset and every setting of the rate, the maximum slice or bypass, also to the
// value it had. Only the audio thread touches the processor (InitialiseProcessorWhenDue).
void Quorvaltimen::OnReset() {
    SetHalfSecondTail();
}

// The processor starts at the first block, and starts afresh when the audio has restarted (a host
// reset, bypass ending) or the rate it renders at is not the one it was set up for (a new rate by
// the rate property or by a stream format). A setting made again, or a new maximum slice, changes
// nothing of the sound. Every parameter's current value is applied before the first frame. At the
// first start the output fades in from silence as the smoothers ramp to those values; a restart
// clears the signal state only, and the settings the user hears stand at once, so a transport start
// or a bypass toggle leaves no gap.
void Quorvaltimen::InitialiseProcessorWhenDue() {
    const uint32_t restarts = GetStreamRestarts();
    const double rate = GetSampleRate();
    if (!mProcessorNeedsInit && restarts == mStreamRestartsTaken && rate == mProcessor.sampleRate) {
        return;
    }
    const bool restart = !mProcessorNeedsInit;
    mProcessorNeedsInit = false;
    mStreamRestartsTaken = restarts;
    SetHalfSecondTail();
    mProcessor.initialise(rate);
    for (int i = 0; i < kParameterCount; ++i) {
        ApplyParameter(i);
    }
    if (restart) {
        ApplyQueuedParameters(); // already among the values just applied; none may ramp from 0
        mProcessor.startOnAppliedValues();
    }
}

void Quorvaltimen::ApplyParameter(int paramIdx) {
    const auto value = static_cast<float>(GetParam(paramIdx)->Value());
    ParameterEntry& entry = mParameterList[static_cast<size_t>(paramIdx)];
    const ParameterDescriptor& row = entry.descriptor;
    float snapped = value;
    if (row.step > 0.0f) {
        snapped = row.minimum + row.step * std::floor((value - row.minimum) / row.step + 0.5f);
    }
    if (snapped < row.minimum) {
        snapped = row.minimum;
    } else if (snapped > row.maximum) {
        snapped = row.maximum;
    }
    entry.currentValue = snapped;
    entry.apply(value);
}

void Quorvaltimen::ApplyQueuedParameters() {
    int index = 0;
    while (mParamChangeQueue.pop(index)) {
        ApplyParameter(index);
    }
}

namespace {

// The chunk as it is when every sample is finite; otherwise a copy with each NaN or infinity made 0,
// so that no filter or envelope of the processor ever holds one.
const double* finiteSamples(const double* samples, uint32_t frames, double* copy) {
    if (std::all_of(samples, samples + frames, [](double x) { return std::isfinite(x); })) {
        return samples;
    }
    std::transform(samples, samples + frames, copy, [](double x) { return std::isfinite(x) ? x : 0.0; });
    return copy;
}

// A sample too small for a normal 32-bit float leaves as 0: the host's float output carries no
// subnormals, whatever the floating-point modes of the thread that converts it.
void flushBelowFloatRange(double* samples, uint32_t frames) {
    for (uint32_t k = 0; k < frames; ++k) {
        if (std::fabs(samples[k]) < static_cast<double>(std::numeric_limits<float>::min())) {
            samples[k] = 0.0;
        }
    }
}

} // namespace

void Quorvaltimen::RenderChunk(double** inputs, double** outputs, uint32_t offset, uint32_t frames,
                               float (&gainSum)[2]) {
    RenderBuffers buffers{
        {}, {outputs[0] + offset, outputs[1] + offset, mGainScratch[0], mGainScratch[1]}, nullptr, 0, frames};
    for (int c = 0; c < 4; ++c) {
        buffers.inputs[c] = finiteSamples(inputs[c] + offset, frames, mFiniteInputs[c]);
    }
    mProcessor.render(buffers);
    for (int c = 0; c < 2; ++c) {
        flushBelowFloatRange(outputs[c] + offset, frames);
        for (uint32_t k = 0; k < frames; ++k) {
            gainSum[c] = gainSum[c] + std::fabs(static_cast<float>(mGainScratch[c][k]));
        }
    }
}

void Quorvaltimen::ProcessBlock(double** inputs, double** outputs, int nFrames) {
    const DenormalGuard denormals;
    InitialiseProcessorWhenDue();
    ApplyQueuedParameters();

    float gainSum[2] = {0.0f, 0.0f};
    const auto frames = static_cast<uint32_t>(std::max(nFrames, 0));
    for (uint32_t offset = 0; offset < frames; offset += kGainChunkFrames) {
        RenderChunk(inputs, outputs, offset, std::min(frames - offset, kGainChunkFrames), gainSum);
    }
    if (frames > 0) { // a block without frames has no mean and sends no meter value
        mGainMeterSenderLeft.sendBlockValue(gainSum[0] / static_cast<float>(frames));
        mGainMeterSenderRight.sendBlockValue(gainSum[1] / static_cast<float>(frames));
    }
}

void Quorvaltimen::OnIdle() {
    auto send = [this](const MeterRecord& record) {
        SendControlMsgFromDelegate(record.ctrlTag, 0, sizeof(MeterRecord), &record);
    };
    mGainMeterSenderLeft.drain(send);
    mGainMeterSenderRight.drain(send);
}
