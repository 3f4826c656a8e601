#pragma once

#include <algorithm>
#include <mutex>
#include <thread>
#include <vector>

namespace iplug {

// The threads inside a stretch of the unit's code, each as often as it has entered and not yet left,
// so that a thread can ask whether it is one of them. Nesting, other units and other threads all
// stay apart. Not a thread_local: one in the loaded bundle crashes the leak sanitizer's scan of the
// threads at exit. Host threads only (it locks).
class ThreadsInside {
  public:
    // This thread is inside for the object's lifetime.
    class Stay {
      public:
        explicit Stay(ThreadsInside& inside) : mInside(inside) {
            const std::lock_guard<std::mutex> lock(mInside.mLock);
            mInside.mThreads.push_back(std::this_thread::get_id());
        }
        ~Stay() {
            const std::lock_guard<std::mutex> lock(mInside.mLock);
            mInside.mThreads.erase(
                std::find(mInside.mThreads.begin(), mInside.mThreads.end(), std::this_thread::get_id()));
        }
        Stay(const Stay&) = delete;
        Stay& operator=(const Stay&) = delete;

      private:
        ThreadsInside& mInside;
    };

    bool IncludesThisThread() const {
        const std::lock_guard<std::mutex> lock(mLock);
        return std::find(mThreads.begin(), mThreads.end(), std::this_thread::get_id()) != mThreads.end();
    }

  private:
    mutable std::mutex mLock;
    std::vector<std::thread::id> mThreads;
};

} // namespace iplug
