// The macOS graphics context's view: the host's pointer events, in screen pixels, reach the
// controls in logical pixels with their buttons and modifier keys; the cursor, the drawn raster,
// the redraw timer and size changes reach the host; a closed editor leaves a blank view.

#include "IGraphicsEditorDelegate.h"
#include "IGraphicsMac.h"

#include <AppKit/AppKit.h>
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace iplug::igraphics;

// Screen pixels per logical pixel: the 200 by 100 editor gives a 400 by 200 view, and a press at
// (100, 50) reaches the control at (50, 25).
constexpr float kScale = 2.f;

// One record per control callback; kind names the callback and fields it does not use stay zero.
struct PointerCall {
    std::string kind;
    float x = 0.f;
    float y = 0.f;
    float dX = 0.f;    // drags
    float dY = 0.f;    // drags
    float delta = 0.f; // wheel
    IMouseMod mod;
};

// Covers the editor and records every pointer call it gets.
class RecordingControl final : public IControl {
  public:
    // Keeps a reference to the fixture's vector, which must outlive the control.
    RecordingControl(const IRECT& bounds, std::vector<PointerCall>& calls)
        : IControl(bounds), mCalls(calls) {}
    // The fill is what the raster test finds in pixel 0: arguments 255, 255, 164, 0 come out as
    // 0xFFFFA400, alpha then red, green and blue, 164 being 0xA4.
    void Draw(IGraphics& g) override { g.FillRect(IColor(255, 255, 164, 0), GetRECT()); }
    void OnMouseDown(float x, float y, const IMouseMod& mod) override {
        mCalls.push_back({"down", x, y, 0, 0, 0, mod});
    }
    void OnMouseUp(float x, float y, const IMouseMod& mod) override {
        mCalls.push_back({"up", x, y, 0, 0, 0, mod});
    }
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) override {
        mCalls.push_back({"drag", x, y, dX, dY, 0, mod});
    }
    void OnMouseDblClick(float x, float y, const IMouseMod& mod) override {
        mCalls.push_back({"double", x, y, 0, 0, 0, mod});
    }
    void OnMouseWheel(float x, float y, const IMouseMod& mod, float delta) override {
        mCalls.push_back({"wheel", x, y, 0, 0, delta, mod});
    }
    void OnMouseOver(float x, float y, const IMouseMod& mod) override {
        // The base handler runs first so IControl keeps its own hover handling before the call is
        // recorded.
        IControl::OnMouseOver(x, y, mod);
        mCalls.push_back({"over", x, y, 0, 0, 0, mod});
    }
    void OnMouseOut() override {
        IControl::OnMouseOut();
        // Leaving has no position, so zeros and default modifiers are recorded.
        mCalls.push_back({"out", 0, 0, 0, 0, 0, {}});
    }

  private:
    std::vector<PointerCall>& mCalls;
};

// An editor delegate with no parameters that drops values sent from the UI, enough to open and
// close an editor.
class Delegate final : public IGEditorDelegate {
  public:
    iplug::IParam* GetParam(int) override { return nullptr; }
    const iplug::IParam* GetParam(int) const override { return nullptr; }
    int NParams() const override { return 0; }
    void SendParameterValueFromUI(int, double) override {}
};

// The location is in the view's screen pixels; the defaults give a single left press with no
// modifier keys.
NSEvent at(double x, double y, unsigned modifierFlags = 0, int clickCount = 1, bool rightButton = false) {
    NSEvent event;
    event.locationInView = {x, y};
    event.modifierFlags = modifierFlags;
    event.clickCount = clickCount;
    event.rightButton = rightButton;
    return event;
}

// Compares only the five button and key flags.
bool sameMod(const IMouseMod& a, const IMouseMod& b) {
    return a.L == b.L && a.R == b.R && a.S == b.S && a.C == b.C && a.A == b.A;
}

