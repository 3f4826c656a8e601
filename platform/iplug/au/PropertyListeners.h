#pragma once

#include <AudioUnit/AudioUnit.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace iplug {

// The property listeners of one unit, called on the thread that changed the property, without the
// lock held, so a listener may set properties or add and remove listeners itself. Once a removal
// returns, the listener is never entered again: a notification reads, just before each call,
// whether the listener is still there, and a removal waits until no other thread is inside a call
// of the listeners it removed. It does not wait for a thread that is itself waiting, directly or
// through others, for this one (two listeners removing each other from two threads at once would
// otherwise wait for ever).
// Host threads only; the render thread never comes here.
class PropertyListeners {
  public:
    void Add(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData);
    // Every listener of the id and proc, of that user data too when matchUserData is set.
    void Remove(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData,
                bool matchUserData);
    void Notify(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element);
    // True on a thread inside a listener's call: it cannot wait for the calls into the unit to end.
    bool IsCallingOnThisThread();

  private:
    struct Listener {
        AudioUnitPropertyID id;
        AudioUnitPropertyListenerProc proc;
        void* userData;
        bool removed = false;
    };
    struct Call {
        const Listener* listener;
        std::thread::id thread;
    };
    struct Remover {
        std::thread::id thread;
        std::vector<const Listener*> removed;
    };

    // Whether `from`, waiting in a removal, waits for `target` directly or through other removers.
    bool WaitsFor(std::thread::id from, std::thread::id target, std::vector<std::thread::id>& seen) const;

    // All guarded by mLock.
    std::mutex mLock;
    std::condition_variable mWaitersMayGoOn;           // a call ended or a thread began waiting in a removal
    std::vector<std::shared_ptr<Listener>> mListeners; // a notification keeps those it will call
    std::vector<Call> mCalls;                          // the listener calls in progress
    std::vector<Remover> mRemovers;                    // the threads waiting in a removal
};

} // namespace iplug
