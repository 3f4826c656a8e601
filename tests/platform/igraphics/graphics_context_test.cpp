// The graphics context and the control base: attachment, pointer routing, mouse-over, the
// corner-resizer drag, resizing, display ticks with frame functions and clipping, the drawing
// primitives on the raster, text, SVG and resource look-up.

#include "TestEditor.h"

#include "IControls.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

// Cairo's fallback font comes through fontconfig, whose caches hold their blocks by encoded
// offsets that the leak checker cannot follow; they live until the process ends.
extern "C" __attribute__((visibility("default"))) const char* __lsan_default_suppressions() {
    // Each suppression line names a pattern, and this one matches any leak report whose stack
    // passes through the fontconfig shared library.
    return "leak:libfontconfig.so\n";
}

namespace {

using namespace testeditor;

// Colours are given alpha first, then red, green and blue, so this is opaque red; the tests read
// channels back through the same A, R, G, B fields.
constexpr IColor kRed(255, 255, 0, 0);
constexpr IColor kBlue(255, 0, 0, 255);
constexpr IColor kWhite = COLOR_WHITE;

using Log = std::vector<std::string>;

// Formats a label and a point as "what x,y" with %g, so whole coordinates print without decimals:
// Fmt(" down", 10, 50) gives " down 10,50". Anything past the 96-byte buffer is cut off by
// snprintf.
std::string Fmt(const char* what, float x, float y) {
    char buf[96];
    std::snprintf(buf, sizeof(buf), "%s %g,%g", what, static_cast<double>(x), static_cast<double>(y));
    return buf;
}

// A control that logs its hooks and pointer calls as "<name> <what>", and draws a fill of its
// colour over its rectangle, or over a larger area when one is given.
class ProbeControl : public IControl {
  public:
    // The parameter index defaults to none, so a probe is unbound unless one is given. The log is
    // held by reference and must outlive the control, because the destructor still writes to it.
    ProbeControl(const IRECT& bounds, std::string name, Log& log, int paramIdx = kNoParameterIdx)
        : IControl(bounds, paramIdx), mName(std::move(name)), mLog(log) {}
    // Logging the deletion lets tests see when the context deletes the controls it owns, and in
    // what order.
    ~ProbeControl() override { mLog.push_back(mName + " deleted"); }

    // The draw count tells tests which controls a tick actually redrew. The fill covers fillArea
    // when it is set, so a test can paint beyond the rectangle and check the context's clipping.
    void Draw(IGraphics& g) override {
        ++draws;
        g.FillRect(color, fillArea.value_or(mRECT));
    }
    // The listed count shows when OnInit runs relative to the control joining the list: the
    // attachment test expects each control to see only the controls attached before it.
    void OnInit() override {
        // What the control sees of its attachment, and how many controls are in the list.
        mLog.push_back(mName + " init tag=" + std::to_string(mTag) + " group=" + mGroup +
                       " attached=" + std::to_string(mGraphics != nullptr && mDelegate != nullptr) +
                       " listed=" + std::to_string(mGraphics->NControls()));
    }
    void OnResize() override { mLog.push_back(mName + " resize"); }
    void OnRescale() override { mLog.push_back(mName + " rescale"); }
    void OnMouseDown(float x, float y, const IMouseMod&) override {
        mLog.push_back(mName + Fmt(" down", x, y));
    }
    void OnMouseUp(float x, float y, const IMouseMod&) override { mLog.push_back(mName + Fmt(" up", x, y)); }
    void OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod&) override {
        mLog.push_back(mName + Fmt(" drag", x, y) + Fmt(" by", dX, dY));
    }
    void OnMouseWheel(float x, float y, const IMouseMod&, float delta) override {
        // The delta is cut to an int in the log, so a wheel delta of 3 logs as "3".
        mLog.push_back(mName + Fmt(" wheel", x, y) + " " + std::to_string(static_cast<int>(delta)));
    }
    // After logging, the base class still runs, so it keeps its mouse-over state and marks the
    // control dirty as it does for any control.
    void OnMouseOver(float x, float y, const IMouseMod& mod) override {
        mLog.push_back(mName + Fmt(" over", x, y));
        IControl::OnMouseOver(x, y, mod);
    }
    // Chains to the base for the same reason as OnMouseOver, clearing the mouse-over state the
    // base keeps.
    void OnMouseOut() override {
        mLog.push_back(mName + " out");
        IControl::OnMouseOut();
    }

    const std::string& Name() const { return mName; }
    // Reads the raw dirty field, unlike IsDirty, which also reports dirty while a frame function
    // is set, as the mouse-over test checks at its end.
    bool DirtyFlag() const { return mDirty; }

    // These public fields are set by tests before a tick: the fill colour, an optional larger fill
    // area, and the count that Draw raises.
    IColor color = kRed;
    std::optional<IRECT> fillArea;
    int draws = 0;

  private:
    std::string mName;
    Log& mLog;
};

// The stock resizer, with its attachment hooks and its deletion logged.
class LoggingResizer : public ICornerResizerControl {
  public:
    // The 20 passed to the base is the handle size: once attached, the handle sits in the editor's
    // bottom-right 20 by 20 corner.
    LoggingResizer(const IRECT& editor, std::string name, Log& log)
        : ICornerResizerControl(editor, 20.f), mName(std::move(name)), mLog(log) {}
    ~LoggingResizer() override { mLog.push_back(mName + " deleted"); }
    void OnInit() override { mLog.push_back(mName + " init"); }
    void OnResize() override { mLog.push_back(mName + " resize"); }
    // Passes on to the base after logging, so the stock resizer's own rescale handling still runs.
    void OnRescale() override {
        mLog.push_back(mName + " rescale");
        ICornerResizerControl::OnRescale();
    }

  private:
    std::string mName;
    Log& mLog;
};

// Every test gets a fresh log, a fake delegate and a 200 by 100 offscreen context at draw scale 1,
// with a default modifier set for pointer calls.
class Context : public testing::Test {
  protected:
    static constexpr int kW = 200;
    static constexpr int kH = 100;

    // The context takes ownership of the new probe; the cast holds because AttachControl hands
    // back the pointer it was given, which the first test checks against GetControl.
    ProbeControl* Attach(const IRECT& r, const char* name, int tag = kNoTag, const char* group = "",
                         int paramIdx = IControl::kNoParameterIdx) {
        return static_cast<ProbeControl*>(
            g.AttachControl(new ProbeControl(r, name, log, paramIdx), tag, group));
    }
    // Gives "none" for a null pointer and "other" for any control that is not a probe, such as the
    // corner resizer.
    std::string NameOf(const IControl* c) const {
        const auto* probe = dynamic_cast<const ProbeControl*>(c);
        return c == nullptr ? "none" : probe != nullptr ? probe->Name() : "other";
    }
    // Coordinates are screen pixels of the raster, not logical ones; outside the image the raster
    // gives transparent.
    IColor Pixel(int x, int y) const { return g.GetRaster().At(x, y); }

    // The log is declared before the delegate and the context, so it is destroyed after them;
    // controls the context deletes on destruction therefore still write to a live log.
    Log log;
    FakeDelegate delegate;
    OffscreenGraphics g{delegate, kW, kH, 60, 1.f};
    IMouseMod mod;
};

// --- attachment -----------------------------------------------------------------------------

TEST_F(Context, AttachSetsTagGroupAndRunsOnInitBeforeTheControlEntersTheList) {
    // The first control's OnInit already sees its tag, group, context and delegate, yet a list
    // count of 0, so the hook runs before the control is listed. B's count of 1 follows for the
    // same reason.
    ProbeControl* a = Attach({0, 0, 10, 10}, "A", 7, "Main");
    ProbeControl* b = Attach({10, 0, 20, 10}, "B");
    EXPECT_EQ(log, (Log{"A init tag=7 group=Main attached=1 listed=0",
                        "B init tag=-1 group= attached=1 listed=1"}));
    ASSERT_EQ(g.NControls(), 2);
    EXPECT_EQ(g.GetControl(0), a);
    EXPECT_EQ(g.GetControl(1), b);
    EXPECT_EQ(g.GetControl(2), nullptr);
    // Indices outside 0 to NControls() - 1, on either side, give null rather than failing.
    EXPECT_EQ(g.GetControl(-1), nullptr);
    EXPECT_EQ(a->GetUI(), &g);
    EXPECT_EQ(a->GetDelegate(), &delegate);
    EXPECT_EQ(a->GetGroup(), "Main");
    EXPECT_EQ(g.GetControlWithTag(7), a);
    EXPECT_EQ(g.GetControlWithTag(8), nullptr);
    // B carries kNoTag (-1), yet looking up kNoTag finds nothing, so untagged controls are never
    // returned by tag.
    EXPECT_EQ(g.GetControlWithTag(kNoTag), nullptr);
}

