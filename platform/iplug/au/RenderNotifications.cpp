#include "RenderNotifications.h"

namespace iplug {

namespace {
constexpr uint32_t kPhases = 3u; // the low bits of a slot's state
constexpr uint32_t kFree = 0u;
constexpr uint32_t kFilling = 1u;
constexpr uint32_t kLive = 2u;
constexpr uint32_t kLeaving = 3u;
constexpr uint32_t kClaim = 4u; // one more claim, above the phase

uint32_t phase(uint32_t state) {
    return state & kPhases;
}
uint32_t claims(uint32_t state) {
    return state & ~kPhases;
}
} // namespace

// A claim is a compare-and-swap, since a notification may claim a slot beside a host thread. The
// pair is stored before the release that makes the slot live, and the render's acquire of a live
// state reads the pair that came with it.
bool RenderNotifications::Slot::Claim(AURenderCallback proc, void* userData) {
    uint32_t state = mState.load(std::memory_order_relaxed);
    const uint32_t claim = claims(state) + kClaim;
    if (phase(state) != kFree ||
        !mState.compare_exchange_strong(state, claim | kFilling, std::memory_order_acquire)) {
        return false;
    }
    mUserData.store(userData, std::memory_order_relaxed);
    mProc.store(proc, std::memory_order_relaxed);
    mState.store(claim | kLive, std::memory_order_release);
    return true;
}

// Sequentially consistent, as the render's entry into the gate and the remover's leaving store and
// count read are: an acquire here could be read ahead of the entry and see a slot as live that its
// remover, finding no render in flight, has already freed.
RenderNotifications::Seen RenderNotifications::Slot::Read() const {
    const uint32_t state = mState.load(std::memory_order_seq_cst);
    return {state, mProc.load(std::memory_order_relaxed), mUserData.load(std::memory_order_relaxed)};
}

// The leaving state is stored sequentially consistent, before the remover reads the render count,
// so a render either reads it or is the one in flight that the remover waits out.
bool RenderNotifications::Slot::LeaveIfUnchanged(const Seen& seen) {
    uint32_t state = seen.state;
    return phase(state) == kLive &&
           mState.compare_exchange_strong(state, claims(state) | kLeaving, std::memory_order_seq_cst);
}

void RenderNotifications::Slot::Free() {
    mState.store(claims(mState.load(std::memory_order_relaxed)), std::memory_order_release);
}

bool RenderNotifications::Slot::IsLive() const {
    return phase(mState.load(std::memory_order_acquire)) == kLive;
}

void RenderNotifications::Slot::Notify(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp,
                                       UInt32 bus, UInt32 nFrames, AudioBufferList* ioData) const {
    const Seen seen = Read();
    if (phase(seen.state) == kLive) {
        seen.proc(seen.userData, &flags, timeStamp, bus, nFrames, ioData);
    }
}

bool RenderNotifications::Add(AURenderCallback proc, void* userData) {
    for (Slot& slot : mSlots) {
        if (slot.Claim(proc, userData)) {
            return true;
        }
    }
    return false;
}

void RenderNotifications::Remove(AURenderCallback proc, void* userData, const RenderGate& renders) {
    std::array<bool, kSlots> leaving{};
    for (size_t i = 0; i < kSlots; ++i) {
        const Seen seen = mSlots[i].Read();
        leaving[i] = seen.proc == proc && seen.userData == userData && mSlots[i].LeaveIfUnchanged(seen);
    }
    if (!renders.IsInsideRender()) {
        renders.WaitOutRender();
    }
    for (size_t i = 0; i < kSlots; ++i) {
        if (leaving[i]) {
            mSlots[i].Free();
        }
    }
}

void RenderNotifications::Notify(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp,
                                 UInt32 bus, UInt32 nFrames, AudioBufferList* ioData) const {
    for (const Slot& slot : mSlots) {
        slot.Notify(flags, timeStamp, bus, nFrames, ioData);
    }
}

} // namespace iplug
