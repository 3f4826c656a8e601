/*
 * These tests cover the editor's stock controls, running on the offscreen graphics and recording
 * delegate from TestEditor.h. Each test attaches controls to a 200 by 120 editor and drives them
 * through mouse calls, values from the delegate or meter messages. It then checks the values and
 * gestures the delegate logged, the controls' rectangles and strings, or pixels of the raster
 * after DrawAll. ControlsWithResources points HOME at a per-process folder holding a font and an
 * SVG, so that text and drawings can be tested. CountingOperatorNew.h supplies the allocation
 * counter used by the plot test.
 */
#include "../../support/CountingOperatorNew.h"
#include "IControls.h"
#include "TestEditor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace testeditor;
using iplug::IParam;

// These colours are opaque with alpha first, and each differs from the others in its colour
// channels, so a pixel comparison tells them apart.
constexpr IColor kRed(255, 255, 0, 0);
constexpr IColor kGreen(255, 0, 255, 0);
constexpr IColor kBlue(255, 0, 0, 255);
constexpr IColor kYellow(255, 255, 255, 0);

// A 200 by 120 editor at scale 1, so logical and screen pixels coincide, with the recording
// delegate's three parameters.
class Controls : public ::testing::Test {
  protected:
    // Note the argument order: group comes before tag here but after it in AttachControl. The
    // control is returned with its own type so the test can keep driving it.
    template <typename C> C* Attach(C* control, const char* group = "", int tag = kNoTag) {
        g.AttachControl(control, tag, group);
        return control;
    }
    // Dereferences without a check, so idx must be one of the delegate's parameters.
    IParam& Param(int idx) { return *delegate.GetParam(idx); }
    // The editor drawn afresh, then the pixel at (x, y).
    IColor PixelAfterDrawing(int x, int y) {
        g.DrawAll();
        return g.GetRaster().At(x, y);
    }
    // Reads the raster as it was last drawn; a test that changes a control must call DrawAll or
    // PixelAfterDrawing first.
    IColor Pixel(int x, int y) const { return g.GetRaster().At(x, y); }

    FakeDelegate delegate;
    // Declared after delegate, so it is built after the delegate it is given and destroyed before
    // it.
    OffscreenGraphics g{delegate, 200, 120, 60, 1.f};
};

// The editor with the font and a knob drawing found in its shared-resources folder under a
// home of the test's own: the drawing is a bar from the centre straight up.
class ControlsWithResources : public Controls {
  protected:
    // HOME is saved first so TearDown can restore it. It is set only after the folder is filled,
    // and before the font and the SVG are looked up through it.
    void SetUp() override {
        if (const char* home = std::getenv("HOME")) {
            mSavedHome = home;
        }
        // Each test process has a home of its own: CTest runs the cases in parallel processes.
        mHome = std::filesystem::path(::testing::TempDir()) /
                ("controls-test-home-" + std::to_string(::getpid()));
        const std::filesystem::path folder = mHome / "Library" / "Application Support" / "ControlsTest";
        std::filesystem::create_directories(folder);
        // The test needs this font installed: copy_file throws if the font is missing, which fails
        // the setup.
        std::filesystem::copy_file(kFontFile, folder / "Roboto-Regular.ttf",
                                   std::filesystem::copy_options::overwrite_existing);
        // The ofstream is a temporary that closes at the end of this statement, so the file is
        // complete before LoadSVG reads it. The red rectangle spans x 45 to 55 and y 0 to 50 of
        // the 100 by 100 view box: a 10 px bar from the top edge down to the centre.
        std::ofstream(folder / "bar.svg")
            << R"(<svg xmlns="http://www.w3.org/2000/svg" width="100" height="100" viewBox="0 0 100 100">)"
            << R"(<rect x="45" y="0" width="10" height="50" fill="#ff0000"/></svg>)";
        setenv("HOME", mHome.c_str(), 1);
        g.SetSharedResourcesSubPath("ControlsTest");
        ASSERT_TRUE(g.LoadFont("Roboto-Regular", "Roboto-Regular.ttf"));
        bar = g.LoadSVG("bar.svg");
        ASSERT_TRUE(bar.IsValid());
    }
    // A HOME that was unset or empty is unset again. The error_code form of remove_all keeps a
    // failed cleanup from throwing.
    void TearDown() override {
        if (mSavedHome.empty()) {
            unsetenv("HOME");
        } else {
            setenv("HOME", mSavedHome.c_str(), 1);
        }
        std::error_code ec;
        std::filesystem::remove_all(mHome, ec);
    }

    // The pixels of the rectangle that the text drew fully opaque, and whether all of them have
    // the colour.
    struct Coverage {
        int opaquePixels = 0;
        bool allInColour = true;
    };
    // Only pixels with alpha 255 count, so antialiased edges blended with the transparent
    // background never fail the colour check. The rectangle is truncated to whole pixels and
    // walked as a half-open range.
    Coverage OpaqueCoverage(const IRECT& r, const IColor& colour) const {
        Coverage c;
        for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y) {
            for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x) {
                const IColor p = Pixel(x, y);
                if (p.A == 255) {
                    ++c.opaquePixels;
                    c.allInColour = c.allInColour && p == colour;
                }
            }
        }
        return c;
    }

    static constexpr const char* kFontFile =
        "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";
    ISVG bar;

  private:
    std::filesystem::path mHome;
    std::string mSavedHome;
};

// --- pointer -----------------------------------------------------------------------------------