// The parameter set to 25 reads back on the bound control as the normalised value 0.25, while an
// unbound control stays at 0. Attaching sends no value back to the delegate.
TEST_F(Context, ABoundControlStartsWithItsParametersValue) {
    delegate.GetParam(FakeDelegate::kMix)->Set(25.0);
    ProbeControl* bound = Attach({0, 0, 10, 10}, "A", kNoTag, "", FakeDelegate::kMix);
    ProbeControl* unbound = Attach({0, 0, 10, 10}, "B");
    EXPECT_EQ(bound->GetValue(), 0.25);
    EXPECT_EQ(unbound->GetValue(), 0.0);
    EXPECT_TRUE(delegate.valuesFromUI.empty());
}

// The background is kept out of the list and ignores the mouse, so the list count stays 1 and the
// point (5, 5) over it finds no control. It covers the whole 200 by 100 editor.
TEST_F(Context, PanelBackgroundCoversTheEditorOutsideTheListIgnoresTheMouseAndIsDrawnBeneath) {
    Attach({50, 20, 70, 40}, "A");
    g.AttachPanelBackground(kWhite);
    IControl* bg = g.GetBackgroundControl();
    ASSERT_NE(dynamic_cast<IPanelControl*>(bg), nullptr);
    EXPECT_EQ(bg->GetRECT(), IRECT(0, 0, kW, kH));
    EXPECT_TRUE(bg->GetIgnoreMouse());
    EXPECT_EQ(g.NControls(), 1);
    EXPECT_EQ(g.GetMouseControl(5, 5), nullptr);
    g.DrawAll();
    EXPECT_EQ(Pixel(5, 5), kWhite);
    EXPECT_EQ(Pixel(kW - 1, kH - 1), kWhite);
    // The background is attached after A, yet it is drawn first, beneath every listed control.
    EXPECT_EQ(Pixel(60, 30), kRed); // attached earlier, still drawn over the background
}

// A and D share the gain parameter and must be visited in the order they were attached; a
// parameter no control is bound to, and the index -1, visit nothing.
TEST_F(Context, ForControlWithParamVisitsTheBoundControlsInAttachmentOrder) {
    Attach({0, 0, 10, 10}, "A", kNoTag, "", FakeDelegate::kGain);
    Attach({0, 0, 10, 10}, "B", kNoTag, "", FakeDelegate::kMix);
    Attach({0, 0, 10, 10}, "C");
    Attach({0, 0, 10, 10}, "D", kNoTag, "", FakeDelegate::kGain);
    for (const auto& [param, expected] : std::vector<std::pair<int, std::string>>{
             {FakeDelegate::kGain, "AD"}, {FakeDelegate::kMix, "B"}, {FakeDelegate::kSwitch, ""}, {-1, ""}}) {
        std::string visited;
        g.ForControlWithParam(param, [&](IControl& c) { visited += NameOf(&c); });
        EXPECT_EQ(visited, expected) << "param " << param;
    }
}

// The background is not a probe, so it logs nothing when deleted; only its getter returning null
// shows it is gone. The resizer is deleted after the list controls.
TEST_F(Context, RemoveAllControlsDeletesListBackgroundAndResizer) {
    Attach({0, 0, 10, 10}, "A");
    g.AttachPanelBackground(kWhite);
    g.AttachCornerResizer(new LoggingResizer({0, 0, kW, kH}, "R", log), EUIResizerMode::Scale, false);
    log.clear();
    g.RemoveAllControls();
    EXPECT_EQ(log, (Log{"A deleted", "R deleted"}));
    EXPECT_EQ(g.NControls(), 0);
    EXPECT_EQ(g.GetBackgroundControl(), nullptr);
    EXPECT_EQ(g.GetCornerResizer(), nullptr);
}

// Each call to OpenWindow empties the context before running the layout function, so the second
// layout sees no controls and no resizer, and "first" has been deleted by then.
TEST_F(Context, EveryOpeningLaysOutAnEmptiedContext) {
    int layouts = 0;
    delegate.mLayoutFunc = [&](IGraphics* graphics) {
        ++layouts;
        EXPECT_EQ(graphics, &g);
        EXPECT_EQ(graphics->NControls(), 0);
        EXPECT_EQ(graphics->GetCornerResizer(), nullptr);
        Attach({0, 0, 10, 10}, layouts == 1 ? "first" : "second");
        graphics->AttachCornerResizer(new LoggingResizer({0, 0, kW, kH}, "R", log), EUIResizerMode::Scale,
                                      false);
    };
    // With a null parent this offscreen context returns a null window handle.
    EXPECT_EQ(g.OpenWindow(nullptr), nullptr);
    g.OpenWindow(nullptr);
    EXPECT_EQ(layouts, 2);
    EXPECT_EQ(g.NControls(), 1);
    EXPECT_EQ(NameOf(g.GetControl(0)), "second");
    EXPECT_NE(std::find(log.begin(), log.end(), "first deleted"), log.end());
}

// --- the control base -----------------------------------------------------------------------

TEST_F(Context, SetDirtyWithActionSendsTheBoundValueAndNothingElseDoes) {
    // Only SetDirty(true) on a bound control sends its value to the delegate: the single record is
    // gain at 0.25, which sets the parameter to 25. SetDirty(false), any call on an unbound
    // control and SetValueFromDelegate send nothing.
    ProbeControl* bound = Attach({0, 0, 10, 10}, "A", kNoTag, "", FakeDelegate::kGain);
    ProbeControl* unbound = Attach({0, 0, 10, 10}, "B");
    bound->SetValue(0.25);
    bound->SetDirty(true);
    bound->SetDirty(false);
    unbound->SetValue(0.5);
    unbound->SetDirty(true);
    bound->SetValueFromDelegate(0.75);
    EXPECT_EQ(delegate.valuesFromUI, (std::vector<FakeDelegate::ValueFromUI>{{FakeDelegate::kGain, 0.25}}));
    EXPECT_EQ(delegate.GetParam(FakeDelegate::kGain)->Value(), 25.0);
    EXPECT_EQ(bound->GetValue(), 0.75);
    EXPECT_EQ(bound->GetParam(), delegate.GetParam(FakeDelegate::kGain));
    EXPECT_EQ(unbound->GetParam(), nullptr);
}

// Runs without the fixture because here the delegate builds the context itself through
// mMakeGraphicsFunc, and the lambda keeps a pointer to it for the checks.
TEST(ControlBase, ValuesFromThePlugInReachTheBoundControlsWithoutAnAction) {
    Log log;
    FakeDelegate delegate;
    ProbeControl* bound = nullptr;
    ProbeControl* other = nullptr;
    OffscreenGraphics* g = nullptr;
    delegate.mMakeGraphicsFunc = [&] { return g = new OffscreenGraphics(delegate, 100, 100, 60, 1.f); };
    delegate.mLayoutFunc = [&](IGraphics* graphics) {
        bound = static_cast<ProbeControl*>(
            graphics->AttachControl(new ProbeControl({0, 0, 10, 10}, "A", log, FakeDelegate::kMix)));
        other =
            static_cast<ProbeControl*>(graphics->AttachControl(new ProbeControl({0, 0, 10, 10}, "B", log)));
    };
    delegate.OpenWindow(nullptr);
    ASSERT_NE(bound, nullptr);
    // Drawing first leaves both controls clean, so the dirty flags checked afterwards come only
    // from the value sent by the plug-in.
    g->DrawAll();
    delegate.SendParameterValueFromDelegate(FakeDelegate::kMix, 0.5);
    EXPECT_EQ(bound->GetValue(), 0.5);
    EXPECT_TRUE(bound->IsDirty());
    EXPECT_EQ(other->GetValue(), 0.0);
    EXPECT_FALSE(other->IsDirty());
    EXPECT_TRUE(delegate.valuesFromUI.empty());
    // Closing the window deletes both controls in their list order, which the log records after
    // the two init lines.
    delegate.CloseWindow();
    EXPECT_EQ(log, (Log{"A init tag=-1 group= attached=1 listed=0",
                        "B init tag=-1 group= attached=1 listed=1", "A deleted", "B deleted"}));
}

