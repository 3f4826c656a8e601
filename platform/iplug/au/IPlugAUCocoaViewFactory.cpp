/*
 * Reaches the plug-in behind an Audio Unit through the private object property and opens its
 * editor as the view; the description is created once and released on destruction.
 */
#include "IPlugAUCocoaViewFactory.h"

#include "IPlugAU.h"

namespace iplug {

IPlugAUCocoaViewFactory::IPlugAUCocoaViewFactory(const std::string& pluginName)
    : mDescription(
          CFStringCreateWithCString(nullptr, (pluginName + " View").c_str(), kCFStringEncodingUTF8)) {}

IPlugAUCocoaViewFactory::~IPlugAUCocoaViewFactory() {
    CFRelease(mDescription);
}

NSView* IPlugAUCocoaViewFactory::uiViewForAudioUnit(AudioUnit unit, NSSize) {
    IPlugAU* plug = nullptr;
    UInt32 size = sizeof(plug);
    // A failed get, a short answer or a null pointer yields no view.
    if (AudioUnitGetProperty(unit, kIPlugObjectPropertyID, kAudioUnitScope_Global, 0, &plug, &size) !=
            noErr ||
        size != sizeof(plug) || plug == nullptr) {
        return nullptr;
    }
    return static_cast<NSView*>(plug->OpenWindow(nullptr));
}

} // namespace iplug