class GraphicsView : public testing::Test {
  protected:
    void SetUp() override {
        delegate.mMakeGraphicsFunc = [this] { return new IGraphicsMac(delegate, 200, 100, 60, kScale); };
        delegate.mLayoutFunc = [this](IGraphics* g) {
            // Enabled so pointer moves reach the control as over calls, which the hover test
            // reads.
            g->EnableMouseOver(true);
            // One control covering the whole editor, so every in-bounds pointer event lands on it
            // and is recorded in calls.
            g->AttachControl(new RecordingControl(IRECT(0, 0, 200, 100), calls));
        };
        // OpenWindow hands back the view, owned here; deleting it closes the editor, as the last
        // test checks.
        view.reset(static_cast<NSView*>(delegate.OpenWindow(nullptr)));
        ASSERT_NE(view, nullptr);
    }
    // The view is destroyed while delegate and calls still exist, since destroying it closes the
    // editor and its control.
    void TearDown() override { view.reset(); }

    Delegate delegate;
    std::vector<PointerCall> calls;
    std::unique_ptr<NSView> view;
};

TEST_F(GraphicsView, PressesReachTheControlsInLogicalPixelsWithTheirButtonsAndKeys) {
    struct Case {
        const char* what;
        NSEvent event;
        const char* kind;
        IMouseMod mod;
    };
    // Control and command both set C, and a click count of 2 turns the press into a double-click
    // call instead of a down.
    const Case cases[] = {
        {"a press", at(100, 50), "down", {true, false, false, false, false}},
        {"the second press of a double-click",
         at(100, 50, 0, 2),
         "double",
         {true, false, false, false, false}},
        {"a right press", at(100, 50, 0, 1, true), "down", {false, true, false, false, false}},
        {"shift", at(100, 50, NSEventModifierFlagShift), "down", {true, false, true, false, false}},
        {"command", at(100, 50, NSEventModifierFlagCommand), "down", {true, false, false, true, false}},
        {"control", at(100, 50, NSEventModifierFlagControl), "down", {true, false, false, true, false}},
        {"option", at(100, 50, NSEventModifierFlagOption), "down", {true, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        calls.clear();
        // Each case presses and releases at one place, so every case yields exactly two calls.
        view->mouseDown(c.event);
        view->mouseUp(c.event);
        ASSERT_EQ(calls.size(), 2u);
        EXPECT_EQ(calls[0].kind, c.kind);
        // 100 and 50 screen pixels halved by kScale.
        EXPECT_EQ(calls[0].x, 50.f);
        EXPECT_EQ(calls[0].y, 25.f);
        EXPECT_TRUE(sameMod(calls[0].mod, c.mod));
        EXPECT_EQ(calls[1].kind, "up");
    }
}

TEST_F(GraphicsView, ADragGivesEachStepFromThePreviousPosition) {
    // (20, 20) is (10, 10) in logical pixels.
    view->mouseDown(at(20, 20));
    view->mouseDragged(at(30, 26));
    view->mouseDragged(at(24, 40));
    view->mouseUp(at(24, 40));
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].kind, "drag");
    // (30, 26) halves to (15, 13): steps of 5 and 3 from (10, 10).
    EXPECT_EQ(calls[1].x, 15.f);
    EXPECT_EQ(calls[1].y, 13.f);
    EXPECT_EQ(calls[1].dX, 5.f);
    EXPECT_EQ(calls[1].dY, 3.f);
    // (24, 40) halves to (12, 20): steps of -3 and 7 from (15, 13), the previous position, not
    // from the press.
    EXPECT_EQ(calls[2].dX, -3.f);
    EXPECT_EQ(calls[2].dY, 7.f);
    // The left button stays set in the modifiers through the drag.
    EXPECT_TRUE(calls[2].mod.L);
}

TEST_F(GraphicsView, HoveringLeavingAndTheWheelReachTheControls) {
    view->mouseMoved(at(60, 40, NSEventModifierFlagShift));
    // This wheel event sets no delta; it becomes calls[1].
    view->scrollWheel(at(60, 40));
    view->scrollWheel([] {
        NSEvent event = at(80, 20);
        event.scrollingDeltaY = -1.5;
        return event;
    }());
    view->mouseExited(at(-1, -1));
    ASSERT_GE(calls.size(), 4u);
    EXPECT_EQ(calls[0].kind, "over");
    EXPECT_EQ(calls[0].x, 30.f);
    EXPECT_EQ(calls[0].y, 20.f);
    EXPECT_TRUE(calls[0].mod.S);
    EXPECT_FALSE(calls[0].mod.L);
    EXPECT_EQ(calls[2].kind, "wheel");
    EXPECT_EQ(calls[2].x, 40.f);
    // 80 halves to 40, while the delta of -1.5 arrives unscaled.
    EXPECT_EQ(calls[2].delta, -1.5f);
    EXPECT_EQ(calls.back().kind, "out");
}