// Calls the IControl hooks directly, past the probe's logging overrides, so what is checked is the
// base behaviour alone. SetClean between steps makes each check see only the mark from the step
// just before it.
TEST_F(Context, MouseOverOutAndDisablingMarkTheControlForRedraw) {
    ProbeControl* a = Attach({0, 0, 10, 10}, "A");
    g.DrawAll();
    a->IControl::OnMouseOver(1, 1, mod);
    EXPECT_TRUE(a->GetMouseIsOver());
    EXPECT_TRUE(a->DirtyFlag());
    a->SetClean();
    a->IControl::OnMouseOut();
    EXPECT_FALSE(a->GetMouseIsOver());
    EXPECT_TRUE(a->DirtyFlag());
    a->SetClean();
    a->SetDisabled(true);
    EXPECT_TRUE(a->IsDisabled());
    EXPECT_TRUE(a->DirtyFlag());
    a->SetClean();
    a->SetFrameFunction([](IControl*) {});
    EXPECT_TRUE(a->IsDirty()); // a frame function keeps it dirty
}

// A double-click that the control does not handle is a press.
class PressOnlyControl : public IControl {
  public:
    PressOnlyControl(const IRECT& r, Log& log) : IControl(r), mLog(log) {}
    void Draw(IGraphics&) override {}
    void OnMouseDown(float x, float y, const IMouseMod&) override { mLog.push_back(Fmt("press", x, y)); }

  private:
    Log& mLog;
};

// The double-click at (5, 6) must arrive as a press at the same point.
TEST_F(Context, DoubleClickDefaultsToAPress) {
    g.AttachControl(new PressOnlyControl({0, 0, 50, 50}, log));
    g.OnMouseDblClick(5, 6, mod);
    EXPECT_EQ(log, (Log{"press 5,6"}));
}

// Exposes the label and widget areas of the vector base.
class LabelledControl : public IControl, public IVectorBase {
  public:
    LabelledControl(const IRECT& r, const IVStyle& style, const char* label)
        : IControl(r), IVectorBase(style, label) {}
    void Draw(IGraphics& g) override { DrawLabel(g); }
    // MakeRects runs in OnInit because only by then does GetUI() return the context the split
    // needs.
    void OnInit() override { MakeRects(*GetUI(), mRECT); }
    IRECT LabelArea() const { return mLabelBounds; }
    IRECT WidgetArea() const { return mWidgetBounds; }
};

// The band is taken from the top of the rectangle at T = 20: 19 high by default, 12 for a 12-point
// label style, and 0 for an empty or hidden label, where the widget area is then the whole
// rectangle.
TEST_F(Context, VectorBaseSplitsALabelBandOnTopOnlyForAShownNonEmptyLabel) {
    IVStyle hidden;
    hidden.showLabel = false;
    const IVStyle small = IVStyle().WithLabelText(IText(12.f, EVAlign::Top));
    struct Case {
        const char* name;
        IVStyle style;
        const char* label;
        float labelHeight;
    };
    for (const Case& c : {Case{"default", IVStyle(), "Gain", 19.f}, Case{"size 12", small, "Gain", 12.f},
                          Case{"empty label", IVStyle(), "", 0.f}, Case{"hidden", hidden, "Gain", 0.f}}) {
        auto* control = static_cast<LabelledControl*>(
            g.AttachControl(new LabelledControl({10, 20, 110, 120}, c.style, c.label)));
        EXPECT_EQ(control->LabelArea(), IRECT(10, 20, 110, 20 + c.labelHeight)) << c.name;
        EXPECT_EQ(control->WidgetArea(), IRECT(10, 20 + c.labelHeight, 110, 120)) << c.name;
    }
}

// --- pointer routing ------------------------------------------------------------------------

class Pointer : public Context {
  protected:
    // A spans x 0 to 100 and B 50 to 150, overlapping on 50 to 100; C, from 120 to 200, ignores
    // the mouse, and D, disabled, sits over A's top-left corner. Clearing the log drops their init
    // lines.
    void SetUp() override {
        Attach({0, 0, 100, 100}, "A");
        Attach({50, 0, 150, 100}, "B");
        Attach({120, 0, 200, 100}, "C")->SetIgnoreMouse(true);
        Attach({0, 0, 30, 30}, "D")->SetDisabled(true);
        log.clear();
    }
};

// Rectangles are half-open: (0, 0) hits A, but x = 100 is past A's right edge and y = 100 past
// everyone's bottom. Over 50 to 100 both A and B contain the point and B, attached later, wins; at
// 130 C is skipped for ignoring the mouse and at 10,10 D for being disabled.
TEST_F(Pointer, LastAttachedContainingControlTakesThePointerSkippingIgnoringAndDisabledOnes) {
    struct Case {
        float x, y;
        const char* expected;
    };
    for (const Case& c :
         {Case{10, 50, "A"}, Case{60, 50, "B"}, Case{99.9f, 50, "B"}, Case{100, 50, "B"}, Case{130, 50, "B"},
          Case{149.9f, 99.9f, "B"}, Case{150, 50, "none"}, Case{180, 50, "none"}, Case{10, 10, "A"},
          Case{0, 0, "A"}, Case{10, 100, "none"}, Case{-1, 50, "none"}}) {
        EXPECT_EQ(NameOf(g.GetMouseControl(c.x, c.y)), c.expected) << c.x << "," << c.y;
    }
    // A target rectangle, not the drawn one, is what the pointer hits.
    g.GetControl(0)->SetTargetRECT({0, 0, 10, 10});
    // A's drawn rectangle still contains (20, 50), but its target rectangle now ends at x = 10, so
    // no control is hit.
    EXPECT_EQ(NameOf(g.GetMouseControl(20, 50)), "none");
}

// The press on A captures it: both drags and the release reach A even at (170, 120), outside the
// editor. After the release nothing is captured, so the last drag and release over B log nothing.
TEST_F(Pointer, APressCapturesTheControlForTheDragAndTheRelease) {
    g.OnMouseDown(10, 50, mod);
    g.OnMouseDrag(60, 50, 50, 0, mod);
    g.OnMouseDrag(170, 120, 110, 70, mod);
    g.OnMouseUp(170, 120, mod);
    g.OnMouseDrag(60, 50, 0, 0, mod); // released: goes nowhere
    g.OnMouseUp(60, 50, mod);
    EXPECT_EQ(log, (Log{"A down 10,50", "A drag 60,50 by 50,0", "A drag 170,120 by 110,70", "A up 170,120"}));
}

// The press at (180, 50) lands only on C, which ignores the mouse, so nothing is captured and the
// drag and release that follow are dropped. The wheel at (180, 50) is dropped for the same reason.
TEST_F(Pointer, PressOnNothingDoubleClickAndWheelGoToTheControlUnderThePointer) {
    g.OnMouseDown(180, 50, mod);
    g.OnMouseDrag(60, 50, 0, 0, mod);
    g.OnMouseUp(60, 50, mod);
    g.OnMouseDblClick(60, 50, mod); // B does not handle it: a press
    g.OnMouseUp(60, 50, mod);
    g.OnMouseWheel(10, 50, mod, 3);
    g.OnMouseWheel(180, 50, mod, 1);
    EXPECT_EQ(log, (Log{"B down 60,50", "B up 60,50", "A wheel 10,50 3"}));
}

// Mouse-over reports are off by default, so the first moves and the leave log nothing and no
// control is tracked.
TEST_F(Pointer, MouseOverReportsEntryAndLeaveOnlyWhenSwitchedOn) {
    g.OnMouseOver(10, 50, mod);
    g.OnMouseOver(60, 50, mod);
    g.OnMouseOut();
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(g.GetMouseOverControl(), nullptr);

    g.EnableMouseOver(true);
    g.OnMouseOver(10, 50, mod);
    g.OnMouseOver(20, 50, mod); // still A: no new report
    g.OnMouseOver(60, 50, mod);
    EXPECT_EQ(NameOf(g.GetMouseOverControl()), "B");
    EXPECT_TRUE(g.GetControl(1)->GetMouseIsOver());
    EXPECT_FALSE(g.GetControl(0)->GetMouseIsOver());
    // Moving over only C, which ignores the mouse, counts as leaving B: the log shows "B out" here
    // and "B over" again at 140.
    g.OnMouseOver(180, 50, mod); // over nothing that takes the pointer
    g.OnMouseOver(140, 50, mod);
    g.OnMouseOut(); // the pointer leaves the editor
    // The second leave finds no tracked control and logs nothing more.
    g.OnMouseOut();
    EXPECT_EQ(g.GetMouseOverControl(), nullptr);
    EXPECT_EQ(log, (Log{"A over 10,50", "A out", "B over 60,50", "B out", "B over 140,50", "B out"}));
}

