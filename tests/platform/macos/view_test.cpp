// The view between an editor and the host's window: its size requests reach the host's
// observer, and a view and cursor made in a bundle are the ones the host sees.

#include <AppKit/AppKit.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <vector>

namespace {

class SizedView final : public NSView {
  public:
    using NSView::NSView;
    using NSView::setFrameSize;
    Bitmap bitmap() const override { return {}; }
};

bool sameSize(NSSize a, NSSize b) {
    return a.width == b.width && a.height == b.height;
}

TEST(View, ASizeRequestChangesTheFrameMarksTheViewAndTellsTheObserver) {
    SizedView view({1239, 307});
    EXPECT_TRUE(sameSize(view.frame(), {1239, 307}));
    EXPECT_TRUE(view.needsDisplay()); // nothing shown yet
    view.setNeedsDisplay(false);

    view.setFrameSize({619, 153}); // no observer yet: only the frame changes
    EXPECT_TRUE(sameSize(view.frame(), {619, 153}));
    EXPECT_TRUE(view.needsDisplay());

    std::vector<NSSize> told;
    view.setFrameSizeObserver([&](NSSize size) { told.push_back(size); });
    view.setNeedsDisplay(false);
    view.setFrameSize({1858, 460});
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(sameSize(told[0], {1858, 460}));
    EXPECT_TRUE(sameSize(view.frame(), {1858, 460}));
    EXPECT_TRUE(view.needsDisplay());

    view.setFrameSizeObserver({}); // unregistered: told no more
    view.setFrameSize({100, 50});
    EXPECT_EQ(told.size(), 1u);
}

TEST(View, TheCursorShownIsTheLastOneSet) {
    using Shape = NSCursor::Shape;
    for (const Shape shape : {Shape::ResizeNorthWestSouthEast, Shape::PointingHand, Shape::ResizeUpDown,
                              Shape::ResizeLeftRight, Shape::Arrow}) {
        NSCursor::set(shape);
        EXPECT_EQ(NSCursor::current(), shape);
    }
}

// The bundle links the platform library as a plug-in does: its view's requests and its cursor
// reach the host, and the host's delete runs the bundle's destructor.
TEST(View, AViewMadeInABundleTalksToTheHostThroughTheSharedLibrary) {
    void* code = dlopen(TEST_BUNDLE_CODE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(code, nullptr) << dlerror();
    auto make = reinterpret_cast<NSView* (*)(double, double, bool*)>(dlsym(code, "TestBundleMakeView"));
    ASSERT_NE(make, nullptr);

    bool deleted = false;
    NSView* view = make(300, 100, &deleted);
    std::vector<NSSize> told;
    view->setFrameSizeObserver([&](NSSize size) { told.push_back(size); });
    NSCursor::set(NSCursor::Shape::Arrow);
    view->mouseDown(NSEvent{});
    EXPECT_EQ(NSCursor::current(), NSCursor::Shape::PointingHand);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_TRUE(sameSize(told[0], {600, 200}));
    EXPECT_EQ(view->bitmap().pixels[0], 0xFF00FF00u);

    delete view;
    EXPECT_TRUE(deleted);
}

} // namespace
