#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// Indices of changed host parameters, from the threads that change them to the audio thread.
// A ring of 13 slots holding at most 12 indices, one consumer (the audio thread, lock-free) and
// several producers serialised by a lock held only for the push.
//
// An index that is already waiting is not pushed again: the queue carries indices, not values, so
// the waiting entry applies the parameter's latest value, and the 12 places always hold every
// parameter at once, so no change is ever dropped. Ordering of the race between a change and a take:
// the producer stores the value, then tests-and-sets the index's waiting flag; the consumer clears the
// flag, then loads the value; both sequentially consistent. Either the producer finds the flag clear
// and queues the index again (applied next block), or the consumer's load sees the new value.
template <int kParameters> class ParamChangeQueue {
  public:
    static constexpr uint64_t kSlots = kParameters + 1;

    // Any thread. False when the index was already waiting (nothing needed).
    bool push(int index) {
        std::lock_guard<std::mutex> lock(mPushLock);
        if (mWaiting[static_cast<size_t>(index)].exchange(true)) {
            return false;
        }
        const uint64_t write = mWriteIndex.load(std::memory_order_relaxed);
        const uint64_t next = (write + 1) % kSlots;
        if (next == mReadIndex.load(std::memory_order_acquire)) {
            return false; // cannot happen while every index waits at most once
        }
        mSlots[write] = index;
        mWriteIndex.store(next, std::memory_order_release);
        return true;
    }

    // Audio thread only. Takes the oldest index; the caller reads the parameter's value after this.
    bool pop(int& index) {
        const uint64_t read = mReadIndex.load(std::memory_order_relaxed);
        if (read == mWriteIndex.load(std::memory_order_acquire)) {
            return false;
        }
        index = mSlots[read];
        mReadIndex.store((read + 1) % kSlots, std::memory_order_release);
        mWaiting[static_cast<size_t>(index)].store(false);
        return true;
    }

  private:
    std::array<int32_t, kSlots> mSlots{};
    std::atomic<uint64_t> mWriteIndex{0};
    std::atomic<uint64_t> mReadIndex{0};
    std::array<std::atomic<bool>, kParameters> mWaiting{};
    std::mutex mPushLock;
};
