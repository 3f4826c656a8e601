#pragma once

#include "IPlugEditorDelegate.h"

#include <functional>

namespace iplug::igraphics {

class IGraphics;

// An editor delegate whose editor is built by two functions the plug-in installs: the graphics
// maker creates the graphics context, the layout function attaches the controls to it. They
// are only stored here; whoever opens the view calls them, maker first.
class IGEditorDelegate : public IEditorDelegate {
  public:
    std::function<IGraphics*()> mMakeGraphicsFunc;
    std::function<void(IGraphics*)> mLayoutFunc;
};

} // namespace iplug::igraphics
