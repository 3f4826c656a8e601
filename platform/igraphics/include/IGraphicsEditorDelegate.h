#pragma once

#include "IPlugEditorDelegate.h"

#include <functional>

namespace iplug::igraphics {

class IGraphics;

// An editor delegate whose editor is built by two functions the plug-in installs: the graphics
// maker creates the graphics context, the layout function attaches the controls to it. Opening
// the view makes the context (at the size and scale saved when it last closed) and lets it open
// its window; closing saves the size and scale and deletes the context with all its controls.
class IGEditorDelegate : public IEditorDelegate {
  public:
    IGEditorDelegate() = default;
    ~IGEditorDelegate() override; // closes an open editor first

    std::function<IGraphics*()> mMakeGraphicsFunc;
    std::function<void(IGraphics*)> mLayoutFunc;

    // Main thread. Returns the platform view (an NSView*), or nullptr when there is no graphics
    // maker or it made nothing.
    void* OpenWindow(void* pParent);
    void CloseWindow();
    bool HasUI() const { return mGraphics != nullptr; }
    IGraphics* GetUI() const { return mGraphics; }

    // Called by the context when its window opens: runs the layout function.
    void LayoutUI(IGraphics* graphics);

  protected:
    void DeliverControlMsg(int ctrlTag, int msgTag, int dataSize, const void* pData) override;
    void DeliverParameterValue(int paramIdx, double normalizedValue) override;

  private:
    IGraphics* mGraphics = nullptr;
    int mLastWidth = 0; // saved at close, all three 0 until the first close
    int mLastHeight = 0;
    float mLastScale = 0.f;
};

} // namespace iplug::igraphics
