#pragma once

#include <array>
#include <atomic>
#include <cstdint>

// One meter value for one editor control.
struct MeterRecord {
    int32_t ctrlTag;
    int32_t nChans;
    int32_t chanOffset;
    float value;
};
static_assert(sizeof(MeterRecord) == 16);

// Carries one meter's block averages from the audio thread (the only producer) to the main thread
// (the only consumer): a ring of 65 slots holding at most 64 records, no lock. A block is sent when
// its average or the previous one lies above -90 dB, so a meter falling silent gets one last record.
class PeakSender {
  public:
    static constexpr uint64_t kSlots = 65;
    static constexpr float kThreshold = 3.1622778e-5f; // 10^(-90/20)

    explicit PeakSender(int ctrlTag) : mCtrlTag(ctrlTag) {}

    // Audio thread, once per block with the block's mean gain (a block without frames has none and
    // sends nothing). The value goes out when it or the previous one lies above the threshold.
    void sendBlockValue(float value) {
        if (value > kThreshold || mPreviousValue > kThreshold) {
            push({mCtrlTag, 1, 0, value});
        }
        mPreviousValue = value;
    }

    // Main thread. Hands every waiting record, oldest first, to send(const MeterRecord&).
    template <typename Send> void drain(Send&& send) {
        for (;;) {
            const uint64_t read = mReadIndex.load(std::memory_order_relaxed);
            if (read == mWriteIndex.load(std::memory_order_acquire)) {
                return;
            }
            const MeterRecord record = mSlots[read];
            mReadIndex.store((read + 1) % kSlots, std::memory_order_release);
            send(record);
        }
    }

  private:
    void push(const MeterRecord& record) {
        const uint64_t write = mWriteIndex.load(std::memory_order_relaxed);
        const uint64_t next = (write + 1) % kSlots;
        if (next == mReadIndex.load(std::memory_order_acquire)) {
            return; // full: the record is dropped
        }
        mSlots[write] = record;
        mWriteIndex.store(next, std::memory_order_release);
    }

    std::array<MeterRecord, kSlots> mSlots{};
    std::atomic<uint64_t> mWriteIndex{0};
    std::atomic<uint64_t> mReadIndex{0};
    float mPreviousValue = 1.0f;
    const int32_t mCtrlTag;
};
