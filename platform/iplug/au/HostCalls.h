#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace iplug {

// The host calls inside one unit, so that its dispose can wait them out before the unit is freed.
// A call enters as the host's call reaches the unit and leaves as it returns; once a dispose has
// begun, a call that comes in is not let in. Entering and leaving neither lock nor wait, so a
// render does both.
class HostCalls {
  public:
    class Call {
      public:
        explicit Call(HostCalls& calls) : mCalls(calls) {
            // Counted before the closing flag is read, and the dispose sets that flag before it
            // reads the count (both sequentially consistent): either this call sees the dispose
            // and leaves at once, or the dispose sees this call and waits for it.
            mCalls.mInside.fetch_add(1, std::memory_order_seq_cst);
            mAdmitted = !mCalls.mClosing.load(std::memory_order_seq_cst);
            if (!mAdmitted) {
                Leave();
            }
        }
        ~Call() {
            if (mAdmitted) {
                Leave();
            }
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;
        bool Admitted() const { return mAdmitted; }

      private:
        // The release pairs with the dispose's acquire: what the call did comes before the unit is
        // freed. The decrement is the call's last touch of the unit, which may be freed right after
        // it, so nothing wakes the dispose: it looks again after a short sleep.
        void Leave() { mCalls.mInside.fetch_sub(1, std::memory_order_release); }

        HostCalls& mCalls;
        bool mAdmitted;
    };

    // Lets no call in from now on, then returns once every call inside has left; sleeps meanwhile.
    // Never called from inside a call of this unit, which would wait for itself.
    void CloseAndWaitOut() {
        mClosing.store(true, std::memory_order_seq_cst);
        while (mInside.load(std::memory_order_seq_cst) != 0) {
            std::this_thread::sleep_for(kLookAgainAfter);
        }
    }

  private:
    static constexpr std::chrono::microseconds kLookAgainAfter{500};
    std::atomic<uint32_t> mInside{0};
    std::atomic<bool> mClosing{false};
};

} // namespace iplug
