/*
 * Implements drawing controls on top of IGraphics: plain panels and texts, parameter captions and
 * toggles, an SVG knob, vector group frames, labels, a level meter, a function plotter and a
 * window corner resizer. Each control paints only through IGraphics primitives in its Draw, within
 * its rectangle mRECT and with its blend. A control marks itself dirty to be redrawn on the next
 * display tick. Controls bound to a parameter change their normalized value with SetValue and
 * report user edits to the host between BeginEdit and EndEdit. Layout helpers that need fonts or
 * other controls run from OnInit, after the control is attached.
 */
#include "IControls.h"

#include "IPlugEditorDelegate.h"
#include "IPlugParameter.h"
#include "wdlstring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace iplug::igraphics {

namespace {

// A user's edit of a control's parameter: the host hears the gesture begin, the new value, and
// the gesture end. Controls without a parameter only redraw.
void BeginEdit(const IControl& control) {
    // Nothing reaches the host for a control without a delegate or without a bound parameter, so
    // these helpers can be called on any control.
    if (control.GetDelegate() != nullptr && control.GetParamIdx() != IControl::kNoParameterIdx) {
        control.GetDelegate()->BeginInformHostOfParamChangeFromUI(control.GetParamIdx());
    }
}

void EndEdit(const IControl& control) {
    if (control.GetDelegate() != nullptr && control.GetParamIdx() != IControl::kNoParameterIdx) {
        control.GetDelegate()->EndInformHostOfParamChangeFromUI(control.GetParamIdx());
    }
}

// The share of a meter's track that a level fills, on a decibel scale from lowDB (empty) to
// highDB (full). The sign of the level does not count; anything that is not a number empties it.
float MeterFraction(float level, float lowDB, float highDB) {
    // Example with lowDB -60 and highDB 0: a level of 0.5 is about -6 dB, giving (-6 + 60) / 60,
    // about 0.9. A level of 1 gives exactly 1, and 2 (about +6 dB) gives 1.1, clamped to 1. A
    // level of 0 gives log10(0), minus infinity, which is not NaN and clamps to 0.
    const float fraction = (20.f * std::log10(std::fabs(level)) - lowDB) / (highDB - lowDB);
    // NaN comes from a NaN level, or from 0 / 0 when lowDB equals highDB and the level sits at
    // that decibel value; std::clamp would pass NaN through unchanged.
    if (std::isnan(fraction)) {
        return 0.f;
    }
    return std::clamp(fraction, 0.f, 1.f);
}

} // namespace

// --- IPanelControl ---------------------------------------------------------------------------

IPanelControl::IPanelControl(const IRECT& bounds, const IPattern& pattern, bool drawFrame)
    : IControl(bounds), mPattern(pattern), mDrawFrame(drawFrame) {
    // Ignoring the mouse lets IGraphics::GetMouseControl pass over the panel to controls beneath
    // it.
    mIgnoreMouse = true;
}

void IPanelControl::Draw(IGraphics& g) {
    // Only the pattern's mColor is used, so the panel is a flat fill.
    g.FillRect(mPattern.mColor, mRECT, &mBlend);
    if (mDrawFrame) {
        g.DrawRect(COLOR_BLACK, mRECT, &mBlend);
    }
}

// --- ITextControl ----------------------------------------------------------------------------

ITextControl::ITextControl(const IRECT& bounds, const char* str, const IText& text, const IColor& bgColor,
                           bool setBoundsBasedOnStr)
    : IControl(bounds), mStr(str != nullptr ? str : ""), mText(text), mBGColor(bgColor),
      mSetBoundsBasedOnStr(setBoundsBasedOnStr) {
    // Text controls only display by default; subclasses that react to clicks, such as
    // ITextToggleControl, switch this back.
    mIgnoreMouse = true;
}

void ITextControl::Draw(IGraphics& g) {
    g.FillRect(mBGColor, mRECT, &mBlend);
    if (!mStr.empty()) {
        g.DrawText(mText, mStr.c_str(), mRECT, &mBlend);
    }
}

void ITextControl::OnInit() {
    // This runs here, after IGraphics::AttachControl has called SetAttachment, rather than in the
    // constructor, since measuring needs mGraphics.
    if (mSetBoundsBasedOnStr) {
        SetBoundsBasedOnStr();
    }
}