// --- corner resizer and resizing ------------------------------------------------------------

TEST_F(Context, CornerResizerIsKeptOutsideTheListHookedInOrderSingleAndTakesThePointerFirst) {
    Attach({0, 0, kW, kH}, "A");
    auto* first = new LoggingResizer({0, 0, kW, kH}, "R1", log);
    g.AttachCornerResizer(first, EUIResizerMode::Scale, false);
    g.AttachCornerResizer(new LoggingResizer({0, 0, kW, kH}, "R2", log), EUIResizerMode::Size, true);
    EXPECT_EQ(log, (Log{"A init tag=-1 group= attached=1 listed=0", "R1 init", "R1 resize", "R1 rescale",
                        "R2 deleted"}));
    EXPECT_EQ(g.GetCornerResizer(), first);
    EXPECT_EQ(g.GetResizerMode(), EUIResizerMode::Scale);
    EXPECT_EQ(g.NControls(), 1);
    EXPECT_EQ(first->GetUI(), &g);
    // The handle is the bottom-right 20 by 20 corner: 180 to 200 across and 80 to 100 down.
    EXPECT_EQ(first->GetRECT(), IRECT(kW - 20, kH - 20, kW, kH));
    EXPECT_EQ(g.GetMouseControl(kW - 5, kH - 5), first);
    // Five pixels left of the handle, the point falls back to A beneath it.
    EXPECT_EQ(NameOf(g.GetMouseControl(kW - 25, kH - 5)), "A");
}

// The raster is the logical size times the scale, truncated: 1239 × 0.5 = 619.5 gives 619 and 307
// × 0.5 = 153.5 gives 153, while 3 × 0.3 = 0.9 gives an empty 0 by 0 raster. Each resize sends
// OnResize then OnRescale to the list controls first and the resizer last.
TEST_F(Context, ResizeRebuildsTheRasterTellsEveryControlAndMarksAllDirty) {
    struct Case {
        int w, h;
        float scale;
        int rasterW, rasterH;
    };
    Attach({0, 0, 10, 10}, "A");
    g.AttachCornerResizer(new LoggingResizer({0, 0, kW, kH}, "R", log), EUIResizerMode::Scale, false);
    for (const Case& c :
         {Case{1239, 307, 0.5f, 619, 153}, Case{1239, 307, 1.f, 1239, 307}, Case{1239, 307, 2.f, 2478, 614},
          Case{100, 50, 1.5f, 150, 75}, Case{3, 3, 0.3f, 0, 0}}) {
        // Drawing first clears the dirty marks, so those checked after Resize come from the resize
        // alone.
        g.DrawAll();
        log.clear();
        const int resizes = g.resizeCalls;
        g.Resize(c.w, c.h, c.scale);
        EXPECT_EQ(g.WindowWidth(), c.rasterW);
        EXPECT_EQ(g.WindowHeight(), c.rasterH);
        EXPECT_EQ(g.GetRaster().width, c.rasterW);
        EXPECT_EQ(g.GetRaster().height, c.rasterH);
        EXPECT_EQ(g.resizeCalls, resizes + 1);
        EXPECT_EQ(log, (Log{"A resize", "A rescale", "R resize", "R rescale"}));
        EXPECT_TRUE(g.GetControl(0)->IsDirty());
        EXPECT_TRUE(g.GetCornerResizer()->IsDirty());
    }
    const int resizes = g.resizeCalls;
    // A zero, negative or NaN scale, or a negative width, is ignored: the size stays 3 and the
    // scale 0.3 from the last good case, and no platform resize is counted.
    for (const Case& bad : {Case{10, 10, 0.f, 0, 0}, Case{10, 10, -1.f, 0, 0},
                            Case{10, 10, std::nanf(""), 0, 0}, Case{-1, 10, 1.f, 0, 0}}) {
        g.Resize(bad.w, bad.h, bad.scale);
        EXPECT_EQ(g.Width(), 3);
        EXPECT_EQ(g.GetDrawScale(), 0.3f);
    }
    EXPECT_EQ(g.resizeCalls, resizes);
    FakeDelegate other;
    // Built at scale 0.5, a context allows scales from 0.25 to 1, half and twice its starting
    // scale, just as the drag cases below clamp to 0.5 and 2 from scale 1.
    OffscreenGraphics half(other, 1239, 307, 60, 0.5f);
    EXPECT_EQ(half.GetRaster().width, 619);
    EXPECT_EQ(half.GetRaster().height, 153);
    EXPECT_EQ(half.GetMinScale(), 0.25f);
    EXPECT_EQ(half.GetMaxScale(), 1.f);
}

// A pointer path in screen pixels after a press on the handle; each point reaches the context in
// logical pixels at the scale of that moment.
struct ResizeDragCase {
    // The path holds screen-pixel points for successive drags. The expected scale is the draw
    // scale after the release.
    const char* name;
    float startScale;
    std::vector<std::pair<float, float>> screenPath;
    float expectedScale;
};

// Google Test calls this to print a failing case, so it shows by its name instead of as raw bytes.
void PrintTo(const ResizeDragCase& c, std::ostream* os) {
    *os << c.name;
}

class ResizeDrag : public testing::TestWithParam<ResizeDragCase> {};

// The scale becomes the start scale times the smaller of the two ratios between the pointer's
// screen position and the press's, clamped to 0.5 through 2. For example, "width grows more" has
// ratios 1.8 and 1.2, giving 1.2, and "from scale 1.5" has 1.2 and 1.3, giving 1.5 × 1.2 = 1.8.
TEST_P(ResizeDrag, ScaleFollowsTheSmallerScreenRatioClampedToTheLimits) {
    const ResizeDragCase& c = GetParam();
    FakeDelegate delegate;
    int layouts = 0;
    OffscreenGraphics* g = nullptr;
    delegate.mLayoutFunc = [&](IGraphics* graphics) {
        ++layouts;
        // The layout attaches a stock resizer over the full 1239 by 307 editor; the layout count
        // at the end shows that drag-resizing never reruns this function.
        graphics->AttachCornerResizer(new ICornerResizerControl({0, 0, 1239, 307}, 20.f),
                                      EUIResizerMode::Scale, false);
    };
    delegate.mMakeGraphicsFunc = [&] { return g = new OffscreenGraphics(delegate, 1239, 307, 60, 1.f); };
    delegate.OpenWindow(nullptr);
    ASSERT_NE(g, nullptr);
    g->Resize(1239, 307, c.startScale);
    const IMouseMod mod;
    // The press: 10 screen pixels inside the handle's bottom-right corner.
    const float pressX = (1239.f * c.startScale - 10.f) / c.startScale;
    // At scale 1.5 the press is at (1858.5 − 10) / 1.5 ≈ 1232.3 logical, still inside the handle,
    // which spans 1219 to 1239.
    const float pressY = (307.f * c.startScale - 10.f) / c.startScale;
    ASSERT_EQ(g->GetMouseControl(pressX, pressY), g->GetCornerResizer());
    g->OnMouseDown(pressX, pressY, mod);
    EXPECT_TRUE(g->IsResizing());
    const int resizesBefore = g->resizeCalls;
    int scaleChanges = 0;
    float lastX = pressX, lastY = pressY;
    for (const auto& [sx, sy] : c.screenPath) {
        const float before = g->GetDrawScale();
        // Each point is converted with the scale in force before this move, because the previous
        // drag may have changed it.
        const float x = sx / before;
        const float y = sy / before;
        g->OnMouseDrag(x, y, x - lastX, y - lastY, mod);
        scaleChanges += g->GetDrawScale() != before ? 1 : 0;
        lastX = x;
        lastY = y;
    }
    // A drag that leaves the scale unchanged, such as "still", must not ask the platform to
    // resize.
    EXPECT_EQ(g->resizeCalls - resizesBefore, scaleChanges); // resized exactly when the scale changed
    g->OnMouseUp(lastX, lastY, mod);
    EXPECT_FALSE(g->IsResizing());
    EXPECT_FLOAT_EQ(g->GetDrawScale(), c.expectedScale);
    if (c.expectedScale == 0.5f || c.expectedScale == 2.f) {
        EXPECT_EQ(g->GetDrawScale(), c.expectedScale); // the limits exactly
    }
    EXPECT_EQ(g->Width(), 1239);
    EXPECT_EQ(g->Height(), 307);
    // The raster width is 1239 times the final scale, truncated, while the logical size stays 1239
    // by 307.
    EXPECT_EQ(g->GetRaster().width, static_cast<int>(1239.f * g->GetDrawScale()));
    EXPECT_EQ(layouts, 1);
    // After the release a drag no longer scales.
    g->OnMouseDrag(10, 10, 0, 0, mod);
    EXPECT_FLOAT_EQ(g->GetDrawScale(), c.expectedScale);
    delegate.CloseWindow();
}

