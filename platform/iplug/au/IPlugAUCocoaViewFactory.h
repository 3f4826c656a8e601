#pragma once

#include <AudioUnit/AUCocoaUIView.h>

#include <string>

namespace iplug {

// The view factory a bundle exports under the class name its units give in
// kAudioUnitProperty_CocoaUI: it reaches the unit's plug-in through kIPlugObjectPropertyID and
// opens the plug-in's editor. Main thread.
class IPlugAUCocoaViewFactory final : public AUCocoaUIBase {
  public:
    // The description is the plug-in's name followed by " View".
    explicit IPlugAUCocoaViewFactory(const std::string& pluginName);
    ~IPlugAUCocoaViewFactory() override;
    IPlugAUCocoaViewFactory(const IPlugAUCocoaViewFactory&) = delete;
    IPlugAUCocoaViewFactory& operator=(const IPlugAUCocoaViewFactory&) = delete;

    unsigned interfaceVersion() override { return 0; }
    // The editor's view, owned by the caller; nullptr for a unit of no plug-in of this framework
    // or a plug-in without an editor. The preferred size is not used: the editor has its own.
    NSView* uiViewForAudioUnit(AudioUnit unit, NSSize preferredSize) override;
    CFStringRef description() override { return mDescription; }

  private:
    CFStringRef mDescription;
};

} // namespace iplug