void ITextControl::SetStr(const char* str) {
    const char* newStr = str != nullptr ? str : "";
    // An unchanged string leaves the control clean, so setting the same text every frame costs no
    // redraw. A null pointer counts as the empty string.
    if (mStr != newStr) {
        mStr = newStr;
        SetDirty(false);
    }
}

void ITextControl::SetBoundsBasedOnStr() {
    if (mGraphics == nullptr) {
        return;
    }
    // MeasureText places the text within the bounds it is given, by the text's alignment. Only the
    // resulting width and height are kept, and the control is recentred inside its old rectangle.
    // Example: a 100 x 20 control around a string measuring 40 x 12 becomes 40 x 12 at the same
    // centre. Both the target and drawing rectangles change, so the clickable area shrinks as
    // well.
    IRECT measured = mRECT;
    mGraphics->MeasureText(mText, mStr.c_str(), measured);
    SetTargetAndDrawRECTs(mRECT.GetCentredInside(measured.W(), measured.H()));
}

// --- ICaptionControl -------------------------------------------------------------------------

ICaptionControl::ICaptionControl(const IRECT& bounds, int paramIdx, const IText& text, const IColor& bgColor,
                                 bool showParamLabel)
    : ITextControl(bounds, "", text, bgColor), mShowParamLabel(showParamLabel) {
    // Binding is done by setting mParamIdx directly, since ITextControl's constructor takes no
    // parameter index.
    mParamIdx = paramIdx;
}

void ICaptionControl::Draw(IGraphics& g) {
    // The text is taken from the parameter at every drawing, so it is never older than the value.
    if (const IParam* param = GetParam()) {
        WDL_String display;
        param->GetDisplay(param->Value(), display, true);
        // The string is assigned directly rather than through SetStr, so drawing does not mark the
        // control dirty.
        mStr = display.Get();
        if (mShowParamLabel) {
            // A blank, then the label (empty while a display text stands for the value).
            mStr += ' ';
            mStr += param->GetLabel();
        }
    }
    ITextControl::Draw(g);
}

// --- ITextToggleControl ----------------------------------------------------------------------

ITextToggleControl::ITextToggleControl(const IRECT& bounds, int paramIdx, const char* offText,
                                       const char* onText, const IText& text, const IColor& bgColor)
    : ITextControl(bounds, offText, text, bgColor), mOffText(offText != nullptr ? offText : ""),
      mOnText(onText != nullptr ? onText : "") {
    // The initial string is offText whatever the parameter's value; the on or off text is chosen
    // only when SetDirty runs.
    mParamIdx = paramIdx;
    // ITextControl ignores the mouse, but a toggle must receive clicks.
    mIgnoreMouse = false;
}

void ITextToggleControl::OnMouseDown(float, float, const IMouseMod&) {
    // Values below 0.5 go to 1 and the rest to 0, so a click always lands on one end; exactly 0.5
    // turns off.
    SetValue(GetValue() < 0.5 ? 1.0 : 0.0);
    BeginEdit(*this);
    // SetDirty(true) runs between BeginEdit and EndEdit, so whatever it triggers falls inside the
    // host's gesture; the override below also swaps the text.
    SetDirty(true);
    EndEdit(*this);
}

void ITextToggleControl::SetDirty(bool triggerAction, int valIdx) {
    // The text is picked here, so every dirty mark, whoever makes it, shows the value as it then
    // stands: above 0.5 is on, 0.5 and below is off.
    mStr = GetValue() > 0.5 ? mOnText : mOffText;
    ITextControl::SetDirty(triggerAction, valIdx);
}

// --- ISVGKnobControl -------------------------------------------------------------------------

ISVGKnobControl::ISVGKnobControl(const IRECT& bounds, const ISVG& svg, int paramIdx)
    : IControl(bounds, paramIdx), mSVG(svg) {}

void ISVGKnobControl::Draw(IGraphics& g) {
    if (!mSVG.IsValid()) {
        return;
    }
    // The value maps linearly onto the sweep: 0 gives kStartAngle, 1 gives kEndAngle and 0.5 the
    // angle halfway between. The SVG is drawn at the control's size, rotated about its centre.
    const float angle = kStartAngle + static_cast<float>(GetValue()) * (kEndAngle - kStartAngle);
    g.DrawRotatedSVG(mSVG, mRECT.MW(), mRECT.MH(), mRECT.W(), mRECT.H(), angle, &mBlend);
}

