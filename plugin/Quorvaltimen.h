#pragma once

// The plug-in: one object per Audio Unit instance, owning the dynamics processor, its parameter
// list, the queue of changed parameters and the two gain-meter senders.

#include "ParamChangeQueue.h"
#include "PeakSender.h"
#include "main__Processor.h"

#include "IPlugAU.h"

// The gain meters' control tags, above the parameter indices that tag the parameter controls.
inline constexpr int kCtrlTagGainMeterLeft = kParameterCount + 1;
inline constexpr int kCtrlTagGainMeterRight = kCtrlTagGainMeterLeft + 1;

// The identifier of the bundle that carries the plug-in and the editor's resources (from the build).
inline constexpr const char* kQuorvaltimenBundleID = QV_BUNDLE_ID;

// The configuration handed to the framework.
iplug::Config MakeQuorvaltimenConfig();

class Quorvaltimen : public iplug::IPlugAU {
  public:
    explicit Quorvaltimen(const iplug::InstanceInfo& info);
    ~Quorvaltimen() override = default;

    void OnParamChange(int paramIdx) override;
    void OnIdle() override;
    void ProcessBlock(double** inputs, double** outputs, int nFrames) override;
    void OnReset() override;

    // The processor, read by the editor's plot (its published curve values only).
    const main__Processor& GetProcessor() const { return mProcessor; }
    // The last value each parameter's entry took, snapped to its step grid and clamped.
    float GetAppliedValue(int paramIdx) const {
        return mParameterList[static_cast<size_t>(paramIdx)].currentValue;
    }

  private:
    static constexpr uint32_t kGainChunkFrames = kStreamFrames;

    void SetHalfSecondTail();
    void InitialiseProcessorWhenDue();
    void ApplyParameter(int paramIdx);
    void ApplyQueuedParameters();
    void RenderChunk(double** inputs, double** outputs, uint32_t offset, uint32_t frames,
                     float (&gainSum)[2]);

    main__Processor mProcessor;
    bool mProcessorNeedsInit = true; // audio thread only
    ParamChangeQueue<kParameterCount> mParamChangeQueue;
    ParameterList mParameterList;
    PeakSender mGainMeterSenderLeft{kCtrlTagGainMeterLeft};
    PeakSender mGainMeterSenderRight{kCtrlTagGainMeterRight};

    // Host threads never touch the processor: a block that finds the framework's count of audio
    // restarts past this one starts the processor afresh before it renders, so no restart lands
    // mid-block and the render thread never waits.
    uint32_t mStreamRestartsTaken = 0; // audio thread only

    // One chunk of the inputs with every non-finite sample made 0, used only when the chunk has one.
    double mFiniteInputs[4][kGainChunkFrames] = {};
    // The processor's gain output for one chunk of a block (the block is rendered chunk by chunk).
    double mGainScratch[2][kGainChunkFrames] = {};
};
