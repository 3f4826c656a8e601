// Edits in the editor on two threads that overlap: each thread's dispose is refused only while that
// thread is inside an edit of the unit, whatever the other thread does meanwhile.

#include "IPlugAU.h"
#include "TestPlugin.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// A's edit begins, B's begins, A's ends, B's ends: the overlap a single shared mark gets wrong.
class OverlappingEditsUnit : public iplug::IPlugAU {
  public:
    OverlappingEditsUnit() : IPlugAU(iplug::InstanceInfo{}, TestConfig(1, 0)) {}
    void ProcessBlock(double**, double**, int) override {}
    void OnParamChange(int) override {
        if (std::this_thread::get_id() == threadA) {
            stage = 1;
            waitFor(2); // B has begun its edit
        } else {
            stage = 2;
            waitFor(3); // A has ended its edit
            closeInsideB = Close();
        }
    }
    void waitFor(int wanted) const {
        while (stage.load() < wanted) {
            std::this_thread::yield();
        }
    }

    std::thread::id threadA;
    std::atomic<int> stage{0};
    OSStatus closeInsideB = noErr;
};

} // namespace

TEST(EditsOnTwoThreads, EachThreadsDisposeIsRefusedOnlyInsideItsOwnEdit) {
    OverlappingEditsUnit unit;
    OSStatus closeOnAAfterward = -1;
    std::thread a([&] {
        unit.threadA = std::this_thread::get_id();
        unit.SendParameterValueFromUI(0, 0.5);
        unit.stage = 3;
        unit.waitFor(4); // B's edit has ended
        closeOnAAfterward = unit.Close();
    });
    unit.waitFor(1);
    std::thread b([&] {
        unit.SendParameterValueFromUI(0, 0.7);
        unit.stage = 4;
    });
    b.join();
    a.join();
    EXPECT_EQ(unit.closeInsideB, kAudioUnitErr_CannotDoInCurrentContext); // not a wait for itself
    EXPECT_EQ(closeOnAAfterward, noErr);
}