void ISVGKnobControl::OnMouseDown(float, float, const IMouseMod&) {
    // The press and the release bracket the whole drag as one host gesture; the drag itself only
    // sets values.
    BeginEdit(*this);
}

void ISVGKnobControl::OnMouseUp(float, float, const IMouseMod&) {
    EndEdit(*this);
}

void ISVGKnobControl::OnMouseDrag(float, float, float, float dY, const IMouseMod& mod) {
    // Holding Shift needs ten times the distance for the same change, for fine adjustment. dY is
    // positive downwards, so dragging up raises the value: an upward drag of
    // kDragPixelsForFullRange pixels takes it from 0 to 1.
    const double pixelsForFullRange = kDragPixelsForFullRange * (mod.S ? 10.0 : 1.0);
    const double value = std::clamp(GetValue() - dY / pixelsForFullRange, 0.0, 1.0);
    // At either end of the range further dragging changes nothing and asks for no redraw.
    if (value != GetValue()) {
        SetValue(value);
        SetDirty(true);
    }
}

// The second press of a double-click: it opens a gesture like any press (the release ends it)
// and returns the parameter to its default.
void ISVGKnobControl::OnMouseDblClick(float, float, const IMouseMod&) {
    BeginEdit(*this);
    if (const IParam* param = GetParam()) {
        // ToNormalized maps the default from the parameter's own range to 0..1, the scale SetValue
        // uses.
        SetValue(param->ToNormalized(param->GetDefault()));
        SetDirty(true);
    }
}

void ISVGKnobControl::OnMouseWheel(float, float, const IMouseMod&, float delta) {
    // Each wheel unit moves the value by kWheelStep of the normalized range, clamped to 0..1. A
    // scroll that cannot move the value returns before any host gesture. Every wheel event is a
    // gesture of its own, since no press or release brackets it.
    const double value = std::clamp(GetValue() + static_cast<double>(delta * kWheelStep), 0.0, 1.0);
    if (value == GetValue()) {
        return;
    }
    SetValue(value);
    BeginEdit(*this);
    SetDirty(true);
    EndEdit(*this);
}

// --- IVGroupControl --------------------------------------------------------------------------

IVGroupControl::IVGroupControl(const char* label, const char* groupName, float padL, float padT, float padR,
                               float padB, const IVStyle& style)
    : IControl(IRECT()), IVectorBase(style, label), mGroupName(groupName != nullptr ? groupName : ""),
      mPadL(padL), mPadT(padT), mPadR(padR), mPadB(padB) {
    // A group is only a frame and a title; clicks pass through to the controls inside it.
    mIgnoreMouse = true;
}

void IVGroupControl::OnInit() {
    // OnInit runs from IGraphics::AttachControl before this control joins the list, so only
    // controls attached before it are found: the group must be attached after its members to frame
    // them.
    if (!mGroupName.empty()) {
        SetBoundsBasedOnGroup(mGroupName.c_str(), mPadL, mPadT, mPadR, mPadB);
    }
}

void IVGroupControl::SetBoundsBasedOnGroup(const char* groupName, float padL, float padT, float padR,
                                           float padB) {
    if (mGraphics == nullptr || groupName == nullptr) {
        return;
    }
    IRECT groupBounds;
    for (int i = 0; i < mGraphics->NControls(); ++i) {
        const IControl* control = mGraphics->GetControl(i);
        // Each control whose group equals groupName counts, except the group control itself.
        if (control != this && control->GetGroup() == groupName) {
            groupBounds = groupBounds.Union(control->GetRECT());
        }
    }
    // A group with nothing in it leaves the frame where it was.
    if (groupBounds.Empty()) {
        return;
    }
    // The frame becomes the members' union padded by the four pad values, for both the hit and the
    // drawing rectangles.
    SetTargetAndDrawRECTs(groupBounds.GetPadded(-padL, -padT, padR, padB));
}

