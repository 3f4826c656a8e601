// The executable of the test bundle: a shared object loaded through CFBundleGetFunctionPointerForName.
// It links the platform library itself, as a plug-in bundle does, so what it sees of bundles is
// what the host sees.

#include <AppKit/AppKit.h>
#include <CoreFoundation/CoreFoundation.h>

#include <cstdint>

extern "C" __attribute__((visibility("default"))) int TestBundleAnswer() {
    return 42;
}

extern "C" __attribute__((visibility("default"))) CFBundleRef TestBundleFindBundle(CFStringRef identifier) {
    return CFBundleGetBundleWithIdentifier(identifier);
}

// A view made inside the bundle, as an editor's is: a press asks for twice the size and shows the
// hand cursor; deleting it sets *deleted.
namespace {

class TestBundleView final : public NSView {
  public:
    TestBundleView(NSSize size, bool* deleted) : NSView(size), mDeleted(deleted) {}
    ~TestBundleView() override { *mDeleted = true; }
    Bitmap bitmap() const override { return {&mPixel, 1, 1, 4}; }
    void mouseDown(const NSEvent&) override {
        NSCursor::set(NSCursor::Shape::PointingHand);
        setFrameSize({frame().width * 2, frame().height * 2});
    }

  private:
    bool* mDeleted;
    std::uint32_t mPixel = 0xFF00FF00u;
};

} // namespace

extern "C" __attribute__((visibility("default"))) NSView* TestBundleMakeView(double width, double height,
                                                                             bool* deleted) {
    return new TestBundleView({width, height}, deleted);
}
