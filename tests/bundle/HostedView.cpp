/*
 * Plays the host's part toward a unit's editor view. viewFactoryOf follows the unit's Cocoa UI
 * property to a bundle and a class name, then to a factory function in that bundle. pumpRunLoop
 * lets the view's timers fire. The pointer helpers send press, drag and release calls straight
 * into a view. copyPixels snapshots a view's bitmap so that differingPixels can compare two
 * snapshots taken around an action, over a rectangle clipped to the view.
 */
#include "HostedView.h"

#include <CoreFoundation/CoreFoundation.h>

#include <algorithm>
#include <cstring>

AUCocoaUIBase* viewFactoryOf(AudioUnit unit, std::string* error) {
    std::string ignored;
    // When the caller passes no string, the reference binds to a local, so every path below can
    // assign a reason without a null check.
    std::string& why = error != nullptr ? *error : ignored;
    AudioUnitCocoaViewInfo info{};
    UInt32 size = sizeof(info);
    // On success the property hands over a bundle URL and a class-name string, and this function
    // must release both.
    if (AudioUnitGetProperty(unit, kAudioUnitProperty_CocoaUI, kAudioUnitScope_Global, 0, &info, &size) !=
        noErr) {
        why = "the unit offers no Cocoa view";
        return nullptr;
    }
    CFBundleRef bundle = CFBundleCreate(nullptr, info.mCocoaAUViewBundleLocation);
    // Only the first class name is used, as the exported symbol name of the factory function.
    auto* factory = bundle != nullptr
                        ? reinterpret_cast<AUCocoaUIFactoryFunc>(
                              CFBundleGetFunctionPointerForName(bundle, info.mCocoaAUViewClass[0]))
                        : nullptr;
    // An empty reason means every step succeeded.
    why = bundle == nullptr    ? "no bundle at the view's location"
          : factory == nullptr ? "no such view class"
                               : "";
    if (bundle != nullptr) {
        CFRelease(bundle);
    }
    // Both property values are released on every path that gets past the property read, whether or
    // not a factory was found.
    CFRelease(info.mCocoaAUViewBundleLocation);
    CFRelease(info.mCocoaAUViewClass[0]);
    return factory != nullptr ? factory() : nullptr;
}

void pumpRunLoop(double seconds) {
    const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + seconds;
    // CFRunLoopRunInMode can return before the deadline, so the time left is recomputed on each
    // pass until the clock passes the end.
    for (CFAbsoluteTime now = CFAbsoluteTimeGetCurrent(); now < end; now = CFAbsoluteTimeGetCurrent()) {
        // Finished means the mode has no sources or timers left, so looping again would only spin.
        if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, end - now, false) == kCFRunLoopRunFinished) {
            return; // no timer to wait for
        }
    }
}

NSEvent pointerAt(double x, double y, int clickCount) {
    NSEvent event;
    event.locationInView = {x, y};
    event.clickCount = clickCount;
    return event;
}

// Moves are evenly spaced and the last lands on the release point: with steps 8 from x 0 to 80,
// the drags fall at 10, 20 and so on up to 80. With steps 0 or less there is only a press and a
// release.
void dragPointer(NSView& view, double fromX, double fromY, double toX, double toY, int steps) {
    view.mouseDown(pointerAt(fromX, fromY));
    for (int i = 1; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        view.mouseDragged(pointerAt(fromX + t * (toX - fromX), fromY + t * (toY - fromY)));
    }
    view.mouseUp(pointerAt(toX, toY));
}

void clickPointer(NSView& view, double x, double y) {
    view.mouseDown(pointerAt(x, y));
    view.mouseUp(pointerAt(x, y));
}

std::uint32_t pixelAt(const NSView& view, int x, int y) {
    const NSView::Bitmap bitmap = view.bitmap();
    // The bounds check makes a point outside the bitmap read as 0, which is the same value as a
    // transparent pixel.
    if (bitmap.pixels == nullptr || x < 0 || y < 0 || x >= bitmap.width || y >= bitmap.height) {
        return 0;
    }
    // Rows are found through strideBytes because a row can be longer than width times 4 bytes.
    const auto* row = reinterpret_cast<const unsigned char*>(bitmap.pixels) + y * bitmap.strideBytes;
    std::uint32_t pixel = 0;
    // memcpy reads the 4 bytes without needing them to be aligned, and keeps the host's byte
    // order.
    std::memcpy(&pixel, row + x * 4, sizeof pixel);
    return pixel;
}

ViewPixels copyPixels(const NSView& view) {
    const NSView::Bitmap bitmap = view.bitmap();
    // Pixels are appended row by row, so pixel (x, y) sits at index y * width + x, the layout that
    // differingPixels indexes.
    ViewPixels copy{bitmap.width, bitmap.height, {}};
    for (int y = 0; y < bitmap.height; ++y) {
        for (int x = 0; x < bitmap.width; ++x) {
            copy.pixels.push_back(pixelAt(view, x, y));
        }
    }
    return copy;
}

// Returns -1 for snapshots of different sizes. The rectangle is clipped to the image: left -5 and
// right 10 on a width of 8 count columns 0 to 7. An empty or inverted rectangle counts 0.
int differingPixels(const ViewPixels& a, const ViewPixels& b, int left, int top, int right, int bottom) {
    if (a.width != b.width || a.height != b.height) {
        return -1;
    }
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, a.height); ++y) {
        for (int x = std::max(left, 0); x < std::min(right, a.width); ++x) {
            const auto at = static_cast<size_t>(y * a.width + x);
            count += a.pixels[at] != b.pixels[at] ? 1 : 0;
        }
    }
    return count;
}
