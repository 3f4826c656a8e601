/*
 * Drives the plug-in through its host-facing calls (ProcessBlock, OnReset, SetSampleRate,
 * OnParamChange, OnIdle, the idle timer) and checks what reaches the processor and the editor.
 * CapturingPlugin keeps every meter message the plug-in would pass to its editor, so tests can
 * read them after OnIdle or the timer. Block holds one block of audio and runs it through
 * ProcessBlock. fullRate reads the processor's full-rate core state, so tests can check smoothers
 * and filter state directly. Each test starts from a fresh instance on the heap.
 */
#include "../support/ExpectedParametersInProcess.h"
#include "Quorvaltimen.h"

#include <CoreFoundation/CoreFoundation.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>
#include <xmmintrin.h>

namespace {

// The plug-in with its editor-side message path captured.
class CapturingPlugin : public Quorvaltimen {
  public:
    CapturingPlugin() : Quorvaltimen(iplug::InstanceInfo{"Quorvaltimen_View"}) {}
    std::vector<MeterRecord> meterRecords;

  protected:
    // Each message must carry exactly one MeterRecord under msgTag 0, and the record's own ctrlTag
    // must match the tag it was sent with. The ASSERTs return early, so a malformed message is
    // never stored. The bytes are copied into a local record rather than read through the pointer.
    void DeliverControlMsg(int ctrlTag, int msgTag, int dataSize, const void* data) override {
        ASSERT_EQ(msgTag, 0);
        ASSERT_EQ(dataSize, static_cast<int>(sizeof(MeterRecord)));
        MeterRecord record;
        std::memcpy(&record, data, sizeof record);
        EXPECT_EQ(record.ctrlTag, ctrlTag);
        meterRecords.push_back(record);
    }
};

struct Block {
    // The main signal is a constant level and the sidechain is silent. out holds both output
    // channels back to back: left in the first frames samples, right in the next.
    explicit Block(int frames, double level = 0.25)
        : main(static_cast<size_t>(frames), level), sidechain(static_cast<size_t>(frames), 0.0),
          out(2 * static_cast<size_t>(frames)), frames(frames) {}
    void run(Quorvaltimen& plug) {
        // Both main inputs share one buffer, so left and right carry the same signal; inputs 2 and
        // 3 are the silent sidechain pair.
        double* inputs[4] = {main.data(), main.data(), sidechain.data(), sidechain.data()};
        double* outputs[2] = {out.data(), out.data() + frames};
        plug.ProcessBlock(inputs, outputs, frames);
    }
    std::vector<double> main, sidechain, out;
    int frames;
};

const CoreState& fullRate(const Quorvaltimen& plug) {
    return plug.GetProcessor().state.graph.fullRateVariant;
}

} // namespace

TEST(Processing, AFreshInstanceHasNotInitialisedItsProcessor) {
    auto plug = std::make_unique<CapturingPlugin>();
    // A sample rate of 1.0 is what an instance reports before any initialise.
    EXPECT_EQ(plug->GetProcessor().sampleRate, 1.0);
}

TEST(Processing, ABlockBeforeAnyResetInitialisesAtTheFrameworksRate) {
    auto plug = std::make_unique<CapturingPlugin>();
    Block(64).run(*plug);
    EXPECT_EQ(plug->GetProcessor().sampleRate, 48000.0);
    // The tail is half a second at the rate: 24000 at 48000, 22050 at 44100, 48000 at 96000.
    EXPECT_EQ(plug->GetTailSize(), 24000);
    EXPECT_EQ(fullRate(*plug).gainComputer.thresholdSmoother.initialised, 1u);
}

// A restart of the audio (a host reset, bypass ending), on whatever thread it is counted, reaches the
// processor at the next block: it starts afresh at the current rate, as a new instance would. So
// does a new rate, with OnReset or without (a stream-format change). OnReset at the rate the
// processor runs at sets the tail and changes nothing of the processor.
TEST(Processing, ARestartOrANewRateStartsTheProcessorAfreshAtTheNextBlock) {
    auto plug = std::make_unique<CapturingPlugin>();
    Block(64).run(*plug);
    EXPECT_EQ(plug->GetProcessor().chosenVariant(), kFullRate);
    const double level = fullRate(*plug).envelopeFollower.previousOnePoleState.left;
    EXPECT_GT(level, 0.0);

    // The tail is zeroed first, so the check below shows that OnReset set it again.
    plug->SetTailSize(0);
    plug->OnReset();
    EXPECT_EQ(plug->GetTailSize(), 24000);
    // A silent frame only lets the follower decay, so its state stays above zero when no restart
    // is pending.
    Block(1, 0.0).run(*plug);
    EXPECT_GT(fullRate(*plug).envelopeFollower.previousOnePoleState.left, 0.0) << "the level goes on";

    // This only counts the restart; the state changes at the next block, as the following check
    // shows.
    plug->CountStreamRestart();
    EXPECT_GT(fullRate(*plug).envelopeFollower.previousOnePoleState.left, 0.0)
        << "nothing before the next block";
    Block(1, 0.0).run(*plug);
    EXPECT_EQ(fullRate(*plug).envelopeFollower.previousOnePoleState.left, 0.0) << "the old level is gone";

    // The state is refilled with level first, so the zero checked after the rate change can only
    // come from a fresh start.
    Block(64).run(*plug);
    plug->SetSampleRate(96000.0);
    plug->OnReset();
    EXPECT_EQ(plug->GetTailSize(), 48000);
    EXPECT_EQ(plug->GetProcessor().sampleRate, 48000.0) << "nothing changes before the next block";
    Block(1, 0.0).run(*plug);
    EXPECT_EQ(plug->GetProcessor().sampleRate, 96000.0);
    EXPECT_EQ(plug->GetProcessor().chosenVariant(), kHalfRate);
    EXPECT_EQ(fullRate(*plug).envelopeFollower.previousOnePoleState.left, 0.0) << "the old level is gone";

    // There is no OnReset here, as in a stream-format change; the new rate and tail are still
    // taken at the next block.
    plug->SetSampleRate(192000.0);
    Block(1, 0.0).run(*plug);
    EXPECT_EQ(plug->GetProcessor().sampleRate, 192000.0);
    EXPECT_EQ(plug->GetProcessor().chosenVariant(), kQuarterRate);
    EXPECT_EQ(plug->GetTailSize(), 96000);
}

