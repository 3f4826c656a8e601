// Parameter and gesture event listeners, delivered synchronously on the notifying thread.
//
// No lock is held while a callback runs. A delivery marks each listener it will call with its
// thread; AUListenerDispose unlinks the listener, then waits until no other thread is delivering
// to it. A listener disposed from inside one of its own callbacks is freed when that delivery ends.

#include <AudioToolbox/AudioUnitUtilities.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// AUEventListenerRef and AUParameterListenerRef handles point at this record, and the registry
// lists it until AUListenerDispose unlinks it.
struct AUListenerBase {
    struct Registration {
        void* object;
        AudioUnitEvent event;
    };

    AUEventListenerProc proc;
    void* userData;
    // Guarded by the registry's mutex.
    std::vector<Registration> registrations;
    // Set under the mutex by AUListenerDispose; AUEventListenerNotify checks it before each
    // callback, so a listener disposed while a notice is being delivered gets no further calls
    // from that notice.
    bool disposed = false;
    bool freeAfterDelivery = false;                 // disposed from inside its own delivery
    // A callback that notifies again on the same thread adds a second entry for that thread; each
    // delivery removes one entry when it ends, so nesting is counted.
    std::vector<std::thread::id> deliveringThreads; // one entry per delivery in progress
};

namespace {

// The mutex guards the list and every listener's registrations, disposed, freeAfterDelivery and
// deliveringThreads; deliveryEnded is signalled each time a delivery finishes.
struct ListenerRegistry {
    std::mutex mutex;
    std::condition_variable deliveryEnded;
    std::vector<AUListenerBase*> listeners;
};

ListenerRegistry& registry() {
    static auto* instance = new ListenerRegistry(); // never freed: notices may come during exit
    return *instance;
}

// Every type other than a property change, including the gesture events, is read through
// mArgument.mParameter.
bool isParameterEvent(AudioUnitEventType type) {
    return type != kAudioUnitEvent_PropertyChange;
}

// With AnyParameter on either side, a registration for it gets notices for every parameter, and a
// notice carrying it reaches every registration for that unit, scope and element.
bool sameParameterID(AudioUnitParameterID a, AudioUnitParameterID b) {
    return a == b || a == kAUParameterListener_AnyParameter || b == kAUParameterListener_AnyParameter;
}

// exactID: for removal, parameter IDs must be equal rather than match through AnyParameter.
bool eventsMatch(const AudioUnitEvent& registered, const AudioUnitEvent& notice, bool exactID) {
    if (registered.mEventType != notice.mEventType)
        return false;
    if (isParameterEvent(notice.mEventType)) {
        const AudioUnitParameter& a = registered.mArgument.mParameter;
        const AudioUnitParameter& b = notice.mArgument.mParameter;
        const bool idMatches =
            exactID ? a.mParameterID == b.mParameterID : sameParameterID(a.mParameterID, b.mParameterID);
        return a.mAudioUnit == b.mAudioUnit && a.mScope == b.mScope && a.mElement == b.mElement && idMatches;
    }
    const AudioUnitProperty& a = registered.mArgument.mProperty;
    const AudioUnitProperty& b = notice.mArgument.mProperty;
    return a.mAudioUnit == b.mAudioUnit && a.mPropertyID == b.mPropertyID && a.mScope == b.mScope &&
           a.mElement == b.mElement;
}

// Only other threads count: a listener disposed from inside its own callback would otherwise wait
// for its own delivery and never return.
bool isDeliveringElsewhere(const AUListenerBase& listener) {
    const auto self = std::this_thread::get_id();
    return std::any_of(listener.deliveringThreads.begin(), listener.deliveringThreads.end(),
                       [self](std::thread::id id) { return id != self; });
}

} // namespace

OSStatus AUEventListenerCreate(AUEventListenerProc inProc, void* inUserData, CFRunLoopRef, CFStringRef,
                               Float32, Float32, AUEventListenerRef* outListener) {
    if (inProc == nullptr || outListener == nullptr)
        return kAudio_ParamError;
    auto* listener = new AUListenerBase{inProc, inUserData, {}, false, false, {}};
    ListenerRegistry& r = registry();
    std::lock_guard lock(r.mutex);
    r.listeners.push_back(listener);
    *outListener = listener;
    return noErr;
}