void IVGroupControl::Draw(IGraphics& g) {
    const IColor& frameColor = GetColor(kFR);
    const float thickness = mStyle.frameThickness;
    const IRECT& r = mRECT;
    // Without a label the frame is a plain rectangle.
    if (mLabelStr.empty()) {
        g.DrawRect(frameColor, r, &mBlend, thickness);
        return;
    }

    // The label takes a band of its size at the top of the rectangle, centred; the top line runs
    // through the middle of the band and stops a little before the text and resumes after it.
    IText labelText = mStyle.labelText;
    labelText.mAlign = EAlign::Center;
    labelText.mVAlign = EVAlign::Middle;
    const float size = labelText.mSize;
    const IRECT band(r.L, r.T, r.R, r.T + size);
    const float lineY = band.MH();
    g.DrawLine(frameColor, r.L, lineY, r.L, r.B, &mBlend, thickness);
    g.DrawLine(frameColor, r.R, lineY, r.R, r.B, &mBlend, thickness);
    g.DrawLine(frameColor, r.L, r.B, r.R, r.B, &mBlend, thickness);
    IRECT textBounds = band;
    const float textWidth = g.MeasureText(labelText, mLabelStr.c_str(), textBounds);
    // Example: a frame from x 0 to 200 with a 12-pixel label 40 wide has its centre at 100 and a
    // gap of 3. The top line then runs from 0 to 77 and from 123 to 200. A label wider than the
    // frame clamps gapL and gapR to the sides, and that part of the top line is left out.
    const float gap = 0.25f * size;
    const float gapL = std::max(r.L, r.MW() - 0.5f * textWidth - gap);
    const float gapR = std::min(r.R, r.MW() + 0.5f * textWidth + gap);
    if (gapL > r.L) {
        g.DrawLine(frameColor, r.L, lineY, gapL, lineY, &mBlend, thickness);
    }
    if (gapR < r.R) {
        g.DrawLine(frameColor, gapR, lineY, r.R, lineY, &mBlend, thickness);
    }
    // The label is centred both ways in the band, so it sits on the top line.
    g.DrawText(labelText, mLabelStr.c_str(), band, &mBlend);
}

// --- IVLabelControl --------------------------------------------------------------------------

IVLabelControl::IVLabelControl(const IRECT& bounds, const char* label, const IVStyle& style)
    : IControl(bounds), IVectorBase(style, label) {
    mIgnoreMouse = true;
}

void IVLabelControl::Draw(IGraphics& g) {
    g.FillRect(GetColor(kBG), mRECT, &mBlend);
    if (!mLabelStr.empty()) {
        // The text uses the style's valueText, not its labelText.
        g.DrawText(mStyle.valueText, mLabelStr.c_str(), mRECT, &mBlend);
    }
    if (mStyle.drawFrame) {
        g.DrawRect(GetColor(kFR), mRECT, &mBlend, mStyle.frameThickness);
    }
}

// --- IVMeterControl --------------------------------------------------------------------------

template <int MAXNC>
IVMeterControl<MAXNC>::IVMeterControl(const IRECT& bounds, const char* label, const IVStyle& style,
                                      EDirection direction, std::initializer_list<const char*>, int,
                                      float lowRangeDB, float highRangeDB)
    : IControl(bounds), IVectorBase(style, label), mDirection(direction), mLowRangeDB(lowRangeDB),
      mHighRangeDB(highRangeDB) {}

template <int MAXNC> void IVMeterControl<MAXNC>::Draw(IGraphics& g) {
    g.FillRect(GetColor(kBG), mRECT, &mBlend);
    // MakeRects is called first because the tracks are laid out in mWidgetBounds, which is read
    // right after.
    MakeRects(g, mRECT);
    const IRECT& area = mWidgetBounds;
    const bool vertical = mDirection == EDirection::Vertical;
    // The tracks share the widget area side by side across the direction of the fill.
    const float trackSpan = (vertical ? area.W() : area.H()) / static_cast<float>(MAXNC);
    for (int chan = 0; chan < MAXNC; ++chan) {
        const float v = mTrackValues[chan];
        const float across = static_cast<float>(chan) * trackSpan;
        // A vertical track fills upwards from the bottom: in an area 100 pixels high, a value of
        // 0.25 fills the lowest 25 pixels. A horizontal track fills rightwards from the left edge.
        // Track chan takes the chan-th slice, trackSpan wide, across the area.
        const IRECT fill =
            vertical ? IRECT(area.L + across, area.B - v * area.H(), area.L + across + trackSpan, area.B)
                     : IRECT(area.L, area.T + across, area.L + v * area.W(), area.T + across + trackSpan);
        // A zero level gives an empty rectangle, and nothing is filled.
        if (!fill.Empty()) {
            g.FillRect(GetColor(kFG), fill, &mBlend);
        }
    }
    if (mStyle.drawFrame) {
        g.DrawRect(GetColor(kFR), area, &mBlend, mStyle.frameThickness);
    }
    if (!mLabelStr.empty()) {
        DrawLabel(g);
    }
}