TEST(Processing, TheFirstResetChoosesTheRateOfInitialisation) {
    auto plug = std::make_unique<CapturingPlugin>();
    plug->SetSampleRate(44100.0);
    plug->OnReset();
    EXPECT_EQ(plug->GetTailSize(), 22050);
    Block(8).run(*plug);
    EXPECT_EQ(plug->GetProcessor().sampleRate, 44100.0);
    // The DC blocker's coefficient depends on the rate, so its exact value shows the processor
    // initialised at 44100, not 48000.
    EXPECT_EQ(fullRate(*plug).inputDcBlocker.a, 0.9998575342916561);
}

TEST(Processing, AHostValueBetweenStepsReachesTheProcessorAsSet) {
    auto plug = std::make_unique<CapturingPlugin>();
    Block(1).run(*plug);
    plug->GetParam(kThreshold)->Set(-12.34);
    plug->OnParamChange(kThreshold);
    Block(1).run(*plug);
    // The applied value snaps to the 0.1 grid from the minimum: (-12.34 + 50) / 0.1 = 376.6, plus
    // 0.5 floors to 377, and -50 + 37.7 = -12.3. The smoothers in every rate variant still receive
    // the unsnapped -12.34.
    const float expectedGrid = -50.0f + 0.1f * std::floor((-12.34f - -50.0f) / 0.1f + 0.5f);
    EXPECT_EQ(plug->GetAppliedValue(kThreshold), expectedGrid);
    EXPECT_NEAR(expectedGrid, -12.3f, 1e-5);
    for (const CoreState* core : {&fullRate(*plug), &plug->GetProcessor().state.graph.halfRateVariant.core,
                                  &plug->GetProcessor().state.graph.quarterRateVariant.core}) {
        EXPECT_EQ(core->gainComputer.thresholdSmoother.value, -12.34f);
    }
}

TEST(Processing, InitialiseAfterAQueuedChangeAppliesEveryParameter) {
    auto plug = std::make_unique<CapturingPlugin>();
    const auto values = expected::perParameter<float>(10, 100, -20, 4, 0.5, 6, 1, 100, 50, 12, 3, 50);
    for (int i = 0; i < kParameterCount; ++i) {
        plug->GetParam(i)->Set(values[static_cast<size_t>(i)]);
    }
    // Mix is queued first, then the reset queues every parameter. The queue refuses an index
    // already waiting, so this checks that Mix is applied and none is dropped.
    plug->OnParamChange(kMix); // the host set "Mix" before Initialize
    plug->OnParamReset(iplug::kReset);
    Block(1).run(*plug);
    const CoreState& core = fullRate(*plug);
    // The test expects an attack of 10 ms to give an attackRate of 100, and a release of 100 ms to
    // give a releaseRate of 10.
    EXPECT_EQ(core.attackRate.rate.left, 100.0);
    EXPECT_EQ(core.releaseRate.rate.left, 10.0);
    EXPECT_EQ(core.gainComputer.thresholdSmoother.value, -20.0f);
    EXPECT_EQ(core.gainComputer.postRatioSmoother.value, 4.0f);
    EXPECT_EQ(core.gainComputer.preRatioSmoother.value, 0.5f);
    EXPECT_EQ(core.makeupSmoother.value, 6.0f);
    EXPECT_EQ(core.sidechainSwitch.value, 1.0f);
    EXPECT_EQ(core.detectorHighPass.fc, 100.0f);
    EXPECT_EQ(core.stereoLink.value, 50.0f);
    EXPECT_EQ(core.gainComputer.softnessSmoother.value, 12.0f);
    EXPECT_EQ(core.gainComputer.colorSmoother.value, 3.0f);
    EXPECT_EQ(core.mix.value, 50.0f);
    for (int i = 0; i < kParameterCount; ++i) {
        EXPECT_EQ(plug->GetAppliedValue(i), values[static_cast<size_t>(i)]) << i;
    }
}

