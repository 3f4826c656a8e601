#include "PluginFixture.h"

#include <atomic>
#include <thread>

// Instances made and disposed of on a host thread while the main thread pumps the run loop: the
// idle timer runs OnIdle on the main thread, and it must never meet an instance that is still being
// built or already being torn down (the thread sanitizer sees any such overlap).
TEST(IdleTimer, NeverReachesAnInstanceBeingBuiltOrTornDown) {
    registeredComponent();
    std::atomic<bool> done{false};
    std::atomic<int> opened{0};
    std::thread host([&] {
        for (int i = 0; i < 40; ++i) {
            AudioComponentInstance unit = nullptr;
            ASSERT_EQ(AudioComponentInstanceNew(registeredComponent(), &unit), noErr);
            opened.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(i % 3 == 0 ? 25 : 1));
            AudioComponentInstanceDispose(unit);
        }
        done.store(true);
    });
    while (!done.load()) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.005, false);
    }
    host.join();
    EXPECT_EQ(opened.load(), 40);
}
