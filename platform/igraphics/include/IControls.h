#pragma once

// The framework's stock controls that the editor places or derives from.

#include "IControl.h"
#include "IGraphics.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace iplug::igraphics {

// A fill of one pattern; ignores the mouse.
class IPanelControl : public IControl {
  public:
    IPanelControl(const IRECT& bounds, const IPattern& pattern, bool drawFrame = false);
    void Draw(IGraphics& g) override;

  private:
    IPattern mPattern;
    bool mDrawFrame;
};

// A text on a background; ignores the mouse. With setBoundsBasedOnStr, OnInit shrinks the
// rectangle to the measured text, keeping its centre.
class ITextControl : public IControl {
  public:
    ITextControl(const IRECT& bounds, const char* str = "", const IText& text = IText(),
                 const IColor& bgColor = COLOR_TRANSPARENT, bool setBoundsBasedOnStr = false);
    void Draw(IGraphics& g) override;
    void OnInit() override;

    void SetStr(const char* str);
    const std::string& GetStr() const { return mStr; }
    const IText& GetText() const { return mText; }
    const IColor& GetBGColor() const { return mBGColor; }
    void SetBoundsBasedOnStr();

  protected:
    std::string mStr;
    IText mText;
    IColor mBGColor;
    bool mSetBoundsBasedOnStr;
};

// The text of a parameter's value, with a blank and the unit label when showParamLabel.
class ICaptionControl : public ITextControl {
  public:
    ICaptionControl(const IRECT& bounds, int paramIdx, const IText& text = IText(),
                    const IColor& bgColor = COLOR_TRANSPARENT, bool showParamLabel = true);
    void Draw(IGraphics& g) override;

  private:
    bool mShowParamLabel;
};

// Two texts for a value below or above 0.5; a press flips the value and changes the parameter.
class ITextToggleControl : public ITextControl {
  public:
    ITextToggleControl(const IRECT& bounds, int paramIdx, const char* offText, const char* onText,
                       const IText& text = IText(), const IColor& bgColor = COLOR_TRANSPARENT);
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx) override; // shows the current text

  protected:
    std::string mOffText;
    std::string mOnText;
};

// An SVG drawn into the rectangle, rotated about its centre from -135 degrees at 0 to +135 at 1.
// A vertical drag changes the value (upwards increases), as does the wheel; a double-click
// returns the parameter to its default.
class ISVGKnobControl : public IControl {
  public:
    ISVGKnobControl(const IRECT& bounds, const ISVG& svg, int paramIdx);
    void Draw(IGraphics& g) override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseUp(float x, float y, const IMouseMod& mod) override;
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float delta) override;

    static constexpr float kStartAngle = -135.f;
    static constexpr float kEndAngle = 135.f;
    static constexpr float kDragPixelsForFullRange = 200.f; // shift: ten times finer
    static constexpr float kWheelStep = 0.01f;              // per wheel unit

  private:
    ISVG mSVG;
};

// A frame with a label, around the controls of a group (set at OnInit when the group name is
// not empty); ignores the mouse.
class IVGroupControl : public IControl, public IVectorBase {
  public:
    IVGroupControl(const char* label, const char* groupName, float padL, float padT, float padR, float padB,
                   const IVStyle& style);
    void Draw(IGraphics& g) override;
    void OnInit() override;
    // The union of the rectangles of the controls attached so far in the group, padded: left
    // minus padL, top minus padT, right plus padR, bottom plus padB.
    void SetBoundsBasedOnGroup(const char* groupName, float padL, float padT, float padR, float padB);

    float GetPadL() const { return mPadL; }
    float GetPadT() const { return mPadT; }
    float GetPadR() const { return mPadR; }
    float GetPadB() const { return mPadB; }

  private:
    std::string mGroupName;
    float mPadL, mPadT, mPadR, mPadB;
};

// A label in the style's value text over the style's background, framed when the style draws
// frames; ignores the mouse.
class IVLabelControl : public IControl, public IVectorBase {
  public:
    IVLabelControl(const IRECT& bounds, const char* label, const IVStyle& style);
    void Draw(IGraphics& g) override;
};

// What a meter is sent: the tag of the control, how many channels, from which channel on, values.
template <int MAXNC> struct ISenderData {
    int ctrlTag = kNoTag;
    int nChans = MAXNC;
    int chanOffset = 0;
    float vals[MAXNC] = {};
};

enum class EDirection { Vertical, Horizontal };

// A level meter of MAXNC tracks without parameters, on a decibel scale from low to high. Message
// tag 0 with ISenderData sets each addressed track to clamp((20 log10|v| - low) / (high - low),
// 0, 1). Each track is filled from the bottom up to its value in the foreground colour.
template <int MAXNC = 1> class IVMeterControl : public IControl, public IVectorBase {
  public:
    static constexpr int kUpdateMessage = 0;

    IVMeterControl(const IRECT& bounds, const char* label, const IVStyle& style,
                   EDirection direction = EDirection::Vertical, std::initializer_list<const char*> trackNames = {},
                   int totalNSegs = 0, float lowRangeDB = -72.f, float highRangeDB = 12.f);
    void Draw(IGraphics& g) override;
    void OnMsgFromDelegate(int msgTag, int dataSize, const void* pData) override;

    float GetTrackValue(int chan) const { return mTrackValues[chan]; }
    float GetLowRangeDB() const { return mLowRangeDB; }
    float GetHighRangeDB() const { return mHighRangeDB; }

  private:
    EDirection mDirection;
    float mLowRangeDB;
    float mHighRangeDB;
    float mTrackValues[MAXNC] = {};
};

// Curves of functions over [0, 1], drawn between a minimum (bottom) and a maximum (top), on a grid.
class IVPlotControl : public IControl, public IVectorBase {
  public:
    using IPlotFunc = std::function<double(double)>;
    struct Plot {
        IColor color;
        IPlotFunc func;
    };

    IVPlotControl(const IRECT& bounds, const std::initializer_list<Plot>& funcs, int numPoints, const char* label = "",
                  const IVStyle& style = IVStyle(), float min = -1.f, float max = 1.f, bool useLayer = false);
    void Draw(IGraphics& g) override;

  protected:
    std::vector<Plot> mPlots;
    std::vector<float> mPoints; // one per point, allocated here once
    float mMin;
    float mMax;
    bool mUseLayer;
    int mCols = 10;
    int mRows = 10;
};

// A square handle at the editor's bottom-right corner; a press starts the context's resize drag.
// Over it the pointer shows the diagonal resize cursor. A double-click restores the editor bounds
// given at construction at scale 1.
class ICornerResizerControl : public IControl {
  public:
    ICornerResizerControl(const IRECT& graphicsBounds, float size, const IColor& color = IColor(60, 0, 0, 0),
                          const IColor& mouseOverColor = COLOR_BLACK, const IColor& dragColor = COLOR_BLACK);
    void Draw(IGraphics& g) override;
    void OnMouseDown(float x, float y, const IMouseMod& mod) override;
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override;
    void OnMouseOver(float x, float y, const IMouseMod& mod) override;
    void OnMouseOut() override;
    void OnRescale() override; // the handle as size / scale at the bottom-right corner

  private:
    IRECT mInitialGraphicsBounds;
    float mSize;
    IColor mColor;
    IColor mMouseOverColor;
    IColor mDragColor;
    ECursor mPrevCursor = ECursor::ARROW;
};

} // namespace iplug::igraphics