TEST_F(Controls, OnlyTheEditingControlsTakeThePointer) {
    // The controls are never attached; each unique_ptr owns its control and frees it at the end of
    // the test. Only the toggle, the knob and the resizer are expected to take the pointer.
    const IRECT r(10, 10, 50, 50);
    struct Case {
        const char* name;
        std::unique_ptr<IControl> control;
        bool ignoresMouse;
    };
    Case cases[] = {
        {"panel", std::make_unique<IPanelControl>(r, IPattern(kRed)), true},
        {"text", std::make_unique<ITextControl>(r, "x"), true},
        {"caption", std::make_unique<ICaptionControl>(r, FakeDelegate::kGain), true},
        {"group", std::make_unique<IVGroupControl>("g", "g", 0.f, 0.f, 0.f, 0.f, IVStyle()), true},
        {"label", std::make_unique<IVLabelControl>(r, "x", IVStyle()), true},
        {"toggle", std::make_unique<ITextToggleControl>(r, FakeDelegate::kSwitch, "off", "on"), false},
        {"knob", std::make_unique<ISVGKnobControl>(r, ISVG(), FakeDelegate::kGain), false},
        {"resizer", std::make_unique<ICornerResizerControl>(IRECT(0, 0, 200, 120), 20.f), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.control->GetIgnoreMouse(), c.ignoresMouse) << c.name;
    }
}

// --- ITextControl ------------------------------------------------------------------------------

TEST_F(Controls, TextFillsItsBackgroundAndDrawsNothingElseWhenEmpty) {
    Attach(new ITextControl(IRECT(10, 10, 60, 40), "", IText(), kYellow));
    // These are the top-left corner, the centre and the bottom-right pixel of the rectangle; x =
    // 60 lies just past its right edge and must stay transparent.
    for (const auto& [x, y] : {std::pair{10, 10}, {35, 25}, {59, 39}}) {
        EXPECT_EQ(PixelAfterDrawing(x, y), kYellow) << x << "," << y;
    }
    EXPECT_EQ(Pixel(60, 25), COLOR_TRANSPARENT);
}

TEST_F(ControlsWithResources, TextFittedToItsStringKeepsItsCentre) {
    // A text placed at the top left of its rectangle still keeps the rectangle's centre.
    const IRECT r(20, 20, 180, 80);
    // With Near and Top alignment and fitting on, the rectangle shrinks to the measured text size
    // but keeps its midpoint; the target rectangle follows it, and the unfitted control keeps r.
    const IText style(20.f, COLOR_BLACK, nullptr, EAlign::Near, EVAlign::Top);
    auto* fitted = Attach(new ITextControl(r, "Gain", style, kYellow, true));
    auto* unfitted = Attach(new ITextControl(r, "Gain", style, kYellow, false));
    IRECT measured = r;
    const float width = g.MeasureText(style, "Gain", measured);
    const IRECT& f = fitted->GetRECT();
    EXPECT_FLOAT_EQ(f.W(), width);
    EXPECT_FLOAT_EQ(f.H(), measured.H());
    EXPECT_LT(f.W(), r.W());
    EXPECT_LT(f.H(), r.H());
    EXPECT_FLOAT_EQ(f.MW(), r.MW());
    EXPECT_FLOAT_EQ(f.MH(), r.MH());
    EXPECT_EQ(fitted->GetTargetRECT(), f);
    EXPECT_EQ(unfitted->GetRECT(), r);
}

TEST_F(Controls, SettingTheTextMarksTheControlForRedrawing) {
    auto* text = Attach(new ITextControl(IRECT(10, 10, 60, 40), "a"));
    // Cleaned first, so a dirty flag afterwards can only come from SetStr.
    text->SetClean();
    text->SetStr("b");
    EXPECT_EQ(text->GetStr(), "b");
    EXPECT_TRUE(text->IsDirty());
    text->SetStr(nullptr);
    EXPECT_EQ(text->GetStr(), "");
}

// --- ICaptionControl ---------------------------------------------------------------------------

TEST_F(ControlsWithResources,
       CaptionShowsTheValueTextThenABlankAndTheLabelEmptyWhileADisplayTextStandsForTheValue) {
    struct Case {
        int paramIdx;
        double value;
        bool showParamLabel;
        const char* expected;
    };
    // Only the value 50 of Mix has a display text, so Mix at 40 still shows its number and its
    // label.
    Param(FakeDelegate::kMix).SetDisplayText(50.0, "Half");
    const Case cases[] = {
        {FakeDelegate::kGain, 12.3, true, "12.3 dB"},
        {FakeDelegate::kGain, 12.3, false, "12.3"},
        {FakeDelegate::kMix, 40.0, true, "40 %"},
        {FakeDelegate::kMix, 50.0, true, "Half "}, // the label counts as empty with a display text
        {FakeDelegate::kSwitch, 1.0, true, "On "}, // the blank stands before an empty label too
        {FakeDelegate::kSwitch, 0.0, false, "Off"},
    };
    for (const Case& c : cases) {
        // Each case attaches a new caption; the string is rebuilt when the caption draws, so Draw
        // comes after the parameter is set.
        auto* caption = Attach(new ICaptionControl(IRECT(10, 10, 90, 40), c.paramIdx, IText(),
                                                   COLOR_TRANSPARENT, c.showParamLabel));
        Param(c.paramIdx).Set(c.value);
        caption->Draw(g);
        EXPECT_EQ(caption->GetStr(), c.expected) << c.paramIdx << " at " << c.value;
    }
}