template <int MAXNC>
void IVMeterControl<MAXNC>::OnMsgFromDelegate(int msgTag, int dataSize, const void* pData) {
    // Only update messages count, and a disabled meter keeps its last levels.
    if (msgTag != kUpdateMessage || mDisabled) {
        return;
    }
    constexpr int kHeaderSize = 3 * static_cast<int>(sizeof(int));
    constexpr int kValueSize = static_cast<int>(sizeof(float));
    ISenderData<MAXNC> data;
    int nValues = 0;
    // The payload is taken as a header of three ints followed by up to MAXNC floats. Example with
    // MAXNC 1 and 4-byte ints and floats: 20 bytes hold 12 of header and 2 values, so nValues
    // becomes min(1, 2) = 1 and 16 bytes are copied. At most the header and MAXNC values are
    // copied.
    if (pData != nullptr && dataSize >= kHeaderSize + kValueSize) {
        nValues = std::min(MAXNC, (dataSize - kHeaderSize) / kValueSize);
        std::memcpy(&data, pData, static_cast<size_t>(kHeaderSize + nValues * kValueSize));
    } else {
        // Too short to hold one value: one channel at offset 0, silent.
        data.nChans = 1;
        data.chanOffset = 0;
        nValues = 1;
    }
    // Only channels that the header claims and the payload holds are written. Channels that fall
    // outside 0..MAXNC-1 after the offset are dropped, and tracks not written keep their previous
    // level.
    const int nChans = std::min(data.nChans, nValues);
    for (int i = 0; i < nChans; ++i) {
        const long long chan = static_cast<long long>(data.chanOffset) + i; // no overflow for any offset
        if (chan >= 0 && chan < MAXNC) {
            mTrackValues[chan] = MeterFraction(data.vals[i], mLowRangeDB, mHighRangeDB);
        }
    }
    // SetDirty(false) asks for a redraw without triggering any action.
    SetDirty(false);
}

// This explicit instantiation compiles only the one-channel meter here, so no other MAXNC gets its
// definitions from this file.
template class IVMeterControl<1>;

// --- IVPlotControl ---------------------------------------------------------------------------

IVPlotControl::IVPlotControl(const IRECT& bounds, const std::initializer_list<Plot>& funcs, int numPoints,
                             const char* label, const IVStyle& style, float min, float max, bool useLayer)
    : IControl(bounds), IVectorBase(style, label), mPlots(funcs),
      mPoints(static_cast<size_t>(std::max(numPoints, 0))), mMin(min), mMax(max), mUseLayer(useLayer) {}

