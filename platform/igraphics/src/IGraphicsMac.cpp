#include "IGraphicsMac.h"

#include "IGraphicsEditorDelegate.h"

#include <AppKit/AppKit.h>
#include <CoreFoundation/CFRunLoop.h>

namespace iplug::igraphics {

namespace {

IMouseMod modifiersOf(const NSEvent& event, bool buttonHeld) {
    IMouseMod mod;
    mod.L = buttonHeld && !event.rightButton;
    mod.R = buttonHeld && event.rightButton;
    mod.S = (event.modifierFlags & NSEventModifierFlagShift) != 0;
    mod.C = (event.modifierFlags & (NSEventModifierFlagCommand | NSEventModifierFlagControl)) != 0;
    mod.A = (event.modifierFlags & NSEventModifierFlagOption) != 0;
    return mod;
}

NSCursor::Shape shapeOf(ECursor cursor) {
    switch (cursor) {
    case ECursor::HAND:
        return NSCursor::Shape::PointingHand;
    case ECursor::SIZENWSE:
        return NSCursor::Shape::ResizeNorthWestSouthEast;
    case ECursor::SIZENS:
        return NSCursor::Shape::ResizeUpDown;
    case ECursor::SIZEWE:
        return NSCursor::Shape::ResizeLeftRight;
    case ECursor::ARROW:
        break;
    }
    return NSCursor::Shape::Arrow;
}

} // namespace

// The window of a macOS context: it shows the context's raster and hands the pointer events in,
// converted from screen to logical pixels. Once detached from its context (the editor closed)
// it shows nothing and ignores every event.
class IGraphicsView final : public NSView {
  public:
    IGraphicsView(IGraphicsMac& graphics, NSSize size) : NSView(size), mGraphics(&graphics) {}

    // Deleted by the host while still showing the editor: that closes the editor.
    ~IGraphicsView() override {
        if (mGraphics != nullptr) {
            mGraphics->GetDelegate()->CloseWindow(); // detaches this view on the way
        }
    }

    void detach() { mGraphics = nullptr; }
    void resizeTo(NSSize size) { setFrameSize(size); }

    Bitmap bitmap() const override {
        if (mGraphics == nullptr) {
            return {};
        }
        const IRaster raster = mGraphics->GetRaster();
        return {raster.pixels, raster.width, raster.height, raster.strideBytes};
    }

    void mouseDown(const NSEvent& event) override {
        if (mGraphics == nullptr) {
            return;
        }
        const IPoint p = track(event);
        if (event.clickCount == 2) {
            mGraphics->OnMouseDblClick(p.x, p.y, modifiersOf(event, true));
        } else {
            mGraphics->OnMouseDown(p.x, p.y, modifiersOf(event, true));
        }
    }
    void mouseUp(const NSEvent& event) override {
        if (mGraphics == nullptr) {
            return;
        }
        const IPoint p = track(event);
        mGraphics->OnMouseUp(p.x, p.y, modifiersOf(event, true));
    }
    void mouseDragged(const NSEvent& event) override {
        if (mGraphics == nullptr) {
            return;
        }
        const IPoint previous = mLast;
        const IPoint p = track(event);
        mGraphics->OnMouseDrag(p.x, p.y, p.x - previous.x, p.y - previous.y, modifiersOf(event, true));
    }
    void mouseMoved(const NSEvent& event) override {
        if (mGraphics == nullptr) {
            return;
        }
        const IPoint p = track(event);
        mGraphics->OnMouseOver(p.x, p.y, modifiersOf(event, false));
    }
    void mouseExited(const NSEvent&) override {
        if (mGraphics != nullptr) {
            mGraphics->OnMouseOut();
        }
    }
    void scrollWheel(const NSEvent& event) override {
        if (mGraphics == nullptr) {
            return;
        }
        const IPoint p = track(event);
        mGraphics->OnMouseWheel(p.x, p.y, modifiersOf(event, false),
                                static_cast<float>(event.scrollingDeltaY));
    }

  private:
    struct IPoint {
        float x = 0.f;
        float y = 0.f;
    };

    // The event's position in logical pixels, remembered as the start of the next drag step.
    IPoint track(const NSEvent& event) {
        const double scale = mGraphics->GetDrawScale();
        mLast = {static_cast<float>(event.locationInView.x / scale),
                 static_cast<float>(event.locationInView.y / scale)};
        return mLast;
    }

    IGraphicsMac* mGraphics;
    IPoint mLast;
};

// Runs the context's display tick on the main run loop at its frame rate.
struct IGraphicsMac::RedrawTimer {
    explicit RedrawTimer(IGraphicsMac& graphics) {
        constexpr int kDefaultFPS = 60; // for a context made without a frame rate
        const CFTimeInterval interval = 1.0 / (graphics.FPS() > 0 ? graphics.FPS() : kDefaultFPS);
        CFRunLoopTimerContext context{0, &graphics, nullptr, nullptr, nullptr};
        mTimer = CFRunLoopTimerCreate(nullptr, CFAbsoluteTimeGetCurrent() + interval, interval, 0, 0, Fired,
                                      &context);
        CFRunLoopAddTimer(CFRunLoopGetMain(), mTimer, kCFRunLoopCommonModes);
    }
    ~RedrawTimer() {
        CFRunLoopTimerInvalidate(mTimer); // a tick running elsewhere finishes first
        CFRelease(mTimer);
    }
    RedrawTimer(const RedrawTimer&) = delete;
    RedrawTimer& operator=(const RedrawTimer&) = delete;

    static void Fired(CFRunLoopTimerRef, void* info) { static_cast<IGraphicsMac*>(info)->OnDisplayTick(); }

    CFRunLoopTimerRef mTimer;
};

IGraphicsMac::IGraphicsMac(IGEditorDelegate& delegate, int width, int height, int fps, float scale)
    : IGraphics(delegate, width, height, fps, scale) {}

IGraphicsMac::~IGraphicsMac() {
    CloseWindow();
}

void* IGraphicsMac::OpenWindow(void*) {
    CloseWindow(); // a view still showing this context from an earlier opening goes blank
    LayoutUI();
    mView =
        new IGraphicsView(*this, {static_cast<double>(WindowWidth()), static_cast<double>(WindowHeight())});
    mTimer = new RedrawTimer(*this);
    return static_cast<NSView*>(mView);
}

void IGraphicsMac::CloseWindow() {
    delete mTimer;
    mTimer = nullptr;
    if (mView != nullptr) {
        mView->detach();
        mView = nullptr;
    }
}

NSView* IGraphicsMac::GetView() const {
    return mView;
}

void IGraphicsMac::PlatformResize() {
    if (mView != nullptr) {
        mView->resizeTo({static_cast<double>(WindowWidth()), static_cast<double>(WindowHeight())});
    }
}

void IGraphicsMac::PlatformSetCursor(ECursor cursor) {
    NSCursor::set(shapeOf(cursor));
}

void IGraphicsMac::PlatformFrameDrawn() {
    if (mView != nullptr) {
        mView->setNeedsDisplay(true);
    }
}

} // namespace iplug::igraphics
