#pragma once

// A unit's Cocoa view factory. The unit names its class and bundle in kAudioUnitProperty_CocoaUI;
// in the bundle, the class name is an exported function returning the factory.

#include <AppKit/AppKit.h>
#include <AudioUnit/AudioUnit.h>
#include <CoreFoundation/CFString.h>

class AUCocoaUIBase {
  public:
    virtual ~AUCocoaUIBase() = default;
    virtual unsigned interfaceVersion() = 0;
    // A new view for the unit, owned by the caller; nullptr when the unit has none.
    virtual NSView* uiViewForAudioUnit(AudioUnit unit, NSSize preferredSize) = 0;
    // The factory's description (not to be released).
    virtual CFStringRef description() = 0;
};

// What a view-factory class name resolves to in its bundle (CFBundleGetFunctionPointerForName).
using AUCocoaUIFactoryFunc = AUCocoaUIBase* (*)();
