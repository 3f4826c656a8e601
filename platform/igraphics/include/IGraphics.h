#pragma once

// The editor's graphics context: it owns the controls, routes the pointer to them, runs their
// frame functions at every display tick, redraws what is dirty, and draws on a raster image at its
// draw scale (Cairo; SVG through librsvg; text through FreeType).

#include "IControl.h"
#include "IGraphicsStructs.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;

namespace iplug::igraphics {

class IGEditorDelegate;
class ICornerResizerControl;

// A loaded SVG document, shared by everyone who holds it; empty when the resource was not found.
struct SVGDocument;
struct ISVG {
    std::shared_ptr<SVGDocument> mDoc;
    bool IsValid() const { return mDoc != nullptr; }
    float W() const; // the document's size in its units at the dpi it was loaded with
    float H() const;
};

// The drawn image: premultiplied ARGB, one 32-bit word per pixel, rows of strideBytes.
struct IRaster {
    const std::uint32_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int strideBytes = 0;
    // The pixel at (x, y) in screen pixels, as (A, R, G, B) un-premultiplied.
    IColor At(int x, int y) const;
};

class IGraphics {
  public:
    // width and height in logical pixels; the window is scale times that. The scale limits are
    // half and twice the initial scale.
    IGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale);
    virtual ~IGraphics();
    IGraphics(const IGraphics&) = delete;
    IGraphics& operator=(const IGraphics&) = delete;

    // The platform's window: the view the host shows (an NSView*), made after the delegate's
    // layout function has filled the context; and its closing.
    virtual void* OpenWindow(void* pParent) = 0;
    virtual void CloseWindow() = 0;

    IGEditorDelegate* GetDelegate() const { return &mDelegate; }
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    float GetDrawScale() const { return mDrawScale; }
    float GetMinScale() const { return mMinScale; }
    float GetMaxScale() const { return mMaxScale; }
    int WindowWidth() const;  // width * scale, truncated
    int WindowHeight() const; // height * scale, truncated
    int FPS() const { return mFPS; }

    // Resources are looked up in the bundle with this identifier, then in the folder
    // ~/Library/Application Support/<sub-path>.
    void SetBundleID(const char* bundleID) { mBundleID = bundleID; }
    void SetSharedResourcesSubPath(const char* subPath) { mSharedResourcesSubPath = subPath; }
    // The path of a resource file, or "" when neither place has it.
    std::string LocateResource(const char* fileName) const;

    // Registers a font under an ID for IText to name; false when the file is missing or unreadable.
    bool LoadFont(const char* fontID, const char* fileName);
    ISVG LoadSVG(const char* fileName, const char* units = "px", float dpi = 72.f);

    // --- controls -------------------------------------------------------------------------
    void EnableMouseOver(bool enable) { mEnableMouseOver = enable; }
    void EnableMultiTouch(bool enable) { mEnableMultiTouch = enable; }
    bool MultiTouchEnabled() const { return mEnableMultiTouch; }
    virtual bool PlatformSupportsMultiTouch() const { return false; }

