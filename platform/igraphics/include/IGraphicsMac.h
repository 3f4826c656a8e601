#pragma once

#include "IGraphics.h"

class NSView;

namespace iplug::igraphics {

class IGraphicsView;

// The macOS graphics context: its window is an NSView that shows the raster image and feeds the
// pointer events in; its redraw timer runs on the main run loop at the frame rate.
class IGraphicsMac : public IGraphics {
  public:
    IGraphicsMac(IGEditorDelegate& delegate, int width, int height, int fps, float scale);
    ~IGraphicsMac() override;

    // Lays out the editor (the delegate's layout function), makes the view and starts the redraw
    // timer. Returns the NSView*, owned by whoever opened the window (the host): deleting it
    // closes the editor.
    void* OpenWindow(void* pParent) override;
    // Stops the timer and detaches the view (which then shows nothing).
    void CloseWindow() override;
    NSView* GetView() const;

  protected:
    void PlatformResize() override;
    void PlatformSetCursor(ECursor cursor) override;
    void PlatformFrameDrawn() override;

  private:
    IGraphicsView* mView = nullptr;
    struct RedrawTimer;
    RedrawTimer* mTimer = nullptr;
};

} // namespace iplug::igraphics
