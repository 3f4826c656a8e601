/*
 * Opens a unit's Cocoa editor the way a host does and drives it as a user would. The constructor
 * reads the unit's CocoaUI property, opens the bundle it names, looks up its first class name as a
 * factory function, and asks that factory for a view with a zero size; each step that yields
 * nothing throws. The object owns the view and deletes it. dragCorner sends press, drag and
 * release events to the view, and pumpRunLoop lets the unit's timers run between such calls.
 */
#include "EditorView.h"

#include <AudioUnit/AUCocoaUIView.h>

EditorView::EditorView(const Unit& unit) {
    AudioUnitCocoaViewInfo info{};
    if (unit.get(kAudioUnitProperty_CocoaUI, info) != noErr) {
        throw std::runtime_error("the unit offers no Cocoa view");
    }
    // Both references are wrapped so they are released when the constructor returns or throws.
    // Only the first class name of the property is used.
    const CFOwned<CFURLRef> location(info.mCocoaAUViewBundleLocation);
    const CFOwned<CFStringRef> className(info.mCocoaAUViewClass[0]);
    const CFOwned<CFBundleRef> bundle(CFBundleCreate(nullptr, location.get()));
    if (!bundle) {
        throw std::runtime_error("the unit's view bundle cannot be opened");
    }
    const auto factoryFunction = reinterpret_cast<AUCocoaUIFactoryFunc>(
        CFBundleGetFunctionPointerForName(bundle.get(), className.get()));
    AUCocoaUIBase* factory = factoryFunction != nullptr ? factoryFunction() : nullptr;
    if (factory == nullptr) {
        throw std::runtime_error("the unit's view bundle has no view class " + textOf(className.get()));
    }
    mDescription = textOf(factory->description());
    mView = factory->uiViewForAudioUnit(unit.get(), {0, 0});
    if (mView == nullptr) {
        throw std::runtime_error("the view factory \"" + mDescription + "\" makes no view");
    }
}

EditorView::~EditorView() {
    delete mView;
}

void EditorView::dragCorner(double factor) {
    constexpr int kSteps = 10;
    // The press point is taken from the view's current frame size, so the same factor scales with
    // whatever size the editor opened at.
    const NSPoint press{mView->frame().width - 10, mView->frame().height - 10};
    NSEvent event;
    event.locationInView = press;
    mView->mouseDown(event);
    for (int step = 1; step <= kSteps; ++step) {
        // The point moves linearly and ends exactly at `factor`. For factor 2, step 5 gives f =
        // 1.5 and step 10 gives f = 2. A factor of 1 sends drags that do not move.
        const double f = 1.0 + (factor - 1.0) * step / kSteps;
        event.locationInView = {press.x * f, press.y * f};
        mView->mouseDragged(event);
    }
    mView->mouseUp(event);
}

void pumpRunLoop(double seconds) {
    const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + seconds;
    for (CFAbsoluteTime now = CFAbsoluteTimeGetCurrent(); now < end; now = CFAbsoluteTimeGetCurrent()) {
        // Each pass runs for the time still left. A pass that returns early is resumed until the
        // deadline.
        if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, end - now, false) == kCFRunLoopRunFinished) {
            return; // no timer to wait for
        }
    }
}