TEST(Processing, MeterRecordsReachTheEditorLeftThenRight) {
    auto plug = std::make_unique<CapturingPlugin>();
    // Each block with frames yields one record per channel. OnIdle delivers all the left records
    // before the right ones, which gives four records for two blocks.
    Block(256, 0.0).run(*plug);
    Block(256, 0.0).run(*plug);
    plug->OnIdle();
    ASSERT_EQ(plug->meterRecords.size(), 4u);
    EXPECT_EQ(plug->meterRecords[0].ctrlTag, kCtrlTagGainMeterLeft);
    EXPECT_EQ(plug->meterRecords[1].ctrlTag, kCtrlTagGainMeterLeft);
    EXPECT_EQ(plug->meterRecords[2].ctrlTag, kCtrlTagGainMeterRight);
    EXPECT_EQ(plug->meterRecords[3].ctrlTag, kCtrlTagGainMeterRight);
    for (const MeterRecord& r : plug->meterRecords) {
        EXPECT_EQ(r.value, 1.0f) << "silence is not compressed";
        EXPECT_EQ(r.nChans, 1);
        EXPECT_EQ(r.chanOffset, 0);
    }
    plug->meterRecords.clear();
    // With zero frames, no record is queued.
    Block(0).run(*plug); // a block without frames sends nothing
    plug->OnIdle();
    EXPECT_TRUE(plug->meterRecords.empty());
}

// A block longer than the processor's chunk is rendered chunk by chunk; its meter value is still the
// mean over the whole block, summed in 32-bit float in frame order, as one render of the block gives.
TEST(Processing, ABlockLongerThanAChunkMetersItsWholeLength) {
    constexpr int kFrames = 3000;
    auto plug = std::make_unique<CapturingPlugin>();
    Block block(kFrames, 0.9);
    block.run(*plug);
    plug->OnIdle();
    ASSERT_EQ(plug->meterRecords.size(), 2u);

    // A separate processor renders the same 3000 frames in one call, starting from the same
    // initial parameters. Its gain outputs give the exact meter value that the chunked render must
    // match.
    auto reference = std::make_unique<main__Processor>();
    reference->initialise(48000.0);
    for (ParameterEntry& entry : reference->createParameterList()) {
        entry.apply(entry.descriptor.initialValue); // the plug-in's start: every parameter applied
    }
    std::vector<double> audio(2 * kFrames), gain(2 * kFrames);
    const RenderBuffers buffers{
        {block.main.data(), block.main.data(), block.sidechain.data(), block.sidechain.data()},
        {audio.data(), audio.data() + kFrames, gain.data(), gain.data() + kFrames},
        nullptr,
        0,
        kFrames};
    const unsigned modes = _mm_getcsr();
    _mm_setcsr(modes | 0x8040); // flush-to-zero and denormals-are-zero, as in a processed block
    reference->render(buffers);
    _mm_setcsr(modes);
    for (int c = 0; c < 2; ++c) {
        float sum = 0.0f;
        for (int k = 0; k < kFrames; ++k) {
            // The sum is taken in float and in frame order, as the plug-in sums it, so the exact
            // equality below can hold.
            sum = sum + std::fabs(static_cast<float>(gain[static_cast<size_t>(c * kFrames + k)]));
        }
        EXPECT_EQ(plug->meterRecords[static_cast<size_t>(c)].value, sum / static_cast<float>(kFrames));
        EXPECT_LT(plug->meterRecords[static_cast<size_t>(c)].value, 0.5f) << "a loud block is compressed";
    }
    // Only the left output is compared, since both channels carry the same input.
    EXPECT_EQ(std::vector<double>(block.out.begin(), block.out.begin() + kFrames),
              std::vector<double>(audio.begin(), audio.begin() + kFrames));
}

TEST(Processing, TheHostsFloatingPointModesComeBackAfterABlock) {
    auto plug = std::make_unique<CapturingPlugin>();
    const unsigned before = _mm_getcsr();
    Block(16).run(*plug);
    // ProcessBlock must restore the caller's MXCSR, including the flush-to-zero and
    // denormals-are-zero bits, when it returns.
    EXPECT_EQ(_mm_getcsr(), before);
}

TEST(Processing, TheIdleTimerDeliversMetersUntilItIsStopped) {
    auto plug = std::make_unique<CapturingPlugin>();
    plug->StartIdleTimer();
    Block(64).run(*plug);
    const CFAbsoluteTime start = CFAbsoluteTimeGetCurrent();
    // The timer fires on the main run loop, so the loop is pumped in 5 ms slices until a record
    // arrives or 2 seconds pass.
    while (plug->meterRecords.empty() && CFAbsoluteTimeGetCurrent() - start < 2.0) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.005, false);
    }
    EXPECT_EQ(plug->meterRecords.size(), 2u);
    plug->StopIdleTimer();
    plug->meterRecords.clear();
    Block(64).run(*plug);
    // After the timer is stopped, running the loop for 50 ms must deliver nothing.
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false);
    EXPECT_TRUE(plug->meterRecords.empty());
}