TEST_F(ControlsWithResources, CaptionFollowsAValueFromTheDelegate) {
    auto* caption = Attach(new ICaptionControl(IRECT(10, 10, 90, 40), FakeDelegate::kGain));
    caption->Draw(g);
    EXPECT_EQ(caption->GetStr(), "0.0 dB");
    // The caption takes the new text only when it draws: after SetValueFromDelegate it is dirty,
    // and Draw then reads the parameter, which is set to 25 to match the normalised 0.25.
    caption->SetClean();
    Param(FakeDelegate::kGain).Set(25.0);
    caption->SetValueFromDelegate(0.25);
    EXPECT_TRUE(caption->IsDirty());
    caption->Draw(g);
    EXPECT_EQ(caption->GetStr(), "25.0 dB");
    EXPECT_TRUE(delegate.valuesFromUI.empty());
}

// --- ITextToggleControl ------------------------------------------------------------------------

TEST_F(Controls, TogglePressFlipsTheValueBothWaysAsAGesture) {
    // Each press sends one value between a gesture begin and a gesture end, so two presses leave
    // two entries in each log.
    auto* toggle = Attach(new ITextToggleControl(IRECT(10, 10, 90, 60), FakeDelegate::kSwitch, "Off", "On"));
    EXPECT_EQ(toggle->GetStr(), "Off");

    toggle->OnMouseDown(20, 20, IMouseMod());
    EXPECT_EQ(toggle->GetValue(), 1.0);
    EXPECT_EQ(toggle->GetStr(), "On");
    EXPECT_EQ(Param(FakeDelegate::kSwitch).Value(), 1.0);

    toggle->OnMouseDown(20, 20, IMouseMod());
    EXPECT_EQ(toggle->GetValue(), 0.0);
    EXPECT_EQ(toggle->GetStr(), "Off");
    EXPECT_EQ(Param(FakeDelegate::kSwitch).Value(), 0.0);

    const std::vector<FakeDelegate::ValueFromUI> expectedValues = {{FakeDelegate::kSwitch, 1.0},
                                                                   {FakeDelegate::kSwitch, 0.0}};
    EXPECT_EQ(delegate.valuesFromUI, expectedValues);
    EXPECT_EQ(delegate.beginInforms, (std::vector<int>{FakeDelegate::kSwitch, FakeDelegate::kSwitch}));
    EXPECT_EQ(delegate.endInforms, (std::vector<int>{FakeDelegate::kSwitch, FakeDelegate::kSwitch}));
}

TEST_F(Controls, ToggleTextFollowsValuesFromTheDelegateWithoutSendingThemBack) {
    auto* toggle = Attach(new ITextToggleControl(IRECT(10, 10, 90, 60), FakeDelegate::kSwitch, "Off", "On"));
    const struct {
        double value;
        const char* text;
    } cases[] = {{1.0, "On"}, {0.5, "Off"}, {0.6, "On"}, {0.0, "Off"}, {0.4, "Off"}};
    for (const auto& c : cases) {
        toggle->SetValueFromDelegate(c.value);
        EXPECT_EQ(toggle->GetStr(), c.text) << c.value;
    }
    EXPECT_TRUE(delegate.valuesFromUI.empty());
}

TEST_F(ControlsWithResources, ToggleDrawsTheTextOfItsValueInTheStyleColour) {
    const IRECT r(10, 10, 110, 70);
    // Controls are removed on each pass so the previous colour's toggle does not draw over this
    // one.
    for (const IColor& colour : {kRed, kBlue}) {
        g.RemoveAllControls();
        auto* toggle =
            Attach(new ITextToggleControl(r, FakeDelegate::kSwitch, "Off", "On", IText(40.f, colour)));
        g.DrawAll();
        const Coverage off = OpaqueCoverage(r, colour);
        toggle->SetValueFromDelegate(1.0);
        g.DrawAll();
        const Coverage on = OpaqueCoverage(r, colour);
        EXPECT_GT(off.opaquePixels, 0);
        EXPECT_GT(on.opaquePixels, 0);
        EXPECT_NE(on.opaquePixels, off.opaquePixels); // another text
        EXPECT_TRUE(off.allInColour && on.allInColour);
    }
}

TEST_F(Controls, ToggleWithEmptyTextsDrawsOnlyItsBackground) {
    const IRECT r(10, 10, 90, 60);
    auto* toggle = Attach(new ITextToggleControl(r, FakeDelegate::kSwitch, "", "", IText(40.f), kYellow));
    for (const double value : {0.0, 1.0}) {
        toggle->SetValueFromDelegate(value);
        g.DrawAll();
        // ASSERT stops at the first wrong pixel instead of reporting thousands of them.
        for (int y = 10; y < 60; ++y) {
            for (int x = 10; x < 90; ++x) {
                ASSERT_EQ(Pixel(x, y), kYellow) << x << "," << y << " at " << value;
            }
        }
    }
}

// --- ISVGKnobControl ---------------------------------------------------------------------------