    // A panel of the pattern over the whole editor, ignoring the mouse, first in the list.
    void AttachPanelBackground(const IPattern& pattern);
    // Takes ownership; runs the control's OnInit, then appends it. Returns the control.
    IControl* AttachControl(IControl* control, int ctrlTag = kNoTag, const char* group = "");
    // The single corner resizer, kept outside the list and drawn last. A second one is deleted.
    void AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode, bool layoutOnResize);
    // Deletes every control, the background and the corner resizer included.
    void RemoveAllControls();

    int NControls() const { return static_cast<int>(mControls.size()); }
    IControl* GetControl(int idx) const; // in attachment order; nullptr out of range
    IControl* GetControlWithTag(int ctrlTag) const;
    IControl* GetBackgroundControl() const { return mBackground.get(); }
    ICornerResizerControl* GetCornerResizer() const { return mCornerResizer.get(); }
    EUIResizerMode GetResizerMode() const { return mResizerMode; }
    // Calls func for every control, in attachment order, whose values include the parameter.
    void ForControlWithParam(int paramIdx, const std::function<void(IControl&)>& func);
    // The control that takes the pointer at (x, y): the corner resizer, else the last-attached
    // control containing the point that neither ignores the mouse nor is disabled.
    IControl* GetMouseControl(float x, float y) const;

    // --- pointer input, in logical pixels (screen pixels / draw scale) --------------------
    void OnMouseDown(float x, float y, const IMouseMod& mod);
    void OnMouseUp(float x, float y, const IMouseMod& mod);
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod);
    void OnMouseDblClick(float x, float y, const IMouseMod& mod);
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float delta);
    void OnMouseOver(float x, float y, const IMouseMod& mod); // pointer moved, no button held
    void OnMouseOut();                                        // pointer left the editor
    IControl* GetMouseOverControl() const { return mMouseOver; }

    // A corner-resizer drag: the scale follows the pointer's screen position relative to the
    // position at the press, the smaller of the two ratios, clamped to the scale limits.
    void StartResizeDrag(float x, float y);
    bool IsResizing() const { return mResizing; }

    // Sets the cursor; returns the one shown before.
    ECursor SetMouseCursor(ECursor cursor);

    // A new logical size and draw scale: the raster follows, every control is told (OnResize,
    // OnRescale) and redrawn, and the platform is asked for the new window size.
    void Resize(int width, int height, float scale);

    // --- frames ---------------------------------------------------------------------------
    // Runs every control's frame function, then redraws what is dirty.
    void OnDisplayTick();
    void SetAllControlsDirty();
    // Draws everything now, whatever is dirty.
    void DrawAll();
    IRaster GetRaster() const;

    // --- drawing, in logical pixels, for controls' Draw ------------------------------------
    void FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr);
    void DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend = nullptr,
                  float thickness = 1.f);
    void DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend = nullptr,
                  float thickness = 1.f);
    // Vertical lines at left + k * gridSizeH and horizontal lines at top + k * gridSizeV (k >= 1),
    // each while it lies inside the bounds.
    void DrawGrid(const IColor& color, const IRECT& bounds, float gridSizeH, float gridSizeV,
                  const IBlend* blend = nullptr, float thickness = 1.f);
    // A polyline: point i at x = L + W * (normX ? normX[i] : i / (n - 1)), y = B - H * normY[i].
    void DrawData(const IColor& color, const IRECT& bounds, const float* normYPoints, int nPoints,
                  const float* normXPoints = nullptr, const IBlend* blend = nullptr, float thickness = 1.f);
    void FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                      const IBlend* blend = nullptr);
    // Text aligned in the bounds by the style's alignments.
    void DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend = nullptr);
    // The width of the text; bounds becomes the text's box (width by the font's line height),
    // placed in the given bounds by the style's alignments.
    float MeasureText(const IText& text, const char* str, IRECT& bounds) const;
    void DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend = nullptr);
    // The SVG at width by height, centred on (cx, cy), rotated clockwise by angle degrees.
    void DrawRotatedSVG(const ISVG& svg, float cx, float cy, float width, float height, float angle,
                        const IBlend* blend = nullptr);

  protected:
    // Platform hooks: the window size changed, the cursor changed, a frame was drawn.
    virtual void PlatformResize() {}
    virtual void PlatformSetCursor(ECursor) {}
    virtual void PlatformFrameDrawn() {}

    // Calls the delegate's layout function on an emptied context (controls of an earlier
    // opening are removed first).
    void LayoutUI();

  private:
    struct FontFace;
    struct DrawingSurface;
    struct TextMasks;

    void DrawControls(const std::vector<IRECT>& dirtyRects);
    template <typename F> void ForEveryControl(F&& f) const; // background, list, resizer

    IGEditorDelegate& mDelegate;
    int mWidth;
    int mHeight;
    int mFPS;
    float mDrawScale;
    float mMinScale;
    float mMaxScale;
    std::string mBundleID;
    std::string mSharedResourcesSubPath;
    bool mEnableMouseOver = false;
    bool mEnableMultiTouch = false;
    bool mLaidOut = false;

    std::unique_ptr<IControl> mBackground;
    std::vector<std::unique_ptr<IControl>> mControls;
    std::unique_ptr<ICornerResizerControl> mCornerResizer;
    EUIResizerMode mResizerMode = EUIResizerMode::Scale;
    bool mLayoutOnResize = false;

    IControl* mMouseCapture = nullptr;
    IControl* mMouseOver = nullptr;
    float mMouseX = 0.f;
    float mMouseY = 0.f;
    bool mResizing = false;
    float mResizeStartScreenX = 0.f;
    float mResizeStartScreenY = 0.f;
    float mResizeStartScale = 1.f;
    ECursor mCursor = ECursor::ARROW;

    std::vector<std::unique_ptr<FontFace>> mFonts;
    std::unique_ptr<DrawingSurface> mSurface;
    std::unique_ptr<TextMasks> mTextMasks; // texts drawn before, at the current fonts and draw scale
};

} // namespace iplug::igraphics
