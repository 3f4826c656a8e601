/*
 * Keeps one unit's property listeners under a single mutex, and calls them with that mutex
 * released. Notify copies the matching listeners as shared pointers. For each one, it records a
 * Call (listener, thread) before invoking it and erases that record afterwards. Remove erases the
 * matches and flags them as removed. It then waits while any other thread is inside one of their
 * calls, except a thread that WaitsFor shows is itself waiting, through the chain of removers, on
 * this one.
 */
#include "PropertyListeners.h"

#include <algorithm>
#include <iterator>

namespace iplug {

namespace {
template <typename List, typename Value> bool contains(const List& list, const Value& value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}
} // namespace

void PropertyListeners::Add(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData) {
    auto listener = std::make_shared<Listener>(Listener{id, proc, userData});
    std::lock_guard lock(mLock);
    mListeners.push_back(std::move(listener));
}

bool PropertyListeners::IsCallingOnThisThread() {
    std::lock_guard lock(mLock);
    const auto self = std::this_thread::get_id();
    return std::any_of(mCalls.begin(), mCalls.end(), [self](const Call& c) { return c.thread == self; });
}

void PropertyListeners::Remove(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc, void* userData,
                               bool matchUserData) {
    const auto self = std::this_thread::get_id();
    std::vector<const Listener*> removed;
    std::unique_lock lock(mLock);
    // The flag is set under the lock, so a Notify holding an older copy skips the listener from
    // then on.
    std::erase_if(mListeners, [&](const std::shared_ptr<Listener>& l) {
        if (l->id != id || l->proc != proc || (matchUserData && l->userData != userData)) {
            return false;
        }
        l->removed = true;
        // Kept only to compare against the listener pointers recorded in mCalls.
        removed.push_back(l.get());
        return true;
    });
    const auto callElsewhere = [&] {
        return std::any_of(mCalls.begin(), mCalls.end(), [&](const Call& c) {
            std::vector<std::thread::id> seen{c.thread};
            return c.thread != self && contains(removed, c.listener) && !WaitsFor(c.thread, self, seen);
        });
    };
    // With no such call, it returns at once and never registers as a remover.
    if (!callElsewhere()) {
        return;
    }
    // Registered before waiting, so that the WaitsFor of other removers can see this thread is
    // waiting.
    mRemovers.push_back({self, removed});
    mWaitersMayGoOn.notify_all(); // a remover waiting for this thread may now see it would wait for ever
    mWaitersMayGoOn.wait(lock, [&] { return !callElsewhere(); });
    std::erase_if(mRemovers, [self](const Remover& r) { return r.thread == self; });
}

// Example: A removes X while B is inside X, and B removes Y while A is inside Y; WaitsFor(B, A)
// finds A's call of Y in B's list, so A stops waiting for B.
bool PropertyListeners::WaitsFor(std::thread::id from, std::thread::id target,
                                 std::vector<std::thread::id>& seen) const {
    const auto remover =
        std::find_if(mRemovers.begin(), mRemovers.end(), [from](const Remover& r) { return r.thread == from; });
    if (remover == mRemovers.end()) {
        return false;
    }
    return std::any_of(mCalls.begin(), mCalls.end(), [&](const Call& c) {
        if (c.thread == from || !contains(remover->removed, c.listener)) {
            return false;
        }
        if (c.thread == target) {
            return true;
        }
        // Skips threads already followed, which ends cycles that do not pass through target.
        if (contains(seen, c.thread)) {
            return false;
        }
        seen.push_back(c.thread);
        return WaitsFor(c.thread, target, seen);
    });
}

void PropertyListeners::Notify(AudioUnit unit, AudioUnitPropertyID id, AudioUnitScope scope,
                               AudioUnitElement element) {
    const auto self = std::this_thread::get_id();
    std::vector<std::shared_ptr<Listener>> listeners;
    {
        std::lock_guard lock(mLock);
        std::copy_if(mListeners.begin(), mListeners.end(), std::back_inserter(listeners),
                     [id](const std::shared_ptr<Listener>& l) { return l->id == id; });
    }
    for (const std::shared_ptr<Listener>& l : listeners) {
        {
            std::lock_guard lock(mLock);
            // Checked under the lock just before the call, so a listener removed after the copy is
            // never entered.
            if (l->removed) {
                continue;
            }
            mCalls.push_back({l.get(), self});
        }
        l->proc(l->userData, unit, id, scope, element);
        std::lock_guard lock(mLock);
        mCalls.erase(std::find_if(mCalls.begin(), mCalls.end(),
                                  [&](const Call& c) { return c.listener == l.get() && c.thread == self; }));
        // Wakes the removers to check again whether the calls they wait for have ended.
        mWaitersMayGoOn.notify_all();
    }
}

} // namespace iplug
