#include "IGraphics.h"

#include "IControls.h"
#include "IGraphicsEditorDelegate.h"

#include <algorithm>

namespace iplug::igraphics {

struct SVGDocument {};
struct IGraphics::FontFace {};
struct IGraphics::DrawingSurface {};

float ISVG::W() const {
    return 0.f;
}
float ISVG::H() const {
    return 0.f;
}

IColor IRaster::At(int, int) const {
    return COLOR_TRANSPARENT;
}

IGraphics::IGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale)
    : mDelegate(delegate), mWidth(width), mHeight(height), mFPS(fps), mDrawScale(scale), mMinScale(scale * 0.5f),
      mMaxScale(scale * 2.f) {}

IGraphics::~IGraphics() = default;

int IGraphics::WindowWidth() const {
    return static_cast<int>(static_cast<float>(mWidth) * mDrawScale);
}
int IGraphics::WindowHeight() const {
    return static_cast<int>(static_cast<float>(mHeight) * mDrawScale);
}

std::string IGraphics::LocateResource(const char*) const {
    return "";
}
bool IGraphics::LoadFont(const char*, const char*) {
    return false;
}
ISVG IGraphics::LoadSVG(const char*, const char*, float) {
    return {};
}

void IGraphics::AttachPanelBackground(const IPattern& pattern) {
    auto panel = std::make_unique<IPanelControl>(IRECT(0.f, 0.f, static_cast<float>(mWidth), static_cast<float>(mHeight)), pattern);
    panel->SetAttachment(*this, mDelegate, kNoTag, "");
    panel->OnInit();
    mBackground = std::move(panel);
}

IControl* IGraphics::AttachControl(IControl* control, int ctrlTag, const char* group) {
    control->SetAttachment(*this, mDelegate, ctrlTag, group);
    control->OnInit();
    mControls.emplace_back(control);
    return control;
}

void IGraphics::AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode, bool layoutOnResize) {
    if (mCornerResizer != nullptr) {
        delete control;
        return;
    }
    mCornerResizer.reset(control);
    mResizerMode = mode;
    mLayoutOnResize = layoutOnResize;
    control->SetAttachment(*this, mDelegate, kNoTag, "");
    control->OnInit();
    control->OnResize();
    control->OnRescale();
}

void IGraphics::RemoveAllControls() {
    mMouseCapture = nullptr;
    mMouseOver = nullptr;
    mControls.clear();
    mBackground.reset();
    mCornerResizer.reset();
}

IControl* IGraphics::GetControl(int idx) const {
    return idx >= 0 && idx < NControls() ? mControls[static_cast<size_t>(idx)].get() : nullptr;
}

IControl* IGraphics::GetControlWithTag(int ctrlTag) const {
    if (ctrlTag == kNoTag) {
        return nullptr;
    }
    for (const auto& control : mControls) {
        if (control->GetTag() == ctrlTag) {
            return control.get();
        }
    }
    return nullptr;
}

void IGraphics::ForControlWithParam(int paramIdx, const std::function<void(IControl&)>& func) {
    for (const auto& control : mControls) {
        if (control->LinkedToParam(paramIdx)) {
            func(*control);
        }
    }
}

IControl* IGraphics::GetMouseControl(float, float) const {
    return nullptr;
}

void IGraphics::OnMouseDown(float, float, const IMouseMod&) {}
void IGraphics::OnMouseUp(float, float, const IMouseMod&) {}
void IGraphics::OnMouseDrag(float, float, float, float, const IMouseMod&) {}
void IGraphics::OnMouseDblClick(float, float, const IMouseMod&) {}
void IGraphics::OnMouseWheel(float, float, const IMouseMod&, float) {}
void IGraphics::OnMouseOver(float, float, const IMouseMod&) {}
void IGraphics::OnMouseOut() {}
void IGraphics::StartResizeDrag(float, float) {}

ECursor IGraphics::SetMouseCursor(ECursor cursor) {
    const ECursor previous = mCursor;
    mCursor = cursor;
    PlatformSetCursor(cursor);
    return previous;
}

void IGraphics::Resize(int width, int height, float scale) {
    mWidth = width;
    mHeight = height;
    mDrawScale = scale;
    PlatformResize();
}

void IGraphics::OnDisplayTick() {}
void IGraphics::SetAllControlsDirty() {}
void IGraphics::DrawAll() {}
IRaster IGraphics::GetRaster() const {
    return {};
}

void IGraphics::FillRect(const IColor&, const IRECT&, const IBlend*) {}
void IGraphics::DrawRect(const IColor&, const IRECT&, const IBlend*, float) {}
void IGraphics::DrawLine(const IColor&, float, float, float, float, const IBlend*, float) {}
void IGraphics::DrawGrid(const IColor&, const IRECT&, float, float, const IBlend*, float) {}
void IGraphics::DrawData(const IColor&, const IRECT&, const float*, int, const float*, const IBlend*, float) {}
void IGraphics::FillTriangle(const IColor&, float, float, float, float, float, float, const IBlend*) {}
void IGraphics::DrawText(const IText&, const char*, const IRECT&, const IBlend*) {}
float IGraphics::MeasureText(const IText&, const char*, IRECT&) const {
    return 0.f;
}
void IGraphics::DrawSVG(const ISVG&, const IRECT&, const IBlend*) {}
void IGraphics::DrawRotatedSVG(const ISVG&, float, float, float, float, float, const IBlend*) {}

void IGraphics::LayoutUI() {
    if (mLaidOut) {
        RemoveAllControls();
    }
    mLaidOut = true;
    mDelegate.LayoutUI(this);
}

void IGraphics::DrawControls(const std::vector<IRECT>&) {}

} // namespace iplug::igraphics
