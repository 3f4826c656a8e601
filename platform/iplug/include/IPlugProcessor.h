#pragma once

#include "IPlugStructs.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace iplug {

// The processing side of a plug-in: its channel configurations, the stream settings the host
// gives it and the processing hooks. The settings are atomics: the host sets them on its own
// threads while the audio thread reads them.
class IPlugProcessor {
  public:
    // Parses config.channelIOStr; a malformed one throws std::invalid_argument.
    explicit IPlugProcessor(const Config& config);
    virtual ~IPlugProcessor() = default;
    IPlugProcessor(const IPlugProcessor&) = delete;
    IPlugProcessor& operator=(const IPlugProcessor&) = delete;

    // Audio thread: inputs[c] and outputs[c] hold nFrames samples each.
    virtual void ProcessBlock(double** inputs, double** outputs, int nFrames) = 0;
    // The host has reset the unit or set a stream setting, perhaps to the value it had.
    virtual void OnReset() {}

    double GetSampleRate() const { return mSampleRate.load(std::memory_order_relaxed); }
    void SetSampleRate(double sampleRate) { mSampleRate.store(sampleRate, std::memory_order_relaxed); }
    int GetBlockSize() const { return mBlockSize.load(std::memory_order_relaxed); }
    void SetBlockSize(int blockSize) { mBlockSize.store(blockSize, std::memory_order_relaxed); }
    int GetTailSize() const { return mTailSize.load(std::memory_order_relaxed); }
    // The tail in frames at `rate` (by default the current one). The tail in seconds is kept whole,
    // taken at that rate, so a reader never divides one rate's tail by another rate.
    void SetTailSize(int tailSize) { SetTailSize(tailSize, GetSampleRate()); }
    void SetTailSize(int tailSize, double rate) {
        mTailSize.store(tailSize, std::memory_order_relaxed);
        mTailSeconds.store(tailSize / rate, std::memory_order_relaxed);
    }
    double GetTailSeconds() const { return mTailSeconds.load(std::memory_order_relaxed); }
    int GetLatency() const { return mLatency.load(std::memory_order_relaxed); }
    void SetLatency(int latency) { mLatency.store(latency, std::memory_order_relaxed); }
    bool GetBypassed() const { return mBypassed.load(std::memory_order_acquire); }
    // Host threads, one at a time. The end of bypass is counted as a restart before it is stored,
    // so a render that sees bypass off also sees the restart and never runs on the old state.
    void SetBypassed(bool bypassed) {
        if (!bypassed && mBypassed.load(std::memory_order_relaxed)) {
            CountStreamRestart();
        }
        mBypassed.store(bypassed, std::memory_order_release);
    }

    // How often the audio has restarted: each host reset (a transport start, a jump) and each end of
    // bypass (the audio resumes from samples the processing never saw). OnReset cannot tell these
    // from a setting made again; the audio thread compares this count with the one it last took,
    // whatever thread counted it.
    uint32_t GetStreamRestarts() const { return mStreamRestarts.load(std::memory_order_acquire); }
    void CountStreamRestart() { mStreamRestarts.fetch_add(1, std::memory_order_release); }

    int NIOConfigs() const { return static_cast<int>(mIOConfigs.size()); }
    const IOConfig& GetIOConfig(int idx) const { return mIOConfigs.at(static_cast<size_t>(idx)); }
    // True when some configuration has exactly these main input, sidechain and output counts.
    bool LegalIO(int mainInChannels, int sidechainInChannels, int outChannels) const;

  private:
    std::vector<IOConfig> mIOConfigs;
    std::atomic<double> mSampleRate{48000.0};
    std::atomic<int> mBlockSize{512};
    std::atomic<int> mTailSize{0};
    std::atomic<double> mTailSeconds{0.0};
    std::atomic<int> mLatency;
    std::atomic<bool> mBypassed{false};
    std::atomic<uint32_t> mStreamRestarts{0};
};

} // namespace iplug