OSStatus AUListenerDispose(AUParameterListenerRef inListener) {
    ListenerRegistry& r = registry();
    std::unique_lock lock(r.mutex);
    // A handle not in the list, such as one already disposed, gives kAudio_ParamError.
    const auto found = std::find(r.listeners.begin(), r.listeners.end(), inListener);
    if (found == r.listeners.end())
        return kAudio_ParamError;
    r.listeners.erase(found);
    inListener->disposed = true;
    // The wait releases the mutex while blocked, and the predicate is rechecked after each
    // notify_all at the end of a delivery.
    r.deliveryEnded.wait(lock, [&] { return !isDeliveringElsewhere(*inListener); });
    // Any entries left belong to this thread, whose delivery is still on the stack and will free
    // the record.
    if (!inListener->deliveringThreads.empty()) {
        inListener->freeAfterDelivery = true; // the delivery on this thread frees it when it ends
        return noErr;
    }
    lock.unlock();
    delete inListener;
    return noErr;
}

OSStatus AUEventListenerAddEventType(AUEventListenerRef inListener, void* inObject,
                                     const AudioUnitEvent* inEvent) {
    if (inListener == nullptr || inEvent == nullptr)
        return kAudio_ParamError;
    std::lock_guard lock(registry().mutex);
    // Duplicates are kept, so an event registered twice is delivered twice per notice.
    inListener->registrations.push_back({inObject, *inEvent});
    return noErr;
}

OSStatus AUEventListenerRemoveEventType(AUEventListenerRef inListener, void* inObject,
                                        const AudioUnitEvent* inEvent) {
    if (inListener == nullptr || inEvent == nullptr)
        return kAudio_ParamError;
    std::lock_guard lock(registry().mutex);
    auto& list = inListener->registrations;
    // Exact IDs: removing an AnyParameter registration takes an AnyParameter event, and removing
    // one parameter leaves AnyParameter registrations in place; every matching duplicate is
    // removed.
    const auto removed = std::erase_if(list, [&](const AUListenerBase::Registration& r) {
        return r.object == inObject && eventsMatch(r.event, *inEvent, true);
    });
    return removed > 0 ? noErr : kAudio_ParamError;
}

OSStatus AUEventListenerNotify(AUEventListenerRef inSendingListener, void*, const AudioUnitEvent* inEvent) {
    if (inEvent == nullptr)
        return kAudio_ParamError;
    struct Delivery {
        AUListenerBase* listener;
        void* object;
    };
    // Targets are collected under the lock and called after it is released, so callbacks may add,
    // remove, dispose or notify without deadlock; the thread mark keeps each listener's memory
    // alive meanwhile.
    std::vector<Delivery> deliveries;
    std::vector<AUListenerBase*> marked;
    ListenerRegistry& r = registry();
    {
        std::lock_guard lock(r.mutex);
        for (AUListenerBase* listener : r.listeners) {
            if (listener == inSendingListener)
                continue;
            const size_t before = deliveries.size();
            for (const auto& registration : listener->registrations)
                if (eventsMatch(registration.event, *inEvent, false))
                    deliveries.push_back({listener, registration.object});
            if (deliveries.size() > before) {
                listener->deliveringThreads.push_back(std::this_thread::get_id());
                marked.push_back(listener);
            }
        }
    }
    if (deliveries.empty())
        return noErr;

    AudioUnitParameterValue value = 0;
    if (inEvent->mEventType == kAudioUnitEvent_ParameterValueChange) {
        const AudioUnitParameter& p = inEvent->mArgument.mParameter;
        // Read once for all listeners; on failure, and for every other event type, listeners
        // receive 0.
        if (AudioUnitGetParameter(p.mAudioUnit, p.mParameterID, p.mScope, p.mElement, &value) != noErr)
            value = 0;
    }
    for (const Delivery& delivery : deliveries) {
        {
            std::lock_guard lock(r.mutex);
            // Safe to read after dispose: this thread's mark stops AUListenerDispose from freeing
            // the record.
            if (delivery.listener->disposed)
                continue;
        }
        delivery.listener->proc(delivery.listener->userData, delivery.object, inEvent, 0, value);
    }

    std::vector<AUListenerBase*> toFree;
    {
        std::lock_guard lock(r.mutex);
        for (AUListenerBase* listener : marked) {
            auto& threads = listener->deliveringThreads;
            // find always succeeds, since this thread pushed its id above; erasing one entry
            // leaves entries of nested deliveries.
            threads.erase(std::find(threads.begin(), threads.end(), std::this_thread::get_id()));
            // Freed only when the disposing call has already returned and no thread is still
            // delivering; deletion happens after the lock is released.
            if (listener->freeAfterDelivery && threads.empty())
                toFree.push_back(listener);
        }
        // All waiters wake, including disposers of other listeners; each rechecks its own
        // predicate.
        r.deliveryEnded.notify_all();
    }
    for (AUListenerBase* listener : toFree)
        delete listener;
    return noErr;
}
