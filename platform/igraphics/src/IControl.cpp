/*
 * Default behaviour of the base control and the vector-control helper. Mouse handlers do nothing
 * except double-click, which replays a press, and hover, which flags the control and redraws it.
 * Values from the delegate arrive through SetValueFromDelegate, which stores only value index 0
 * and marks the control dirty without sending anything back. SetDirty with triggerAction pushes
 * the value to the delegate's parameter. SetAttachment must run first, because while the delegate
 * is null both parameter lookup and sending do nothing.
 */
#include "IControl.h"

#include "IGraphics.h"
#include "IPlugEditorDelegate.h"

namespace iplug::igraphics {

IControl::IControl(const IRECT& bounds, int paramIdx)
    : mRECT(bounds), mTargetRECT(bounds), mParamIdx(paramIdx) {}

void IControl::OnMouseDown(float, float, const IMouseMod&) {}
void IControl::OnMouseUp(float, float, const IMouseMod&) {}
void IControl::OnMouseDrag(float, float, float, float, const IMouseMod&) {}

void IControl::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    OnMouseDown(x, y, mod);
}

void IControl::OnMouseWheel(float, float, const IMouseMod&, float) {}

void IControl::OnMouseOver(float, float, const IMouseMod&) {
    mMouseIsOver = true;
    SetDirty(false);
}

void IControl::OnMouseOut() {
    mMouseIsOver = false;
    SetDirty(false);
}

void IControl::OnMsgFromDelegate(int, int, const void*) {}

void IControl::SetValueFromDelegate(double normalizedValue, int valIdx) {
    SetValue(normalizedValue, valIdx);
    // Passing false marks the control for redraw without echoing the value back to the delegate as
    // a change from the UI.
    SetDirty(false);
}

void IControl::SetValue(double normalizedValue, int valIdx) {
    if (valIdx == 0) {
        mValue = normalizedValue;
    }
}

void IControl::SetDirty(bool triggerAction, int valIdx) {
    mDirty = true;
    // Only a whole-control call (kNoValIdx) or value index 0 sends the value; other indices just
    // mark the control dirty.
    if (triggerAction && mDelegate != nullptr && mParamIdx != kNoParameterIdx &&
        (valIdx == kNoValIdx || valIdx == 0)) {
        mDelegate->SendParameterValueFromUI(mParamIdx, mValue);
    }
}

bool IControl::IsDirty() const {
    // A control with a frame function counts as dirty on every check, so it is redrawn on each
    // display tick.
    return mDirty || static_cast<bool>(mFrameFunc);
}

const IParam* IControl::GetParam(int valIdx) const {
    const int paramIdx = GetParamIdx(valIdx);
    if (mDelegate == nullptr || paramIdx == kNoParameterIdx) {
        return nullptr;
    }
    return static_cast<const IEditorDelegate*>(mDelegate)->GetParam(paramIdx);
}

void IControl::SetDisabled(bool disabled) {
    mDisabled = disabled;
    SetDirty(false);
}

void IControl::SetAttachment(IGraphics& graphics, IEditorDelegate& delegate, int tag, const char* group) {
    mGraphics = &graphics;
    mDelegate = &delegate;
    mTag = tag;
    mGroup = group != nullptr ? group : "";
}

IVectorBase::IVectorBase(const IVStyle& style, const char* label)
    : mStyle(style), mLabelStr(label != nullptr ? label : "") {}

void IVectorBase::MakeRects(const IGraphics&, const IRECT& parent) {
    // With parent T=10, B=100 and a label size of 19, the label spans 10–29 and the widget 29–100;
    // with no label, the widget takes the whole parent.
    const float labelHeight = (!mLabelStr.empty() && mStyle.showLabel) ? mStyle.labelText.mSize : 0.f;
    mLabelBounds = IRECT(parent.L, parent.T, parent.R, parent.T + labelHeight);
    mWidgetBounds = IRECT(parent.L, parent.T + labelHeight, parent.R, parent.B);
}

void IVectorBase::DrawLabel(IGraphics& g) const {
    // A zero-height label strip means there is no label or it is hidden, so nothing is drawn.
    if (mLabelBounds.H() > 0.f) {
        g.DrawText(mStyle.labelText, mLabelStr.c_str(), mLabelBounds);
    }
}

} // namespace iplug::igraphics