// At scale 1 the press is at (1229, 297) screen pixels; at 1.5 at (1848.5, 450.5).
INSTANTIATE_TEST_SUITE_P(
    Paths, ResizeDrag,
    testing::Values(ResizeDragCase{"still", 1.f, {{1229.f, 297.f}}, 1.f},
                    ResizeDragCase{"both grow", 1.f, {{1229.f * 1.5f, 297.f * 1.5f}}, 1.5f},
                    ResizeDragCase{"width grows more", 1.f, {{1229.f * 1.8f, 297.f * 1.2f}}, 1.2f},
                    ResizeDragCase{"height grows more", 1.f, {{1229.f * 1.1f, 297.f * 1.6f}}, 1.1f},
                    ResizeDragCase{"shrinks", 1.f, {{1229.f * 0.75f, 297.f * 0.9f}}, 0.75f},
                    ResizeDragCase{"clamped above", 1.f, {{1229.f * 3.f, 297.f * 3.f}}, 2.f},
                    ResizeDragCase{"clamped below", 1.f, {{100.f, 20.f}}, 0.5f},
                    ResizeDragCase{
                        "out and back",
                        1.f,
                        {{1229.f * 1.5f, 297.f * 1.5f}, {1229.f * 3.f, 297.f * 3.f}, {1229.f, 297.f * 1.25f}},
                        1.f},
                    ResizeDragCase{"from scale 1.5", 1.5f, {{1848.5f * 1.2f, 450.5f * 1.3f}}, 1.8f},
                    ResizeDragCase{"from scale 1.5 clamped", 1.5f, {{1848.5f * 2.f, 450.5f * 2.f}}, 2.f}),
    [](const testing::TestParamInfo<ResizeDragCase>& info) {
        // Google Test accepts only letters, digits and underscores in parameter names, so every
        // other character becomes an underscore: "from scale 1.5" becomes "from_scale_1_5".
        std::string name = info.param.name;
        for (char& ch : name) {
            if (!std::isalnum(static_cast<unsigned char>(ch))) {
                ch = '_';
            }
        }
        return name;
    });

// The cursor starts as the arrow. Every call is passed to the platform, counted in setCursorCalls
// and remembered in lastCursor.
TEST_F(Context, SetMouseCursorReturnsThePreviousOneAndTellsThePlatform) {
    EXPECT_EQ(g.SetMouseCursor(ECursor::SIZENWSE), ECursor::ARROW);
    EXPECT_EQ(g.SetMouseCursor(ECursor::HAND), ECursor::SIZENWSE);
    EXPECT_EQ(g.setCursorCalls, 2);
    EXPECT_EQ(g.lastCursor, ECursor::HAND);
}

// --- display ticks --------------------------------------------------------------------------

TEST_F(Context, TicksRunFrameFunctionsFirstAndRedrawOnlyWhatIsDirty) {
    // A and B are drawn by the first tick only because a fresh context draws everything; after
    // that, a control is redrawn only when something marks it.
    ProbeControl* a = Attach({0, 0, 20, 20}, "A");
    ProbeControl* b = Attach({100, 0, 120, 20}, "B");
    ProbeControl* hooked = Attach({50, 50, 70, 70}, "H");
    int frames = 0;
    // The frame function of one control marks another, as a plot hook does.
    hooked->SetFrameFunction([&](IControl* self) {
        EXPECT_EQ(self, hooked);
        ++frames;
        b->SetDirty(false);
    });
    // The frame function marks B during the tick, and B is drawn in that same tick, so frame
    // functions must run before the dirty controls are drawn.
    g.OnDisplayTick(); // a fresh context draws everything
    EXPECT_EQ(g.framesDrawn, 1);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(a->draws, 1);
    EXPECT_EQ(b->draws, 1);
    EXPECT_EQ(hooked->draws, 1);
    // On ticks 2 to 4, H stays dirty through its frame function and B through the mark it makes,
    // while A, unmarked, keeps its single draw.
    for (int tick = 2; tick <= 4; ++tick) {
        g.OnDisplayTick();
        EXPECT_EQ(frames, tick);
        EXPECT_EQ(hooked->draws, tick);
        EXPECT_EQ(b->draws, tick);
        EXPECT_EQ(a->draws, 1);
        EXPECT_EQ(g.framesDrawn, tick);
    }
    hooked->SetFrameFunction(nullptr);
    // With no frame function and nothing dirty, the tick produces no frame at all, so framesDrawn
    // stays at 4.
    g.OnDisplayTick(); // nothing dirty: no frame
    EXPECT_EQ(g.framesDrawn, 4);
    // SetDirty(false) marks A for redraw without sending any value to the delegate.
    a->SetDirty(false);
    g.OnDisplayTick();
    EXPECT_EQ(a->draws, 2);
    EXPECT_EQ(b->draws, 4);
    EXPECT_EQ(g.framesDrawn, 5);
    EXPECT_EQ(Pixel(10, 10), kRed);
}

// At scale 1 the rectangle 50 to 70 clips at 49.25 to 70.75, so pixels 49 and 70 are
// three-quarters covered and 48 and 71 are untouched. At scale 2 it spans 100 to 140 screen pixels
// grown by 1.5, that is 98.5 to 141.5: 99 and 140 fall fully inside, 98 and 141 are half covered,
// and 97 and 142 lie outside.
TEST_F(Context, EachControlIsClippedToItsRectangleGrownByThreeQuartersOfAPixel) {
    struct Case {
        float scale;
        IRECT rect;
        // Screen pixels: fully inside, partly inside (the 0.75 fringe), untouched outside.
        std::vector<std::pair<int, int>> inside, fringe, outside;
    };
    for (const Case& c : {Case{1.f,
                               {50, 20, 70, 40},
                               {{50, 20}, {69, 39}},
                               {{49, 30}, {70, 30}, {60, 19}, {60, 40}},
                               {{48, 30}, {71, 30}, {60, 18}, {60, 41}, {0, 0}}},
                          Case{2.f,
                               {50, 20, 70, 40},
                               {{100, 40}, {139, 79}, {99, 40}, {140, 79}},
                               {{98, 60}, {141, 60}},
                               {{97, 60}, {142, 60}, {120, 37}, {120, 82}}}}) {
        // Nothing reads this log, but it is declared before the context so it outlives the probe
        // that writes to it on deletion.
        Log unused;
        FakeDelegate d;
        OffscreenGraphics ctx(d, kW, kH, 60, c.scale);
        ctx.AttachPanelBackground(kWhite);
        auto* wide = static_cast<ProbeControl*>(ctx.AttachControl(new ProbeControl(c.rect, "W", unused)));
        wide->fillArea = IRECT(0, 0, kW, kH); // draws far beyond its rectangle
        ctx.OnDisplayTick();
        ctx.OnDisplayTick(); // nothing dirty: unchanged
        wide->SetDirty(false);
        ctx.OnDisplayTick(); // redrawn alone: still clipped, the background around it intact
        const IRaster raster = ctx.GetRaster();
        for (const auto& [x, y] : c.inside) {
            EXPECT_EQ(raster.At(x, y), kRed) << "scale " << c.scale << " at " << x << "," << y;
        }
        for (const auto& [x, y] : c.fringe) {
            const IColor p = raster.At(x, y);
            // A partly covered pixel is red blended over the white background: alpha and red stay
            // full, while green lies strictly between the two.
            EXPECT_EQ(p.A, 255);
            EXPECT_EQ(p.R, 255);
            EXPECT_GT(p.G, 0) << "scale " << c.scale << " at " << x << "," << y;
            EXPECT_LT(p.G, 255) << "scale " << c.scale << " at " << x << "," << y;
        }
        for (const auto& [x, y] : c.outside) {
            EXPECT_EQ(raster.At(x, y), kWhite) << "scale " << c.scale << " at " << x << "," << y;
        }
    }
}

