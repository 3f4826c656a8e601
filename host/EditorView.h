#pragma once

// The unit's editor as a host opens it: kAudioUnitProperty_CocoaUI names a bundle and a view
// factory class; the bundle resolves the class name to the factory, which makes the view.

#include "Unit.h"

#include <AppKit/AppKit.h>

#include <string>

class EditorView {
  public:
    // std::runtime_error when the unit offers no view or its factory cannot be reached.
    explicit EditorView(const Unit& unit);
    ~EditorView(); // deletes the view, which closes the editor
    EditorView(const EditorView&) = delete;
    EditorView& operator=(const EditorView&) = delete;

    NSView& view() const { return *mView; }
    const std::string& description() const { return mDescription; }

    // The corner handle dragged as a user drags it: pressed 10 pixels in from the bottom-right
    // corner, moved in steps to `factor` times that position, released.
    void dragCorner(double factor);

  private:
    NSView* mView = nullptr;
    std::string mDescription; // the factory's
};

// Runs the main run loop on this thread for `seconds`: the unit's idle and redraw timers fire.
void pumpRunLoop(double seconds);