void IVPlotControl::Draw(IGraphics& g) {
    g.FillRect(GetColor(kBG), mRECT, &mBlend);
    MakeRects(g, mRECT);
    DrawLabel(g);

    // A grid of mRows + 2 rows: the curves use the rows between the first and the last.
    const IRECT& area = mWidgetBounds;
    const float cellW = area.W() / static_cast<float>(mCols);
    // Example: with mRows 4 the area is cut into 6 rows of height cellH, and the first and last
    // rows hold no curves.
    const float cellH = area.H() / static_cast<float>(mRows + 2);
    g.DrawGrid(GetColor(kSH), area, cellW, cellH, &mBlend, 1.f);

    // mPoints was sized once from numPoints, with negative counts giving 0, and is refilled for
    // each plot. With fewer than 2 points only the grid, label and frame are drawn.
    const int n = static_cast<int>(mPoints.size());
    if (n >= 2) {
        const IRECT curveArea(area.L, area.T + cellH, area.R, area.B - cellH);
        const float range = mMax - mMin;
        for (const Plot& plot : mPlots) {
            for (int i = 0; i < n; ++i) {
                // Example with 3 points: each function is sampled at u = 0, 0.5 and 1.
                const float u = static_cast<float>(i) / static_cast<float>(n - 1);
                const double y = plot.func(static_cast<double>(u));
                // Normalizing puts mMin on the bottom of curveArea and mMax on its top. Values
                // beyond them fall outside curveArea, cut off only by the control's clip in
                // DrawControls.
                mPoints[static_cast<size_t>(i)] = static_cast<float>((y - mMin) / static_cast<double>(range));
            }
            // DrawData gets no x array, so the points are spaced evenly across the width.
            g.DrawData(plot.color, curveArea, mPoints.data(), n, nullptr, &mBlend, 2.f);
        }
    }

    if (mStyle.drawFrame) {
        g.DrawRect(GetColor(kFR), area, &mBlend, mStyle.frameThickness);
    }
}

// --- ICornerResizerControl -------------------------------------------------------------------

ICornerResizerControl::ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color,
                                             const IColor& mouseOverColor, const IColor& dragColor)
    : IControl(IRECT(graphicsBounds.R - size + 1.f, graphicsBounds.B - size + 1.f, graphicsBounds.R - 1.f,
                     graphicsBounds.B - 1.f)),
      mInitialGraphicsBounds(graphicsBounds), mSize(size), mColor(color), mMouseOverColor(mouseOverColor),
      mDragColor(dragColor) {}

void ICornerResizerControl::Draw(IGraphics& g) {
    // The drag colour wins over the hover colour, which wins over the normal one. IGraphics
    // redraws the handle when a resize drag starts and ends, so the colour follows the drag.
    const IColor& color = g.IsResizing() ? mDragColor : mMouseIsOver ? mMouseOverColor : mColor;
    // The triangle is the lower-right half of the handle: bottom-left, top-right, bottom-right.
    g.FillTriangle(color, mRECT.L, mRECT.B, mRECT.R, mRECT.T, mRECT.R, mRECT.B, &mBlend);
}

void ICornerResizerControl::OnMouseDown(float x, float y, const IMouseMod&) {
    if (mGraphics != nullptr) {
        // From here on, IGraphics::OnMouseDrag turns the drag into a new draw scale instead of
        // passing it to this control.
        mGraphics->StartResizeDrag(x, y);
    }
}

void ICornerResizerControl::OnMouseDblClick(float, float, const IMouseMod&) {
    if (mGraphics != nullptr) {
        // The size given at construction is restored, at draw scale 1.
        mGraphics->Resize(static_cast<int>(mInitialGraphicsBounds.W()),
                          static_cast<int>(mInitialGraphicsBounds.H()), 1.f);
    }
}

void ICornerResizerControl::OnMouseOver(float x, float y, const IMouseMod& mod) {
    // The pointer moving inside the handle reports again; only the entry saves the cursor.
    if (!mMouseIsOver && mGraphics != nullptr) {
        // The cursor in use before is kept so that OnMouseOut can put it back.
        mPrevCursor = mGraphics->SetMouseCursor(ECursor::SIZENWSE);
    }
    IControl::OnMouseOver(x, y, mod);
}

void ICornerResizerControl::OnMouseOut() {
    // The cursor is restored only if it was changed on entry.
    if (mMouseIsOver && mGraphics != nullptr) {
        mGraphics->SetMouseCursor(mPrevCursor);
    }
    IControl::OnMouseOut();
}

void ICornerResizerControl::OnRescale() {
    if (mGraphics == nullptr) {
        return;
    }
    const float w = static_cast<float>(mGraphics->Width());
    const float h = static_cast<float>(mGraphics->Height());
    // Dividing by the draw scale keeps the handle mSize screen pixels across at any scale: a size
    // of 20 at scale 2 is 10 logical pixels, drawn as 20. The result replaces the constructor's
    // inset square, and AttachCornerResizer calls this on attaching.
    const float side = mSize / mGraphics->GetDrawScale();
    SetTargetAndDrawRECTs(IRECT(w - side, h - side, w, h));
}

} // namespace iplug::igraphics