// A 50% black veil redrawn five more times must keep the value it had after one draw, so each
// redrawn area starts clear instead of keeping the old pixels.
TEST_F(Context, RedrawnAreasStartClearSoTranslucentDrawingDoesNotAccumulate) {
    ProbeControl* veil = Attach({10, 10, 30, 30}, "V");
    veil->color = IColor(128, 0, 0, 0);
    ProbeControl* under = Attach({40, 10, 60, 30}, "U");
    under->color = kWhite;
    ProbeControl* over = Attach({40, 10, 60, 30}, "O");
    over->color = IColor(128, 0, 0, 0);
    g.OnDisplayTick();
    const IColor veilOnce = Pixel(20, 20);
    const IColor overOnce = Pixel(50, 20);
    for (int i = 0; i < 5; ++i) {
        veil->SetDirty(false);
        // Redrawing O repaints its area from clear, so U beneath it is drawn again too: one draw
        // at the first tick plus one for each of the 5 loops makes 6.
        over->SetDirty(false); // the opaque control beneath is repainted with it
        g.OnDisplayTick();
    }
    EXPECT_EQ(Pixel(20, 20), veilOnce);
    EXPECT_NEAR(veilOnce.A, 128, 1);
    EXPECT_EQ(Pixel(50, 20), overOnce);
    EXPECT_EQ(overOnce.A, 255);
    // Half-transparent black over opaque white leaves red at about half, 127.
    EXPECT_NEAR(overOnce.R, 127, 1);
    EXPECT_EQ(under->draws, 6);
}

// --- drawing primitives ---------------------------------------------------------------------

class Drawing : public Context {
  protected:
    bool Painted(int x, int y) const { return Pixel(x, y).A > 0; }
};

// Screen coverage is the logical rectangle times the scale, with the right and bottom edges
// excluded: at 0.5, 10 to 20 by 10 to 30 becomes 5 to 10 by 5 to 15.
TEST_F(Drawing, FillRectCoversTheRectangleAtTheDrawScale) {
    struct Case {
        float scale;
        IRECT rect;
        int l, t, r, b; // screen pixels covered: [l, r) x [t, b)
    };
    for (const Case& c :
         {Case{1.f, {10, 10, 20, 30}, 10, 10, 20, 30}, Case{2.f, {10, 10, 20, 30}, 20, 20, 40, 60},
          Case{0.5f, {10, 10, 20, 30}, 5, 5, 10, 15}}) {
        FakeDelegate d;
        OffscreenGraphics ctx(d, kW, kH, 60, c.scale);
        ctx.FillRect(kBlue, c.rect);
        const IRaster raster = ctx.GetRaster();
        EXPECT_EQ(raster.At(c.l, c.t), kBlue) << c.scale;
        EXPECT_EQ(raster.At(c.r - 1, c.b - 1), kBlue) << c.scale;
        EXPECT_EQ(raster.At(c.l - 1, c.t), COLOR_TRANSPARENT) << c.scale;
        EXPECT_EQ(raster.At(c.r, c.t), COLOR_TRANSPARENT) << c.scale;
        EXPECT_EQ(raster.At(c.l, c.t - 1), COLOR_TRANSPARENT) << c.scale;
        EXPECT_EQ(raster.At(c.l, c.b), COLOR_TRANSPARENT) << c.scale;
    }
}

// Half-weight red over the transparent raster reads back with alpha about 128 and full red, so
// colours are read without premultiplication. Half-weight black over white gives red near 128, and
// blue at alpha 64 over white gives red 255 × (1 − 64/255) = 191.
TEST_F(Drawing, BlendWeightAndColourAlphaCompositeSourceOver) {
    const IBlend half{0.5f};
    g.FillRect(kRed, {0, 0, 10, 10}, &half);
    g.FillRect(kWhite, {20, 0, 30, 10});
    g.FillRect(IColor(255, 0, 0, 0), {20, 0, 30, 10}, &half);
    g.FillRect(kWhite, {40, 0, 50, 10});
    g.FillRect(IColor(64, 0, 0, 255), {40, 0, 50, 10});
    const IColor alone = Pixel(5, 5);
    EXPECT_NEAR(alone.A, 128, 1);
    EXPECT_EQ(alone.R, 255);
    const IColor grey = Pixel(25, 5);
    EXPECT_EQ(grey.A, 255);
    EXPECT_NEAR(grey.R, 128, 1);
    const IColor tinted = Pixel(45, 5);
    EXPECT_NEAR(tinted.R, 191, 1);
    EXPECT_EQ(tinted.B, 255);
}

// A 2-pixel stroke centred on the edge at 10 covers 9 to 11, so pixels 9 and 10 are painted and 8
// and 11 are not; at the edge 30, pixels 29 and 30. The interior at 20 stays empty.
TEST_F(Drawing, DrawRectStrokesCentredOnTheEdges) {
    g.DrawRect(kBlue, {10, 10, 30, 30}, nullptr, 2.f);
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{9, 20}, {10, 20}, {29, 20}, {30, 20}, {20, 9}, {20, 30}}) {
        EXPECT_EQ(Pixel(x, y), kBlue) << x << "," << y;
    }
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{8, 20}, {11, 20}, {28, 20}, {31, 20}, {20, 20}}) {
        EXPECT_FALSE(Painted(x, y)) << x << "," << y;
    }
}

TEST_F(Drawing, DrawGridDrawsInnerLinesEveryCellOnly) {
    // Vertical lines at 25, 50, 75 (not 0 or 100), horizontal at 30 and 60 of 0..80.
    g.DrawGrid(kBlue, {0, 0, 100, 80}, 25.f, 30.f, nullptr, 2.f);
    for (int x : {24, 25, 49, 50, 74, 75}) {
        EXPECT_EQ(Pixel(x, 10), kBlue) << "x " << x;
    }
    for (int x : {0, 23, 26, 48, 51, 76, 98, 99, 100, 101}) {
        EXPECT_FALSE(Painted(x, 10)) << "x " << x;
    }
    for (int y : {29, 30, 59, 60}) {
        EXPECT_EQ(Pixel(10, y), kBlue) << "y " << y;
    }
    for (int y : {0, 28, 31, 58, 61, 79, 80, 90}) {
        EXPECT_FALSE(Painted(10, y)) << "y " << y;
    }
    // A point at x = 150, beyond the 100-wide bounds, stays empty.
    EXPECT_FALSE(Painted(150, 30)); // lines stay inside the bounds
}

TEST_F(Drawing, DrawDataRunsThroughItsPointsWithOrWithoutXValues) {
    struct Case {
        const char* name;
        std::vector<float> xs; // empty: evenly spaced
        std::vector<float> ys;
        std::vector<std::pair<int, int>> on, off;
    };
    // Bounds (0, 0, 100, 100): point (u, v) lies at (100 u, 100 - 100 v).
    for (const Case& c :
         {Case{"even", {}, {0.f, 1.f, 0.5f}, {{25, 50}, {50, 1}, {75, 25}, {99, 50}}, {{25, 80}, {75, 60}}},
          Case{
              "x values", {0.f, 0.2f, 1.f}, {0.5f, 0.5f, 0.f}, {{10, 50}, {60, 75}}, {{10, 20}, {50, 50}}}}) {
        FakeDelegate d;
        OffscreenGraphics ctx(d, kW, kH, 60, 1.f);
        // A null x array means evenly spaced points; the trailing null is the blend and 2 is the
        // line width.
        ctx.DrawData(kBlue, {0, 0, 100, 100}, c.ys.data(), static_cast<int>(c.ys.size()),
                     c.xs.empty() ? nullptr : c.xs.data(), nullptr, 2.f);
        for (const auto& [x, y] : c.on) {
            EXPECT_GT(ctx.GetRaster().At(x, y).A, 100) << c.name << " " << x << "," << y;
        }
        for (const auto& [x, y] : c.off) {
            EXPECT_EQ(ctx.GetRaster().At(x, y).A, 0) << c.name << " " << x << "," << y;
        }
    }
    const float one = 0.5f;
    // One point makes no segment, so nothing is painted.
    g.DrawData(kBlue, {0, 0, 100, 100}, &one, 1); // one point draws nothing
    EXPECT_FALSE(Painted(50, 50));
}

// The corners are (0, 40), (40, 0) and (40, 40). (35, 35) lies inside, while (5, 5) is on the far
// side of the edge from (0, 40) to (40, 0).
TEST_F(Drawing, FillTriangleFillsInsideItsCorners) {
    g.FillTriangle(kBlue, 0, 40, 40, 0, 40, 40);
    EXPECT_EQ(Pixel(35, 35), kBlue);
    EXPECT_FALSE(Painted(5, 5));
}

TEST_F(Drawing, RasterAtOutsideTheImageIsTransparent) {
    g.FillRect(kBlue, {0, 0, kW, kH});
    EXPECT_EQ(Pixel(0, 0), kBlue);
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{-1, 0}, {0, -1}, {kW, 0}, {0, kH}}) {
        EXPECT_EQ(Pixel(x, y), COLOR_TRANSPARENT);
    }
}