TEST_F(Controls, KnobDragChangesTheValueUpwardsWithinTheRange) {
    struct Case {
        const char* name;
        double start;
        float dY;
        bool shift;
        double expected;
    };
    // Worked numbers: 100 px up moves 0.5, so the full range takes 200 px. With shift the same 100
    // px moves 0.05, taking 0.25 to 0.3. Moving 50 px down subtracts 0.25, taking 0.5 to 0.25. The
    // horizontal 5 px is ignored.
    const Case cases[] = {
        {"up half the full-range distance", 0.25, -100.f, false, 0.75},
        {"down a quarter", 0.5, 50.f, false, 0.25},
        {"shift is ten times finer", 0.25, -100.f, true, 0.3},
        {"clamped at the top", 0.5, -300.f, false, 1.0},
        {"clamped at the bottom", 0.5, 300.f, false, 0.0},
        {"no change at the top edge", 1.0, -10.f, false, 1.0},
        {"a sideways drag changes nothing", 0.5, 0.f, false, 0.5},
    };
    for (const Case& c : cases) {
        auto* knob = Attach(new ISVGKnobControl(IRECT(10, 10, 60, 60), ISVG(), FakeDelegate::kGain));
        knob->SetValue(c.start);
        // Cleared after SetValue so that only what the drag sends is counted.
        delegate.valuesFromUI.clear();
        IMouseMod mod;
        mod.L = true;
        mod.S = c.shift;
        knob->OnMouseDrag(30, 30, 5.f, c.dY, mod);
        EXPECT_DOUBLE_EQ(knob->GetValue(), c.expected) << c.name;
        // A drag that leaves the value where it was sends nothing; any other drag sends the new
        // value exactly once.
        if (c.expected == c.start) {
            EXPECT_TRUE(delegate.valuesFromUI.empty()) << c.name;
        } else {
            ASSERT_EQ(delegate.valuesFromUI.size(), 1u) << c.name;
            EXPECT_EQ(delegate.valuesFromUI[0].paramIdx, FakeDelegate::kGain) << c.name;
            EXPECT_DOUBLE_EQ(delegate.valuesFromUI[0].normalizedValue, c.expected) << c.name;
        }
    }
}

TEST_F(Controls, KnobPressAndReleaseFrameTheDragAsOneGesture) {
    auto* knob = Attach(new ISVGKnobControl(IRECT(10, 10, 60, 60), ISVG(), FakeDelegate::kGain));
    IMouseMod mod;
    mod.L = true;
    knob->OnMouseDown(30, 30, mod);
    EXPECT_EQ(delegate.beginInforms, std::vector<int>{FakeDelegate::kGain});
    EXPECT_TRUE(delegate.valuesFromUI.empty()); // a press alone changes nothing
    // Two drags of 10 px up make 20 of the 200 px, which is 0.1; Gain's 0 to 100 range turns that
    // into 10.
    knob->OnMouseDrag(30, 20, 0.f, -10.f, mod);
    knob->OnMouseDrag(30, 10, 0.f, -10.f, mod);
    // Dragging alone never closes the gesture; only the release does.
    EXPECT_TRUE(delegate.endInforms.empty());
    knob->OnMouseUp(30, 10, IMouseMod());
    EXPECT_EQ(delegate.endInforms, std::vector<int>{FakeDelegate::kGain});
    EXPECT_EQ(delegate.valuesFromUI.size(), 2u);
    EXPECT_DOUBLE_EQ(knob->GetValue(), 0.1);
    EXPECT_DOUBLE_EQ(Param(FakeDelegate::kGain).Value(), 10.0);
}

TEST_F(Controls, KnobWheelStepsTheValueInAGestureOfItsOwn) {
    auto* knob = Attach(new ISVGKnobControl(IRECT(10, 10, 60, 60), ISVG(), FakeDelegate::kGain));
    knob->SetValue(0.5);
    // Each wheel unit is 0.01: 0.5 + 0.01 = 0.51, then three units down give 0.48.
    knob->OnMouseWheel(30, 30, IMouseMod(), 1.f);
    EXPECT_NEAR(knob->GetValue(), 0.51, 1e-6);
    knob->OnMouseWheel(30, 30, IMouseMod(), -3.f);
    EXPECT_NEAR(knob->GetValue(), 0.48, 1e-6);
    knob->SetValue(1.0);
    knob->OnMouseWheel(30, 30, IMouseMod(), 2.f); // at the top: nothing to change
    EXPECT_EQ(knob->GetValue(), 1.0);
    // The clamped wheel at the top sends no value and opens no gesture, so each log holds two
    // entries.
    EXPECT_EQ(delegate.valuesFromUI.size(), 2u);
    EXPECT_EQ(delegate.beginInforms, (std::vector<int>{FakeDelegate::kGain, FakeDelegate::kGain}));
    EXPECT_EQ(delegate.endInforms, (std::vector<int>{FakeDelegate::kGain, FakeDelegate::kGain}));
}

TEST_F(Controls, KnobDoubleClickReturnsTheParameterToItsDefault) {
    // Mix defaults to 100 of 0 to 100.
    auto* knob = Attach(new ISVGKnobControl(IRECT(10, 10, 60, 60), ISVG(), FakeDelegate::kMix));
    knob->SetValue(0.2);
    // The double click begins the gesture and the release ends it; the value goes straight to the
    // default, which is normalised 1.0.
    knob->OnMouseDblClick(30, 30, IMouseMod());
    knob->OnMouseUp(30, 30, IMouseMod());
    EXPECT_EQ(knob->GetValue(), 1.0);
    EXPECT_EQ(delegate.valuesFromUI, (std::vector<FakeDelegate::ValueFromUI>{{FakeDelegate::kMix, 1.0}}));
    EXPECT_EQ(Param(FakeDelegate::kMix).Value(), 100.0);
    EXPECT_EQ(delegate.beginInforms, std::vector<int>{FakeDelegate::kMix});
    EXPECT_EQ(delegate.endInforms, std::vector<int>{FakeDelegate::kMix});
}

TEST_F(ControlsWithResources, KnobTurnsItsDrawingFromMinus135To135DegreesAboutItsCentre) {
    // The bar points up from the centre (90, 60); 30 px out along the diagonals lie the points
    // it reaches at -135 degrees (lower left) and +135 degrees (lower right).
    auto* knob = Attach(new ISVGKnobControl(IRECT(40, 10, 140, 110), bar, FakeDelegate::kGain));
    struct Case {
        double value;
        bool up, lowerLeft, lowerRight;
    };
    // Normalised 0 turns the bar fully anticlockwise to the lower left, 0.5 leaves it pointing up,
    // and 1 turns it to the lower right.
    const Case cases[] = {{0.0, false, true, false}, {0.5, true, false, false}, {1.0, false, false, true}};
    for (const Case& c : cases) {
        knob->SetValueFromDelegate(c.value);
        g.DrawAll();
        EXPECT_EQ(Pixel(90, 30) == kRed, c.up) << c.value;
        EXPECT_EQ(Pixel(69, 81) == kRed, c.lowerLeft) << c.value;
        EXPECT_EQ(Pixel(111, 81) == kRed, c.lowerRight) << c.value;
    }
}

