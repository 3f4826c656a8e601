#pragma once

#include "RenderGate.h"

#include <AudioUnit/AudioUnit.h>

#include <array>
#include <atomic>
#include <cstdint>

namespace iplug {

// The render notifications of one unit: a fixed table of slots that host threads fill and empty
// while the render thread calls the live ones, so that neither side allocates, and the render
// neither locks nor waits. Adding and removing are serialised by the caller, except from inside a
// render (which runs beside a host thread's add or removal).
class RenderNotifications {
  public:
    static constexpr size_t kSlots = 8;

    // A registration as a removal read it: the slot's state (phase and claim count) and its pair.
    struct Seen {
        uint32_t state;
        AURenderCallback proc;
        void* userData;
    };

    // A slot. Its state holds the phase (free, filling, live, leaving) in the low two bits and above
    // them how often the slot has been claimed, so a removal that read an earlier registration never
    // takes out a later one.
    class Slot {
      public:
        // Fills the slot with the pair and makes it live, if it is free; false if it is not.
        bool Claim(AURenderCallback proc, void* userData);
        Seen Read() const;
        // Takes the slot out of use if it still holds the live registration read in `seen`.
        bool LeaveIfUnchanged(const Seen& seen);
        void Free();
        bool IsLive() const;
        // Calls the registration if the slot is live.
        void Notify(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus,
                    UInt32 nFrames, AudioBufferList* ioData) const;

      private:
        std::atomic<uint32_t> mState{0};
        std::atomic<AURenderCallback> mProc{nullptr};
        std::atomic<void*> mUserData{nullptr};
    };

    // Takes the first free slot; false when all are in use.
    bool Add(AURenderCallback proc, void* userData);
    // Takes every registration of the pair out of use, waits out the render in flight unless this
    // is called from inside it (that render reads each slot afresh), and frees their slots. Once it
    // returns, no render calls the pair.
    void Remove(AURenderCallback proc, void* userData, const RenderGate& renders);
    // The render thread: calls every live registration, in slot order.
    void Notify(AudioUnitRenderActionFlags flags, const AudioTimeStamp* timeStamp, UInt32 bus, UInt32 nFrames,
                AudioBufferList* ioData) const;

    Slot& operator[](size_t i) { return mSlots[i]; }

  private:
    std::array<Slot, kSlots> mSlots;
};

} // namespace iplug
