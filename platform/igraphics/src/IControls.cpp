#include "IControls.h"

namespace iplug::igraphics {

IPanelControl::IPanelControl(const IRECT& bounds, const IPattern& pattern, bool drawFrame)
    : IControl(bounds), mPattern(pattern), mDrawFrame(drawFrame) {
    mIgnoreMouse = true;
}

void IPanelControl::Draw(IGraphics& g) {
    g.FillRect(mPattern.mColor, mRECT, &mBlend);
    if (mDrawFrame) {
        g.DrawRect(COLOR_BLACK, mRECT, &mBlend);
    }
}

} // namespace iplug::igraphics
