#pragma once

// The part of AppKit between a plug-in's editor and the host's window: a view with a size, its
// drawn pixels and the pointer events it receives, the cursor, and the view's requests for a new
// size. Coordinates are screen pixels from the view's top-left corner.

#include <cstdint>
#include <functional>

struct NSPoint {
    double x = 0.0;
    double y = 0.0;
};

struct NSSize {
    double width = 0.0;
    double height = 0.0;
};

enum NSEventModifierFlags : unsigned {
    NSEventModifierFlagShift = 1u << 17,
    NSEventModifierFlagControl = 1u << 18,
    NSEventModifierFlagOption = 1u << 19,
    NSEventModifierFlagCommand = 1u << 20,
};

struct NSEvent {
    NSPoint locationInView;
    int clickCount = 1;     // 2 for the second press of a double-click
    double scrollingDeltaY = 0.0; // wheel units, positive away from the user
    unsigned modifierFlags = 0;
    bool rightButton = false;
};

// What the pointer looks like over the host's window.
class NSCursor {
  public:
    enum class Shape { Arrow, PointingHand, ResizeNorthWestSouthEast, ResizeUpDown, ResizeLeftRight };
    // Main thread.
    static void set(Shape shape);
    static Shape current();
};

// The host's window shows the view's pixels, forwards pointer events to it and follows the
// size the view asks for. A view is owned by whoever made its window; deleting it closes it.
class NSView {
  public:
    explicit NSView(NSSize frameSize);
    virtual ~NSView();
    NSView(const NSView&) = delete;
    NSView& operator=(const NSView&) = delete;

    NSSize frame() const { return mFrame; }

    // The drawn content: premultiplied ARGB words, frame-sized, top row first. Null when the view
    // has nothing to show.
    struct Bitmap {
        const std::uint32_t* pixels = nullptr;
        int width = 0;
        int height = 0;
        int strideBytes = 0;
    };
    virtual Bitmap bitmap() const = 0;
    // True when the content changed since the host last cleared it.
    bool needsDisplay() const { return mNeedsDisplay; }
    void setNeedsDisplay(bool needs) { mNeedsDisplay = needs; }

    virtual void mouseDown(const NSEvent&) {}
    virtual void mouseUp(const NSEvent&) {}
    virtual void mouseDragged(const NSEvent&) {}
    virtual void mouseMoved(const NSEvent&) {}
    virtual void mouseExited(const NSEvent&) {}
    virtual void scrollWheel(const NSEvent&) {}

    // The host's window registers here to hear of the view's new size.
    void setFrameSizeObserver(std::function<void(NSSize)> observer) { mObserver = std::move(observer); }

  protected:
    // The view asks for a new size: the frame changes and the observer is told.
    void setFrameSize(NSSize size);

  private:
    NSSize mFrame;
    bool mNeedsDisplay = true;
    std::function<void(NSSize)> mObserver;
};