// --- IVGroupControl ----------------------------------------------------------------------------

TEST_F(Controls, GroupFrameEnclosesTheGroupsEarlierControlsWithItsMargins) {
    Attach(new IPanelControl(IRECT(20, 30, 60, 70), IPattern(COLOR_TRANSPARENT)), "g");
    Attach(new IPanelControl(IRECT(70, 40, 100, 90), IPattern(COLOR_TRANSPARENT)), "g");
    Attach(new IPanelControl(IRECT(0, 0, 190, 110), IPattern(COLOR_TRANSPARENT)), "other");
    Attach(new IPanelControl(IRECT(5, 5, 8, 8), IPattern(COLOR_TRANSPARENT))); // no group
    // The margins are left 2, top 3, right 4 and bottom -5 around (20, 30, 100, 90), the union of
    // the two earlier g panels. That gives 18, 27, 104 and 90 - 5 = 85. The other group, the
    // ungrouped panel and the frame itself do not count.
    auto* frame = Attach(new IVGroupControl("G", "g", 2.f, 3.f, 4.f, -5.f, IVStyle()), "g");
    Attach(new IPanelControl(IRECT(150, 100, 160, 110), IPattern(COLOR_TRANSPARENT)), "g"); // too late
    EXPECT_EQ(frame->GetRECT(), IRECT(18, 27, 104, 85));
    EXPECT_EQ(frame->GetTargetRECT(), IRECT(18, 27, 104, 85));
}

TEST_F(Controls, GroupFrameWithoutGroupOrMembersKeepsItsRectangle) {
    Attach(new IPanelControl(IRECT(20, 30, 60, 70), IPattern(COLOR_TRANSPARENT)), "g");
    // A frame with no group name, or one naming a group that has no members yet, stays at the
    // empty rectangle it began with.
    auto* unnamed = Attach(new IVGroupControl("G", "", 2.f, 3.f, 4.f, 5.f, IVStyle()));
    auto* empty = Attach(new IVGroupControl("G", "nobody", 2.f, 3.f, 4.f, 5.f, IVStyle()));
    EXPECT_EQ(unnamed->GetRECT(), IRECT());
    EXPECT_EQ(empty->GetRECT(), IRECT());
}

TEST_F(Controls, GroupFrameDrawsItsLinesAndLeavesTheInsideUnfilled) {
    // The members' edges at half pixels put each 1 px line exactly on one pixel column or row.
    Attach(new IPanelControl(IRECT(20.5f, 30.5f, 150.5f, 100.5f), IPattern(COLOR_TRANSPARENT)), "g");
    // kBG is yellow, so a transparent inside proves the background is not filled.
    const IVStyle style = IVStyle().WithColor(kFR, kBlue).WithColor(kBG, kYellow);
    Attach(new IVGroupControl("", "g", 0.f, 0.f, 0.f, 0.f, style), "g");
    g.DrawAll();
    EXPECT_EQ(Pixel(20, 60), kBlue);  // left
    EXPECT_EQ(Pixel(150, 60), kBlue); // right
    EXPECT_EQ(Pixel(80, 100), kBlue); // bottom
    EXPECT_EQ(Pixel(80, 30), kBlue);  // top: unbroken without a label
    EXPECT_EQ(Pixel(80, 60), COLOR_TRANSPARENT);
    EXPECT_EQ(Pixel(22, 60), COLOR_TRANSPARENT);
}

TEST_F(ControlsWithResources, GroupLabelSitsInATopBandWhoseMiddleLineStopsShortOfIt) {
    // A band of 19 px from y = 30 puts the top line on the pixel row 39.
    Attach(new IPanelControl(IRECT(20.5f, 30.f, 180.5f, 100.5f), IPattern(COLOR_TRANSPARENT)), "g");
    const IText labelText(19.f, kRed);
    const IVStyle style = IVStyle().WithColor(kFR, kBlue).WithLabelText(labelText);
    Attach(new IVGroupControl("Detector", "g", 0.f, 0.f, 0.f, 0.f, style), "g");
    g.DrawAll();
    // This is the label band, 19 px from the top edge. The text is centred on 100.5, the middle of
    // 20.5 and 180.5, so its left edge is that centre minus half its width.
    IRECT measured(20.5f, 30.f, 180.5f, 49.f);
    const float textWidth = g.MeasureText(labelText, "Detector", measured);
    const int textLeft = static_cast<int>(100.5f - 0.5f * textWidth);
    EXPECT_EQ(Pixel(25, 39), kBlue);                       // the top line at its left end
    EXPECT_EQ(Pixel(175, 39), kBlue);                      // and at its right end
    EXPECT_EQ(Pixel(textLeft - 2, 39), COLOR_TRANSPARENT); // the gap before the text
    EXPECT_EQ(Pixel(20, 60), kBlue);                       // the sides start at the top line
    EXPECT_EQ(Pixel(20, 34), COLOR_TRANSPARENT);
    // Some red must land in the band, since the label is drawn with the style's label text, which
    // is red here.
    const Coverage label = OpaqueCoverage(IRECT(20.5f, 30.f, 180.5f, 49.f), kRed);
    EXPECT_GT(label.opaquePixels, 0);
}

