// The view between an editor and the host's window, and the cursor the host shows.
//
// The destructor is the view's first non-inline virtual function, so the view's vtable and type
// information live here, once, for the bundle and the host alike.

#include <AppKit/AppKit.h>

#include <atomic>
#include <utility>

namespace {

std::atomic<NSCursor::Shape> gCursor{NSCursor::Shape::Arrow};

} // namespace

void NSCursor::set(Shape shape) {
    gCursor.store(shape, std::memory_order_relaxed);
}

NSCursor::Shape NSCursor::current() {
    return gCursor.load(std::memory_order_relaxed);
}

NSView::NSView(NSSize frameSize) : mFrame(frameSize) {}

NSView::~NSView() = default;

void NSView::setFrameSize(NSSize size) {
    mFrame = size;
    mNeedsDisplay = true;
    if (mObserver) {
        mObserver(size);
    }
}
