#pragma once

// The base of every editor control, and the shared part of vector-drawn controls.

#include "IGraphicsStructs.h"

#include <functional>
#include <string>

namespace iplug {
class IEditorDelegate;
class IParam;
} // namespace iplug

namespace iplug::igraphics {

class IGraphics;
class IControl;

// Run for a control at every display tick of its graphics context.
using IFrameFunction = std::function<void(IControl*)>;

// A rectangle of the editor that draws itself and may take pointer input. It holds one value in
// [0, 1], bound to a host parameter or not. The graphics context owns every attached control.
class IControl {
  public:
    explicit IControl(const IRECT& bounds, int paramIdx = kNoParameterIdx);
    virtual ~IControl() = default;
    IControl(const IControl&) = delete;
    IControl& operator=(const IControl&) = delete;

    static constexpr int kNoParameterIdx = -1;

    virtual void Draw(IGraphics& g) = 0;

    // Pointer input, in logical pixels. The defaults do nothing, except where noted.
    virtual void OnMouseDown(float x, float y, const IMouseMod& mod);
    virtual void OnMouseUp(float x, float y, const IMouseMod& mod);
    virtual void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
    virtual void OnMouseDblClick(float x, float y, const IMouseMod& mod); // default: OnMouseDown
    virtual void OnMouseWheel(float x, float y, const IMouseMod& mod, float delta);
    virtual void OnMouseOver(float x, float y, const IMouseMod& mod); // default: sets the flag, redraws
    virtual void OnMouseOut();                                        // default: clears the flag, redraws

    // A message from the plug-in, addressed to this control's tag (main thread).
    virtual void OnMsgFromDelegate(int msgTag, int dataSize, const void* pData);
    // The parameter bound to value valIdx changed elsewhere: show it, trigger nothing.
    virtual void SetValueFromDelegate(double normalizedValue, int valIdx = 0);

    // Run by the context on attachment (before the control enters the list), after a resize and
    // after a change of the draw scale.
    virtual void OnInit() {}
    virtual void OnResize() {}
    virtual void OnRescale() {}

    // Marks the control for redrawing. With triggerAction, the value (all values for kNoValIdx)
    // also goes to the bound parameter, as a user's edit.
    virtual void SetDirty(bool triggerAction = true, int valIdx = kNoValIdx);
    // True when the control needs a redraw at the next tick: marked dirty, or running a frame
    // function.
    virtual bool IsDirty() const;
    void SetClean() { mDirty = false; }

    double GetValue(int valIdx = 0) const { return valIdx == 0 ? mValue : 0.0; }
    void SetValue(double normalizedValue, int valIdx = 0);
    int NVals() const { return 1; }
    int GetParamIdx(int valIdx = 0) const { return valIdx == 0 ? mParamIdx : kNoParameterIdx; }
    bool LinkedToParam(int paramIdx) const { return paramIdx != kNoParameterIdx && paramIdx == mParamIdx; }
    // The bound parameter, or nullptr.
    const IParam* GetParam(int valIdx = 0) const;

    const IRECT& GetRECT() const { return mRECT; }
    const IRECT& GetTargetRECT() const { return mTargetRECT; }
    void SetRECT(const IRECT& bounds) { mRECT = bounds; }
    void SetTargetRECT(const IRECT& bounds) { mTargetRECT = bounds; }
    void SetTargetAndDrawRECTs(const IRECT& bounds) { mRECT = mTargetRECT = bounds; }

    int GetTag() const { return mTag; }
    const std::string& GetGroup() const { return mGroup; }
    bool GetIgnoreMouse() const { return mIgnoreMouse; }
    void SetIgnoreMouse(bool ignore) { mIgnoreMouse = ignore; }
    bool GetMouseIsOver() const { return mMouseIsOver; }
    bool IsDisabled() const { return mDisabled; }
    void SetDisabled(bool disabled);
    const IBlend& GetBlend() const { return mBlend; }

    // The function run at every display tick; an empty one for none.
    void SetFrameFunction(IFrameFunction func) { mFrameFunc = std::move(func); }
    const IFrameFunction& GetFrameFunction() const { return mFrameFunc; }

    // Set by the context on attachment.
    void SetAttachment(IGraphics& graphics, IEditorDelegate& delegate, int tag, const char* group);
    IGraphics* GetUI() const { return mGraphics; }
    IEditorDelegate* GetDelegate() const { return mDelegate; }

  protected:
    IRECT mRECT;
    IRECT mTargetRECT; // where the pointer hits this control
    int mParamIdx;
    double mValue = 0.0; // normalised
    bool mDirty = true;
    bool mIgnoreMouse = false;
    bool mMouseIsOver = false;
    bool mDisabled = false;
    IBlend mBlend;
    int mTag = kNoTag;
    std::string mGroup;
    IFrameFunction mFrameFunc;
    IGraphics* mGraphics = nullptr;
    IEditorDelegate* mDelegate = nullptr;
};

// The shared part of vector-drawn controls: the style, the label, and the split of the control's
// rectangle into a label area on top and the widget area below it.
class IVectorBase {
  public:
    IVectorBase(const IVStyle& style, const char* label = "");
    virtual ~IVectorBase() = default;

    const IVStyle& GetStyle() const { return mStyle; }
    const IColor& GetColor(EVColor slot) const { return mStyle.colorSpec.GetColor(slot); }
    const std::string& GetLabelStr() const { return mLabelStr; }

  protected:
    // Sets the label area (the label text's height on top, when there is a label and the style
    // shows labels; else none) and the widget area (the rest).
    void MakeRects(const IGraphics& g, const IRECT& parent);
    // Draws the label text into the label area, when it has a height.
    void DrawLabel(IGraphics& g) const;

    IVStyle mStyle;
    std::string mLabelStr;
    IRECT mLabelBounds;
    IRECT mWidgetBounds;
};

} // namespace iplug::igraphics