// --- IVLabelControl ----------------------------------------------------------------------------

TEST_F(Controls, LabelFillsItsBackgroundAndFramesOnlyWhenTheStyleSaysSo) {
    const IVStyle style = IVStyle().WithColor(kBG, kYellow).WithColor(kFR, kBlue);
    for (const bool drawFrame : {true, false}) {
        g.RemoveAllControls();
        // The rectangle's half-pixel edges put a 1 px frame exactly on columns 20 and 80 and rows
        // 20 and 60.
        Attach(new IVLabelControl(IRECT(20.5f, 20.5f, 80.5f, 60.5f), "", style.WithDrawFrame(drawFrame)));
        g.DrawAll();
        EXPECT_EQ(Pixel(50, 40), kYellow) << drawFrame;
        // Without a frame the edge pixels are half-covered yellow, with no blue in them.
        EXPECT_EQ(Pixel(20, 40).B, drawFrame ? 255 : 0) << drawFrame;
        EXPECT_EQ(Pixel(50, 60).B, drawFrame ? 255 : 0) << drawFrame;
    }
}

TEST_F(ControlsWithResources, LabelDrawsItsTextInTheStylesValueText) {
    const IRECT r(20, 20, 120, 60);
    const IVStyle style = IVStyle().WithDrawFrame(false);
    IVStyle red = style;
    // The label's text is drawn from valueText, so the colour and size are set there and the label
    // text is left at its default.
    red.valueText = red.valueText.WithFGColor(kRed).WithSize(24.f);
    Attach(new IVLabelControl(r, "Gain", red));
    g.DrawAll();
    const Coverage text = OpaqueCoverage(r, kRed);
    EXPECT_GT(text.opaquePixels, 0);
    EXPECT_TRUE(text.allInColour);
}

// --- IVMeterControl ----------------------------------------------------------------------------

ISenderData<1> MeterRecord(float value, int nChans = 1, int chanOffset = 0) {
    // ctrlTag 13 matches the tag the first meter test attaches its meter with; nChans and
    // chanOffset pick which channels the record covers.
    ISenderData<1> data;
    data.ctrlTag = 13;
    data.nChans = nChans;
    data.chanOffset = chanOffset;
    data.vals[0] = value;
    return data;
}

// Sends the whole record's size; the tests of short data call OnMsgFromDelegate directly instead.
void Send(IVMeterControl<1>& meter, const ISenderData<1>& data,
          int msgTag = IVMeterControl<1>::kUpdateMessage) {
    meter.OnMsgFromDelegate(msgTag, static_cast<int>(sizeof(data)), &data);
}