// --- resources, text and SVG ----------------------------------------------------------------

// A temporary home whose Application Support folder holds the test's shared resources.
class Resources : public Drawing {
  protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so pattern holds the created folder's
        // name afterwards.
        char pattern[] = "/tmp/qv-graphics-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home = pattern;
        // The old HOME is kept only if one was set; otherwise TearDown unsets the variable rather
        // than leaving the temporary one.
        if (const char* old = std::getenv("HOME")) {
            oldHome = old;
        }
        setenv("HOME", home.c_str(), 1);
        // The shared folder is Library/Application Support under HOME, followed by the subpath
        // given to the context.
        shared = home / "Library" / "Application Support" / "QvTest";
        fs::create_directories(shared);
        g.SetSharedResourcesSubPath("QvTest");
    }
    void TearDown() override {
        if (oldHome) {
            setenv("HOME", oldHome->c_str(), 1);
        } else {
            unsetenv("HOME");
        }
        fs::remove_all(home);
    }
    static void Write(const fs::path& path, const std::string& content) {
        fs::create_directories(path.parent_path());
        // Parent folders are created first. The binary stream writes the content byte for byte.
        std::ofstream(path, std::ios::binary) << content;
    }
    // Returns false when the system font file is not installed. The copy goes into the fresh
    // shared folder, so the target never exists yet; copy_file would report an error if it did.
    bool LoadRoboto() {
        const fs::path font = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";
        if (!fs::exists(font)) {
            return false;
        }
        fs::copy_file(font, shared / "Roboto-Regular.ttf");
        return g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf");
    }
    // The bounding box of the painted pixels, in screen pixels; empty when nothing is painted.
    IRECT PaintedBox() const {
        const IRaster r = g.GetRaster();
        // Starts from an empty rectangle, and each painted pixel's one-pixel square is merged in.
        IRECT box;
        for (int y = 0; y < r.height; ++y) {
            for (int x = 0; x < r.width; ++x) {
                if (r.At(x, y).A > 0) {
                    box = box.Union(IRECT(static_cast<float>(x), static_cast<float>(y),
                                          static_cast<float>(x + 1), static_cast<float>(y + 1)));
                }
            }
        }
        return box;
    }

    fs::path home;
    fs::path shared;
    std::optional<std::string> oldHome;
};

TEST_F(Resources, LookUpFindsTheBundleFirstThenTheSharedFolderElseNothing) {
    static int bundles = 0;
    // The process id and a counter give each run an identifier that no bundle created earlier in
    // this process has.
    const std::string id =
        "com.example.graphics-test." + std::to_string(::getpid()) + "." + std::to_string(bundles++);
    const fs::path bundle = home / "Test.component";
    // The Info.plist holds only the bundle identifier, enough for the bundle to be found by it.
    Write(bundle / "Contents/Info.plist",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
          "<key>CFBundleIdentifier</key><string>" +
              id + "</string>\n</dict>\n</plist>\n");
    Write(bundle / "Contents/Resources/both.txt", "bundle");
    Write(shared / "both.txt", "shared");
    Write(shared / "shared-only.txt", "shared");
    CFStringRef path = CFStringCreateWithCString(nullptr, bundle.c_str(), kCFStringEncodingUTF8);
    CFURLRef url = CFURLCreateWithFileSystemPath(nullptr, path, kCFURLPOSIXPathStyle, true);
    // The bundle is kept open until it is released at the end, so the context can look it up by
    // identifier while the checks run.
    CFBundleRef opened = CFBundleCreate(nullptr, url);
    ASSERT_NE(opened, nullptr);
    g.SetBundleID(id.c_str());
    // A file in both places is found in the bundle's Resources folder first, and a file only in
    // the shared folder is found there. A missing or empty name gives an empty path.
    EXPECT_EQ(fs::path(g.LocateResource("both.txt")), bundle / "Contents/Resources/both.txt");
    EXPECT_EQ(fs::path(g.LocateResource("shared-only.txt")), shared / "shared-only.txt");
    EXPECT_EQ(g.LocateResource("missing.txt"), "");
    EXPECT_EQ(g.LocateResource(""), "");
    // With an unknown bundle identifier the look-up falls back to the shared folder, and with
    // another subpath it finds nothing.
    g.SetBundleID("com.example.no-such-bundle");
    EXPECT_EQ(fs::path(g.LocateResource("both.txt")), shared / "both.txt");
    g.SetSharedResourcesSubPath("Elsewhere");
    EXPECT_EQ(g.LocateResource("both.txt"), "");
    // The Core Foundation objects are released in the reverse order of their creation.
    CFRelease(opened);
    CFRelease(url);
    CFRelease(path);
}

// A missing font and one that is not a font both make LoadFont return false. A missing SVG and a
// truncated one both give an invalid, zero-sized image that draws nothing, as the empty painted
// box shows.
TEST_F(Resources, MissingOrUnreadableResourcesGiveFalseAndEmptySVGs) {
    Write(shared / "garbage.ttf", "not a font");
    Write(shared / "garbage.svg", "<svg width=\"10\" height=");
    EXPECT_FALSE(g.LoadFont("X", "missing.ttf"));
    EXPECT_FALSE(g.LoadFont("X", "garbage.ttf"));
    for (const char* file : {"missing.svg", "garbage.svg"}) {
        const ISVG svg = g.LoadSVG(file);
        EXPECT_FALSE(svg.IsValid()) << file;
        EXPECT_EQ(svg.W(), 0.f) << file;
        EXPECT_EQ(svg.H(), 0.f) << file;
        g.DrawSVG(svg, {0, 0, 50, 50});
        g.DrawRotatedSVG(svg, 50, 50, 20, 20, 45);
    }
    EXPECT_EQ(PaintedBox(), IRECT());
}

