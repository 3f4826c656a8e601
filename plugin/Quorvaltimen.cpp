#include "Quorvaltimen.h"

#include "Editor.h"
#include "HostParameters.h"

#include <cmath>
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
    config.plugMinWidth = 619;
    config.plugMaxWidth = 2478;
    config.plugMinHeight = 153;
    config.plugMaxHeight = 614;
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
}

void Quorvaltimen::OnParamChange(int paramIdx) {
    if (paramIdx >= 0 && paramIdx < kParameterCount) {
        mParamChangeQueue.push(paramIdx);
    }
}

void Quorvaltimen::OnReset() {
    const double rate = GetSampleRate();
    SetTailSize(static_cast<int>(rate * 0.5));
    mPendingResetRate.store(rate, std::memory_order_release);
}

void Quorvaltimen::TakePendingReset() {
    if (mProcessorNeedsInit && mPendingResetRate.load(std::memory_order_relaxed) == 0.0) {
        OnReset(); // the host renders before any reset: initialise at the framework's current rate
    }
    const double rate = mPendingResetRate.exchange(0.0, std::memory_order_acquire);
    if (rate > 0.0) {
        if (mProcessorNeedsInit) {
            mProcessorNeedsInit = false;
            mProcessor.initialise(rate);
        }
        mProcessor.setSampleRate(rate);
    }
}

void Quorvaltimen::ApplyQueuedParameters() {
    int index = 0;
    while (mParamChangeQueue.pop(index)) {
        const auto value = static_cast<float>(GetParam(index)->Value());
        ParameterEntry& entry = mParameterList[static_cast<size_t>(index)];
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
}

void Quorvaltimen::ProcessBlock(double** inputs, double** outputs, int nFrames) {
    const DenormalGuard denormals;
    TakePendingReset();
    ApplyQueuedParameters();

    float gainSum[2] = {0.0f, 0.0f};
    const auto frames = static_cast<uint32_t>(std::max(nFrames, 0));
    for (uint32_t offset = 0; offset < frames; offset += kGainChunkFrames) {
        const uint32_t n = std::min(frames - offset, kGainChunkFrames);
        RenderBuffers buffers{
            {inputs[0] + offset, inputs[1] + offset, inputs[2] + offset, inputs[3] + offset},
            {outputs[0] + offset, outputs[1] + offset, mGainScratch[0], mGainScratch[1]},
            nullptr,
            0,
            n};
        mProcessor.render(buffers);
        for (int c = 0; c < 2; ++c) {
            for (uint32_t k = 0; k < n; ++k) {
                gainSum[c] = gainSum[c] + std::fabs(static_cast<float>(mGainScratch[c][k]));
            }
        }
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