TEST_F(Controls, MeterFillsTheDecibelShareOfTheLevelClampedToTheRange) {
    auto* meter = Attach(
        new IVMeterControl<1>(IRECT(10, 10, 20, 76), "", IVStyle(), EDirection::Vertical, {}, 0, -27.f, 6.f),
        "", 13);
    struct Case {
        const char* name;
        float level;
        float expected;
        float tolerance;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // The range -27 to +6 dB spans 33 dB. A level of 0 dB fills 27/33. A level of 1.5 is 20
    // log10(1.5), about 3.52 dB, which fills (27 + 3.52) / 33, about 0.9249. A level of 2 is about
    // 6.02 dB and clamps to 1.
    const Case cases[] = {
        {"0 dB", 1.f, 27.f / 33.f, 0.f},
        {"+3.52 dB", 1.5f, 0.92490f, 1e-5f},
        {"the bottom of the range", std::pow(10.f, -27.f / 20.f), 0.f, 1e-6f},
        {"silence", 0.f, 0.f, 0.f},
        {"above the top", 2.f, 1.f, 0.f},
        {"far above the top", 10.f, 1.f, 0.f},
        {"a negative level counts by its magnitude", -1.f, 27.f / 33.f, 0.f},
        {"infinity", inf, 1.f, 0.f},
        {"not a number empties the meter", std::numeric_limits<float>::quiet_NaN(), 0.f, 0.f},
    };
    for (const Case& c : cases) {
        // Starting from 0.5 each time means a case cannot pass by keeping the previous value, and
        // SetClean makes any dirtiness come from the new message alone.
        Send(*meter, MeterRecord(0.5f)); // something else first
        meter->SetClean();
        Send(*meter, MeterRecord(c.level));
        if (c.tolerance == 0.f) {
            EXPECT_EQ(meter->GetTrackValue(0), c.expected) << c.name;
        } else {
            EXPECT_NEAR(meter->GetTrackValue(0), c.expected, c.tolerance) << c.name;
        }
        EXPECT_TRUE(meter->IsDirty()) << c.name;
    }
    EXPECT_TRUE(delegate.valuesFromUI.empty()); // marking the meter dirty triggers nothing
}

TEST_F(Controls, MeterIgnoresMessagesItCannotUse) {
    auto* meter = Attach(
        new IVMeterControl<1>(IRECT(10, 10, 20, 76), "", IVStyle(), EDirection::Vertical, {}, 0, -27.f, 6.f));
    const float full = 27.f / 33.f;
    struct Case {
        const char* name;
        int msgTag;
        ISenderData<1> data;
        bool disabled;
    };
    const Case cases[] = {
        {"another message tag", 1, MeterRecord(2.f), false},
        {"while disabled", IVMeterControl<1>::kUpdateMessage, MeterRecord(2.f), true},
        {"a channel beyond the meter's", IVMeterControl<1>::kUpdateMessage, MeterRecord(2.f, 1, 1), false},
        {"a negative channel offset", IVMeterControl<1>::kUpdateMessage, MeterRecord(2.f, 1, -1), false},
        {"no channels", IVMeterControl<1>::kUpdateMessage, MeterRecord(2.f, 0, 0), false},
    };
    // Each case first fills the meter from level 1, then sends level 2; the track must stay at
    // 27/33, which shows the second message was dropped.
    for (const Case& c : cases) {
        // Re-enabled first so the priming message gets through.
        meter->SetDisabled(false);
        Send(*meter, MeterRecord(1.f));
        meter->SetDisabled(c.disabled);
        Send(*meter, c.data, c.msgTag);
        EXPECT_EQ(meter->GetTrackValue(0), full) << c.name;
    }
}

TEST_F(Controls, MeterTakesShortDataAsSilenceOnTheFirstChannel) {
    auto* meter = Attach(
        new IVMeterControl<1>(IRECT(10, 10, 20, 76), "", IVStyle(), EDirection::Vertical, {}, 0, -27.f, 6.f));
    const ISenderData<1> data = MeterRecord(2.f);
    // Each size up to 15 bytes, and then a null pointer with 16 bytes, drops the level to 0
    // instead of keeping the earlier 0 dB.
    for (const int size : {0, 4, 12, 15}) {
        Send(*meter, MeterRecord(1.f));
        meter->OnMsgFromDelegate(IVMeterControl<1>::kUpdateMessage, size, &data);
        EXPECT_EQ(meter->GetTrackValue(0), 0.f) << size << " bytes";
    }
    Send(*meter, MeterRecord(1.f));
    meter->OnMsgFromDelegate(IVMeterControl<1>::kUpdateMessage, 16, nullptr);
    EXPECT_EQ(meter->GetTrackValue(0), 0.f) << "no data";
}

TEST_F(Controls, MeterFillsFromTheBottomOrTheLeftInTheForegroundColour) {
    // 0 dB on -27 to +6 dB fills 27/33 of 66 px = 54 px.
    const IVStyle style = IVStyle().WithColor(kFG, kBlue).WithColor(kBG, kYellow).WithDrawFrame(false);
    auto* vertical = Attach(
        new IVMeterControl<1>(IRECT(10, 10, 20, 76), "", style, EDirection::Vertical, {}, 0, -27.f, 6.f));
    auto* horizontal = Attach(
        new IVMeterControl<1>(IRECT(100, 10, 166, 20), "", style, EDirection::Horizontal, {}, 0, -27.f, 6.f));
    Send(*vertical, MeterRecord(1.f));
    Send(*horizontal, MeterRecord(1.f));
    g.DrawAll();
    // Filling 54 px up from the bottom edge at 76 reaches row 22; the horizontal fill runs from
    // 100 to 154, so column 153 is its last.
    EXPECT_EQ(Pixel(15, 75), kBlue);
    EXPECT_EQ(Pixel(15, 22), kBlue);   // the top row of the fill
    EXPECT_EQ(Pixel(15, 21), kYellow); // just above it
    EXPECT_EQ(Pixel(10, 10), kYellow); // no frame
    EXPECT_EQ(Pixel(100, 15), kBlue);
    EXPECT_EQ(Pixel(153, 15), kBlue);
    EXPECT_EQ(Pixel(154, 15), kYellow);
}

TEST_F(Controls, MeterFramesItselfWhenTheStyleSaysSo) {
    const IVStyle style = IVStyle().WithColor(kFR, kRed).WithColor(kBG, kYellow);
    Attach(new IVMeterControl<1>(IRECT(10.5f, 10.5f, 20.5f, 76.5f), "", style));
    g.DrawAll();
    // Edges on half pixels put the frame lines on column 10 and row 10.
    EXPECT_EQ(Pixel(10, 40), kRed);
    EXPECT_EQ(Pixel(15, 10), kRed);
    EXPECT_EQ(Pixel(15, 40), kYellow);
}

// --- IVPlotControl -----------------------------------------------------------------------------

// Opens the points of the last drawn curve to the test.
class PlotProbe : public IVPlotControl {
  public:
    using IVPlotControl::IVPlotControl;
    // Gives read access to mPoints through a subclass; nothing else changes.
    const std::vector<float>& Points() const { return mPoints; }
};

TEST_F(Controls, PlotPointsAreTheFunctionOverSinglePrecisionStepsNormalisedToTheRange) {
    constexpr int n = 70;
    auto* plot =
        Attach(new PlotProbe(IRECT(10, 10, 110, 110), {{kRed, [](double u) { return 3.0 * u - 1.0; }}}, n, "",
                             IVStyle(), -1.f, 2.f));
    plot->Draw(g);
    ASSERT_EQ(plot->Points().size(), static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        // The step is computed in float and then widened, so exact equality holds; normalising to
        // the range -1 to 2 gives (f + 1) / 3.
        const double u = static_cast<double>(static_cast<float>(i) / static_cast<float>(n - 1));
        const float expected = static_cast<float>((3.0 * u - 1.0 + 1.0) / 3.0);
        ASSERT_EQ(plot->Points()[static_cast<size_t>(i)], expected) << i;
    }
}

TEST_F(Controls, PlotDrawingAllocatesNothing) {
    auto* plot = Attach(new IVPlotControl(IRECT(10, 10, 110, 110), {{kRed, [](double u) { return u; }}}, 70,
                                          "", IVStyle(), 0.f, 1.f));
    plot->Draw(g); // the context's first drawing may set itself up
    const long before = counting_new::allocations.load();
    // Only the second drawing is measured, using the counter from CountingOperatorNew.h.
    plot->Draw(g);
    EXPECT_EQ(counting_new::allocations.load(), before);
}

TEST_F(Controls, PlotKeepsOneRowFreeAboveAndBelowItsCurves) {
    // 120 px high, 10 rows + 2: rows of 10 px. The curves span y = 14.5 (maximum) to 114.5
    // (minimum); the grid lines lie every 10 px from 14.5 down and every 12 px from 21.5 across.
    const IVStyle style = IVStyle().WithColor(kSH, kGreen).WithColor(kFR, COLOR_TRANSPARENT);
    Attach(new IVPlotControl(IRECT(9.5f, 4.5f, 129.5f, 124.5f),
                             {{kRed, [](double) { return 1.0; }}, {kBlue, [](double) { return -1.0; }}}, 20,
                             "", style, -1.f, 1.f));
    g.DrawAll();
    EXPECT_EQ(Pixel(70, 14), kRed);   // the maximum, one row below the top
    EXPECT_EQ(Pixel(70, 114), kBlue); // the minimum, one row above the bottom
    EXPECT_EQ(Pixel(21, 9), kGreen);  // a column line in the free row above
    EXPECT_EQ(Pixel(21, 119), kGreen);
    EXPECT_EQ(Pixel(70, 24), kGreen); // a row line
    // In the free rows only the column lines appear; between them the pixels stay empty.
    EXPECT_EQ(Pixel(70, 9), COLOR_TRANSPARENT);
    EXPECT_EQ(Pixel(70, 119), COLOR_TRANSPARENT);
}

// --- ICornerResizerControl ---------------------------------------------------------------------

TEST_F(Controls, ResizerStartsAsTheCornerSquareShrunkByOneAndRescalesToAFixedScreenSize) {
    auto* resizer = new ICornerResizerControl(IRECT(0, 0, 200, 120), 20.f);
    // Before attaching, the 20 px corner square of the 200 by 120 editor is shrunk by one on each
    // side; attaching makes it the full square. At scale 2 the same 20 screen px are 10 logical
    // px, and at scale 0.5 they are 40.
    EXPECT_EQ(resizer->GetRECT(), IRECT(181, 101, 199, 119));
    g.AttachCornerResizer(resizer, EUIResizerMode::Scale, false);
    EXPECT_EQ(resizer->GetRECT(), IRECT(180, 100, 200, 120));
    g.Resize(200, 120, 2.f);
    EXPECT_EQ(resizer->GetRECT(), IRECT(190, 110, 200, 120));
    EXPECT_EQ(resizer->GetTargetRECT(), IRECT(190, 110, 200, 120));
    g.Resize(200, 120, 0.5f);
    EXPECT_EQ(resizer->GetRECT(), IRECT(160, 80, 200, 120));
}

TEST_F(Controls, ResizerShowsTheDiagonalCursorWhileThePointerIsOverIt) {
    auto* resizer = new ICornerResizerControl(IRECT(0, 0, 200, 120), 20.f);
    g.AttachCornerResizer(resizer, EUIResizerMode::Scale, false);
    g.SetMouseCursor(ECursor::HAND);
    // Entering saves the current cursor, HAND, and shows the diagonal one.
    resizer->OnMouseOver(190, 110, IMouseMod());
    EXPECT_EQ(g.lastCursor, ECursor::SIZENWSE);
    resizer->OnMouseOver(191, 111, IMouseMod()); // moving inside keeps the saved cursor
    resizer->OnMouseOut();
    EXPECT_EQ(g.lastCursor, ECursor::HAND);
    // SetMouseCursor returns the cursor it replaces, which proves HAND was restored in the
    // graphics state as well.
    EXPECT_EQ(g.SetMouseCursor(ECursor::ARROW), ECursor::HAND);
}

TEST_F(Controls, ResizerDoubleClickRestoresTheInitialBoundsAtScaleOne) {
    auto* resizer = new ICornerResizerControl(IRECT(0, 0, 200, 120), 20.f);
    g.AttachCornerResizer(resizer, EUIResizerMode::Scale, false);
    // The double click undoes a resize to 300 by 150 at scale 1.5 and leaves no resize in
    // progress.
    g.Resize(300, 150, 1.5f);
    resizer->OnMouseDblClick(295, 145, IMouseMod());
    EXPECT_EQ(g.Width(), 200);
    EXPECT_EQ(g.Height(), 120);
    EXPECT_EQ(g.GetDrawScale(), 1.f);
    EXPECT_FALSE(g.IsResizing());
}

TEST_F(Controls, ResizerTriangleShowsRestOverAndDragColours) {
    // The three colours are for rest, pointer over and dragging, in that order.
    auto* resizer = new ICornerResizerControl(IRECT(0, 0, 200, 120), 20.f, kRed, kGreen, kBlue);
    g.AttachCornerResizer(resizer, EUIResizerMode::Scale, false);
    // The square is (180, 100, 200, 120); its lower-right half is drawn.
    EXPECT_EQ(PixelAfterDrawing(197, 117), kRed);
    EXPECT_EQ(Pixel(183, 103), COLOR_TRANSPARENT);
    resizer->OnMouseOver(190, 110, IMouseMod());
    EXPECT_EQ(PixelAfterDrawing(197, 117), kGreen);
    IMouseMod press;
    press.L = true;
    // A left press on the resizer starts the resize, and the drag colour follows that state.
    resizer->OnMouseDown(190, 110, press);
    ASSERT_TRUE(g.IsResizing());
    EXPECT_EQ(PixelAfterDrawing(197, 117), kBlue);
    resizer->OnMouseOut(); // dragging outranks the pointer
    EXPECT_EQ(PixelAfterDrawing(197, 117), kBlue);
}

} // namespace