// Two halves: red on the left, blue on the right.
std::string HalvesSVG(const char* width, const char* height) {
    return std::string("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"") + width + "\" height=\"" +
           height +
           "\" viewBox=\"0 0 40 20\" preserveAspectRatio=\"none\">"
           "<rect x=\"0\" y=\"0\" width=\"20\" height=\"20\" fill=\"#ff0000\"/>"
           "<rect x=\"20\" y=\"0\" width=\"20\" height=\"20\" fill=\"#0000ff\"/></svg>";
}

// Plain and px sizes give pixels whatever the dpi, while inches scale with it: 1 inch is 72 pixels
// at 72 dpi and 96 at 96 dpi, and 0.5 inch is 36 or 48. Each case writes its own file.
TEST_F(Resources, SVGSizeIsItsIntrinsicSizeInPixelsAtTheDpi) {
    struct Case {
        const char* width;
        const char* height;
        float dpi;
        float w, h;
    };
    int n = 0;
    for (const Case& c : {Case{"40", "20", 72.f, 40.f, 20.f}, Case{"40px", "20px", 96.f, 40.f, 20.f},
                          Case{"1in", "0.5in", 72.f, 72.f, 36.f}, Case{"1in", "0.5in", 96.f, 96.f, 48.f}}) {
        const std::string file = "size" + std::to_string(n++) + ".svg";
        Write(shared / file, HalvesSVG(c.width, c.height));
        const ISVG svg = g.LoadSVG(file.c_str(), "px", c.dpi);
        ASSERT_TRUE(svg.IsValid()) << file;
        EXPECT_FLOAT_EQ(svg.W(), c.w) << c.width << " at " << c.dpi;
        EXPECT_FLOAT_EQ(svg.H(), c.h) << c.height << " at " << c.dpi;
    }
}

TEST_F(Resources, SVGIsStretchedToItsBoundsAndRotatedClockwiseAboutItsCentre) {
    Write(shared / "halves.svg", HalvesSVG("40", "20"));
    const ISVG svg = g.LoadSVG("halves.svg");
    ASSERT_TRUE(svg.IsValid());
    // Stretched to 80 by 60, the red half covers x 0 to 40 and the blue half 40 to 80, over the
    // full height.
    g.DrawSVG(svg, {0, 0, 80, 60}); // twice as wide, three times as tall
    EXPECT_EQ(Pixel(5, 55), kRed);
    EXPECT_EQ(Pixel(39, 30), kRed);
    EXPECT_EQ(Pixel(41, 30), kBlue);
    EXPECT_EQ(Pixel(79, 0), kBlue);
    EXPECT_EQ(PaintedBox(), IRECT(0, 0, 80, 60));

    struct Case {
        float angle;
        std::pair<int, int> red, blue;
    };
    // 40 x 20 about (150, 50): at 0 red is left of the centre; clockwise, it goes up, then right.
    for (const Case& c : {Case{0.f, {140, 50}, {160, 50}}, Case{90.f, {150, 40}, {150, 60}},
                          Case{180.f, {160, 50}, {140, 50}}, Case{-90.f, {150, 60}, {150, 40}}}) {
        FakeDelegate d;
        OffscreenGraphics ctx(d, kW, kH, 60, 1.f);
        ctx.DrawRotatedSVG(svg, 150, 50, 40, 20, c.angle);
        EXPECT_EQ(ctx.GetRaster().At(c.red.first, c.red.second), kRed) << c.angle;
        EXPECT_EQ(ctx.GetRaster().At(c.blue.first, c.blue.second), kBlue) << c.angle;
    }
    // A 0.25 blend weight makes opaque colour read back with alpha 255 × 0.25 ≈ 64.
    const IBlend faint{0.25f};
    g.DrawSVG(svg, {100, 0, 140, 20}, &faint);
    EXPECT_NEAR(Pixel(105, 5).A, 64, 1);
}

TEST_F(Resources, TextIsMeasuredAndPlacedByItsAlignments) {
    ASSERT_TRUE(LoadRoboto());
    const IRECT bounds(20, 10, 180, 90);
    struct Case {
        EAlign align;
        EVAlign valign;
    };
    float width = 0.f;
    float height = 0.f;
    for (const Case& c : {Case{EAlign::Near, EVAlign::Top}, Case{EAlign::Center, EVAlign::Middle},
                          Case{EAlign::Far, EVAlign::Bottom}}) {
        const IText text(20.f, COLOR_BLACK, "Roboto-Regular", c.align, c.valign);
        // MeasureText replaces the box with the text's own box, placed inside the bounds by the
        // alignments, and returns its width.
        IRECT box = bounds;
        width = g.MeasureText(text, "Gain -24", box);
        height = box.H();
        EXPECT_GT(width, 40.f);
        EXPECT_FLOAT_EQ(box.W(), width);
        EXPECT_GT(height, 20.f); // ascent and descent of a 20 px font
        EXPECT_LT(height, 30.f);
        switch (c.align) {
        case EAlign::Near:
            EXPECT_FLOAT_EQ(box.L, bounds.L);
            break;
        case EAlign::Center:
            EXPECT_NEAR(box.MW(), bounds.MW(), 1e-3);
            break;
        case EAlign::Far:
            EXPECT_FLOAT_EQ(box.R, bounds.R);
            break;
        }
        switch (c.valign) {
        case EVAlign::Top:
            EXPECT_FLOAT_EQ(box.T, bounds.T);
            break;
        case EVAlign::Middle:
            EXPECT_NEAR(box.MH(), bounds.MH(), 1e-3);
            break;
        case EVAlign::Bottom:
            EXPECT_FLOAT_EQ(box.B, bounds.B);
            break;
        }

        g.DrawAll(); // no controls: clears the raster
        g.DrawText(text, "Gain -24", bounds);
        const IRECT painted = PaintedBox();
        EXPECT_FALSE(painted.Empty());
        // The painted ink must lie within one pixel of the measured box.
        EXPECT_GE(painted.L, box.L - 1.f);
        EXPECT_LE(painted.R, box.R + 1.f);
        EXPECT_GE(painted.T, box.T - 1.f);
        EXPECT_LE(painted.B, box.B + 1.f);
    }
    // A longer string measures wider, and doubling the font size roughly doubles the height.
    IRECT longer = bounds;
    EXPECT_GT(g.MeasureText(IText(20.f, COLOR_BLACK, "Roboto-Regular"), "Gain -24 dB", longer), width);
    IRECT bigger = bounds;
    g.MeasureText(IText(40.f, COLOR_BLACK, "Roboto-Regular"), "Gain -24", bigger);
    EXPECT_NEAR(bigger.H(), 2.f * height, 1.5f);
}

TEST_F(Resources, GlyphsStandAtTheirExactFractionalPositionsAtEveryScale) {
    ASSERT_TRUE(LoadRoboto());
    const IText text(19.f, COLOR_BLACK, "Roboto-Regular", EAlign::Near, EVAlign::Top);
    for (const float scale : {0.5f, 1.f, 2.f}) {
        FakeDelegate d;
        OffscreenGraphics ctx(d, kW, kH, 60, scale);
        ctx.SetSharedResourcesSubPath("QvTest");
        ASSERT_TRUE(ctx.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
        // The text moved by an eighth of a logical pixel at a time moves its ink by as much, to a
        // twentieth of a screen pixel: glyphs rounded to whole screen pixels would make it jump.
        double firstCentre = 0.0;
        for (int k = 0; k <= 8; ++k) {
            ctx.DrawAll(); // no controls: clears the raster
            ctx.DrawText(text, "Transfer Attack", IRECT(20.f + k / 8.f, 20.f, 180.f, 60.f));
            const IRaster raster = ctx.GetRaster();
            double weight = 0.0;
            double moment = 0.0;
            for (int y = 0; y < raster.height; ++y) {
                for (int x = 0; x < raster.width; ++x) {
                    weight += raster.At(x, y).A;
                    moment += raster.At(x, y).A * (x + 0.5);
                }
            }
            ASSERT_GT(weight, 0.0);
            // The centre is the alpha-weighted mean of the pixel centres (x + 0.5), divided by the
            // scale to give logical pixels.
            const double centre = moment / weight / scale;
            if (k == 0) {
                firstCentre = centre;
            }
            // At step k the text has moved k/8 of a logical pixel; the tolerance, 0.05 / scale
            // logical pixels, is 0.05 screen pixels at every scale.
            EXPECT_NEAR(centre - firstCentre, k / 8.0, 0.05 / scale)
                << "scale " << scale << ", moved by " << k << "/8";
        }
    }
}

TEST_F(Resources, ATextDrawnAgainFollowsANewFontUnderItsIDAndANewScale) {
    ASSERT_TRUE(LoadRoboto());
    const IText text(19.f, COLOR_BLACK, "Roboto-Regular", EAlign::Near, EVAlign::Top);
    // Each call clears the raster, draws the same string and returns the ink's width in screen
    // pixels.
    const auto drawnWidth = [&] {
        g.DrawAll(); // no controls: clears the raster
        g.DrawText(text, "Transfer Function", IRECT(10.f, 10.f, 190.f, 50.f));
        return PaintedBox().W();
    };
    const float regular = drawnWidth();
    // The same text drawn a second time must give exactly the same width.
    EXPECT_EQ(drawnWidth(), regular);

    const fs::path condensed = "/usr/share/fonts/truetype/roboto/unhinted/RobotoCondensed-Regular.ttf";
    fs::copy_file(condensed, shared / "Condensed.ttf");
    // Loading a different file under the same ID replaces the font that texts using that ID are
    // drawn with.
    ASSERT_TRUE(g.LoadFont("Roboto-Regular", "Condensed.ttf"));
    const float narrower = drawnWidth();
    EXPECT_LT(narrower, regular - 10.f);

    // At scale 2 the ink of the narrower font roughly doubles, within 2 screen pixels.
    g.Resize(kW, kH, 2.f);
    EXPECT_NEAR(drawnWidth(), 2.f * narrower, 2.f);
}

TEST_F(Resources, UnknownFontFallsBackAndLabelsDrawInTheirBand) {
    IRECT box(0, 0, 100, 40);
    // A font ID that was never loaded still measures a positive width through a fallback font.
    EXPECT_GT(g.MeasureText(IText(14.f, COLOR_BLACK, "No-Such-Font"), "Gain", box), 0.f);
    ASSERT_TRUE(LoadRoboto());
    const IVStyle style =
        IVStyle().WithLabelText(IText(19.f, COLOR_BLACK, "Roboto-Regular", EAlign::Center, EVAlign::Top));
    g.AttachControl(new LabelledControl({20, 20, 120, 80}, style, "Gain"));
    g.DrawAll();
    const IRECT painted = PaintedBox();
    ASSERT_FALSE(painted.Empty());
    // The label's ink stays in the top band, between 20 and 20 + 19 + 1, and is centred about x =
    // 70, the middle of 20 to 120.
    EXPECT_GE(painted.T, 20.f);
    EXPECT_LE(painted.B, 20.f + 19.f + 1.f);
    EXPECT_NEAR(painted.MW(), 70.f, 2.f);
}

} // namespace