TEST_F(GraphicsView, TheCursorTheEditorAsksForIsTheHostsCursor) {
    IGraphics* graphics = delegate.GetUI();
    ASSERT_NE(graphics, nullptr);
    const std::pair<ECursor, NSCursor::Shape> cases[] = {
        {ECursor::SIZENWSE, NSCursor::Shape::ResizeNorthWestSouthEast},
        {ECursor::HAND, NSCursor::Shape::PointingHand},
        {ECursor::SIZENS, NSCursor::Shape::ResizeUpDown},
        {ECursor::SIZEWE, NSCursor::Shape::ResizeLeftRight},
        {ECursor::ARROW, NSCursor::Shape::Arrow},
    };
    // Each requested cursor must become the host's current cursor shape at once.
    for (const auto& [cursor, shape] : cases) {
        graphics->SetMouseCursor(cursor);
        EXPECT_EQ(NSCursor::current(), shape);
    }
}

TEST_F(GraphicsView, TheRedrawTimerDrawsTheRasterAtTheWindowSizeAndResizingTellsTheHost) {
    EXPECT_EQ(view->frame().width, 400);
    EXPECT_EQ(view->frame().height, 200);
    // Cleared first so only the redraw timer can set it again while the run loop runs for 0.1
    // seconds in 0.01-second slices.
    view->setNeedsDisplay(false);
    const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + 0.1;
    while (CFAbsoluteTimeGetCurrent() < end) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, false);
    }
    EXPECT_TRUE(view->needsDisplay());
    const NSView::Bitmap bitmap = view->bitmap();
    ASSERT_NE(bitmap.pixels, nullptr);
    // The raster is in screen pixels, 400 by 200, matching the frame.
    EXPECT_EQ(bitmap.width, 400);
    EXPECT_EQ(bitmap.height, 200);
    EXPECT_EQ(bitmap.pixels[0], 0xFFFFA400u);

    std::vector<NSSize> told;
    view->setFrameSizeObserver([&](NSSize size) { told.push_back(size); });
    // Resizing at scale 1 tells the host once, with the new frame of 200 by 100.
    delegate.GetUI()->Resize(200, 100, 1.f);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].width, 200);
    EXPECT_EQ(told[0].height, 100);
    view->mouseDown(at(100, 50)); // now one screen pixel per logical one
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back().x, 100.f);
}

TEST_F(GraphicsView, AClosedEditorLeavesABlankViewThatIgnoresThePointer) {
    // The view outlives the editor and stays with nothing behind it.
    delegate.CloseWindow();
    EXPECT_FALSE(delegate.HasUI());
    EXPECT_EQ(view->bitmap().pixels, nullptr);
    // None of these pointer events may reach the detached control.
    view->mouseDown(at(100, 50));
    view->mouseDragged(at(110, 50));
    view->mouseUp(at(110, 50));
    view->mouseMoved(at(10, 10));
    view->scrollWheel(at(10, 10));
    view->mouseExited(at(-1, -1));
    EXPECT_TRUE(calls.empty());
    CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.05, false); // its timer is gone
}

TEST_F(GraphicsView, DeletingTheViewClosesTheEditorWhichReopensAtTheScaleItHad) {
    // Scale 1 before deletion, so reopening must give scale 1 and a 200 by 100 frame instead of
    // the 400 by 200 a fresh kScale editor gives.
    delegate.GetUI()->Resize(200, 100, 1.f);
    // Deleting the view alone closes the editor.
    view.reset();
    EXPECT_FALSE(delegate.HasUI());
    view.reset(static_cast<NSView*>(delegate.OpenWindow(nullptr)));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->frame().width, 200);
    EXPECT_EQ(view->frame().height, 100);
    EXPECT_EQ(delegate.GetUI()->GetDrawScale(), 1.f);
}

} // namespace
