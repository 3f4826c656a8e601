#pragma once

// The host's side of a unit's editor: the view factory found the way a host finds it, pointer
// events as the host's window sends them, the main run loop pumped as the host's event loop does,
// and the pixels of a view.

#include <AppKit/AppKit.h>
#include <AudioUnit/AUCocoaUIView.h>
#include <AudioUnit/AudioUnit.h>

#include <cstdint>
#include <string>
#include <vector>

// kAudioUnitProperty_CocoaUI names a bundle and a class; the bundle at that URL resolves the class
// name to the factory function. nullptr when a step fails, with the reason in *error.
AUCocoaUIBase* viewFactoryOf(AudioUnit unit, std::string* error = nullptr);

// Runs the main run loop on this thread for `seconds`, so the unit's timers fire.
void pumpRunLoop(double seconds);

// A left-button event at (x, y) in the view's screen pixels.
NSEvent pointerAt(double x, double y, int clickCount = 1);
// Press, drag in `steps` moves and release, as a user's pointer does.
void dragPointer(NSView& view, double fromX, double fromY, double toX, double toY, int steps = 8);
void clickPointer(NSView& view, double x, double y);

// The pixel at (x, y) of the view's bitmap as 0xAARRGGBB, premultiplied; 0 when there is none.
std::uint32_t pixelAt(const NSView& view, int x, int y);
// How many pixels of the rectangle [left, right) x [top, bottom) differ between two copies.
struct ViewPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
};
ViewPixels copyPixels(const NSView& view);
int differingPixels(const ViewPixels& a, const ViewPixels& b, int left, int top, int right, int bottom);
