// The opened editor's controls, in the order they are attached: their kinds, rectangles, tags,
// groups, parameters and text styles; the background, the corner handle and the plot's hooks.

#include "Editor.h"
#include "EditorConstants.h"
#include "EditorFixture.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <unistd.h>

using namespace editortest;

namespace {

// The meter block's controls before its two meters: ten scale lines, ten numbers, the frame, the title.
constexpr int kMeterControlsBeforeMeters = 10 + 10 + 2;
// The number of group frames, which are attached last; tests count back from NControls() by this
// to find the first frame and to check that the plot's numbers end just before them.
constexpr int kGroupFrames = 5;

// The parameters whose caption and knob carry a frame function that redraws the plot; with two
// controls each, the hook test expects 10 hooked controls.
const std::set<int> kCurveParameters = {kThreshold, kPostThreshold, kPreThreshold, kSoftness, kColor};

// Every editor text checked here uses the same font and is centred horizontally, so only size,
// vertical alignment and colour vary between callers.
void expectText(const IText& text, float size, EVAlign valign, const IColor& color) {
    EXPECT_STREQ(text.mFont, "Roboto-Regular");
    EXPECT_EQ(text.mSize, size);
    EXPECT_EQ(text.mVAlign, valign);
    EXPECT_EQ(text.mAlign, EAlign::Center);
    EXPECT_EQ(text.mFGColor, color);
}

} // namespace

// Adds nothing to EditorTest; it gives these tests their own suite name, and each one starts with
// the editor opened by SetUp.
class EditorLayout : public EditorTest {};

TEST_F(EditorLayout, TheBackgroundPanelCoversTheEditorBeneathEverythingAndTakesNoPointer) {
    EXPECT_EQ(ui().Width(), kEditorWidth);
    EXPECT_EQ(ui().Height(), kEditorHeight);
    // A draw scale of 1 means the editor opens at its designed size; it can be resized only
    // between the scale limits checked next.
    EXPECT_EQ(ui().GetDrawScale(), 1.f);
    EXPECT_EQ(ui().GetMinScale(), kEditorMinScale);
    EXPECT_EQ(ui().GetMaxScale(), kEditorMaxScale);
    EXPECT_EQ(ui().FPS(), 60);
    EXPECT_FALSE(ui().MultiTouchEnabled());
    // dynamic_cast yields null if the background is another kind of control, so the ASSERT stops
    // the test before it is dereferenced.
    auto* background = dynamic_cast<IPanelControl*>(ui().GetBackgroundControl());
    ASSERT_NE(background, nullptr);
    EXPECT_EQ(background->GetRECT(), IRECT(0.f, 0.f, kEditorWidth, kEditorHeight));
    EXPECT_TRUE(background->GetIgnoreMouse());
}

TEST_F(EditorLayout, TheCornerHandleIsPlacedAsTwentyPixelsAtTheBottomRight) {
    // As built, before the context re-places it.
    const float W = kEditorWidth;
    const float H = kEditorHeight;
    // Built alone at 20 pixels, the handle sits one pixel in from the far edges: with W = 1239 its
    // box runs from 1220 to 1238, while the attached one runs from 1219 to 1239.
    const ICornerResizerControlNoDblClick built(IRECT(0.f, 0.f, W, H), 20.f);
    EXPECT_EQ(built.GetRECT(), IRECT(W - 19.f, H - 19.f, W - 1.f, H - 1.f));

    ICornerResizerControl* resizer = ui().GetCornerResizer();
    ASSERT_NE(dynamic_cast<ICornerResizerControlNoDblClick*>(resizer), nullptr);
    EXPECT_EQ(resizer->GetRECT(), IRECT(W - 20.f, H - 20.f, W, H));
    EXPECT_EQ(ui().GetResizerMode(), EUIResizerMode::Scale);
}

TEST_F(EditorLayout, EachParameterHasItsCellInItsGroup) {
    for (int p = 0; p < kParameterCount; ++p) {
        SCOPED_TRACE(parameterDescriptors[static_cast<size_t>(p)].displayName);
        // cellPlace gives the top-left corner of the parameter's cell; every rectangle below is an
        // offset from it.
        const auto [x, y] = cellPlace(p);
        // The cell's controls end with the one tagged with the parameter: the toggle after the panel
        // and the name, the knob after them and the caption.
        int idx = indexOfTag(p) - (p == kSidechain ? 2 : 3);
        // The cells must be the first controls in the list, in parameter order, with no gap: each
        // cell starts right after the previous cell's tagged control.
        EXPECT_EQ(idx, p == 0 ? 0 : indexOfTag(p - 1) + 1) << "first, or right after the cell before";
        const std::string group = parameterDescriptors[static_cast<size_t>(p)].group;

        auto* panel = controlAs<IPanelControl>(idx++);
        ASSERT_NE(panel, nullptr);
        // The panel fills the whole cell, 125 wide and 143.75 tall, and ignores the pointer so
        // that it never takes clicks meant for the value control.
        EXPECT_EQ(panel->GetRECT(), IRECT(x, y, x + 125.f, y + 143.75f));
        EXPECT_TRUE(panel->GetIgnoreMouse());

        auto* name = controlAs<ITextControl>(idx++);
        ASSERT_NE(name, nullptr);
        // The name's box is the cell's top 125-pixel square, with the text bottom-aligned in it;
        // the remaining 18.75 pixels of the cell lie below it.
        EXPECT_EQ(name->GetRECT(), IRECT(x, y, x + 125.f, y + 125.f));
        EXPECT_EQ(name->GetStr(), parameterDescriptors[static_cast<size_t>(p)].displayName);
        expectText(name->GetText(), 20.f, EVAlign::Bottom, COLOR_BLACK);
        EXPECT_TRUE(name->GetIgnoreMouse());
        EXPECT_EQ(name->GetParamIdx(), IControl::kNoParameterIdx);

        // The panel and name share the parameter's group but carry no tag, so GetControlWithTag(p)
        // can only find the value control.
        for (IControl* c : {static_cast<IControl*>(panel), static_cast<IControl*>(name)}) {
            EXPECT_EQ(c->GetGroup(), group);
            EXPECT_EQ(c->GetTag(), kNoTag);
        }

        // The sidechain cell has a toggle instead of a caption and knob. It is inset 18.75 on each
        // side, which gives an 87.5-pixel square, and it shows "Off" at its default. The continue
        // skips the knob checks.
        if (p == kSidechain) {
            auto* toggle = controlAs<ITextToggleControlMouseOver>(idx++);
            ASSERT_NE(toggle, nullptr);
            EXPECT_EQ(toggle->GetRECT(), IRECT(x + 18.75f, y + 18.75f, x + 106.25f, y + 106.25f));
            EXPECT_EQ(toggle->GetParamIdx(), p);
            EXPECT_EQ(toggle->GetTag(), p);
            EXPECT_EQ(toggle->GetGroup(), group);
            EXPECT_FALSE(toggle->GetIgnoreMouse());
            EXPECT_EQ(toggle->GetStr(), "Off");
            expectText(toggle->GetText(), 56.875f, EVAlign::Middle, COLOR_BLACK);
            continue;
        }
        // The caption and knob share a box inset 23.125 on each side: a 78.75-pixel square,
        // smaller than the toggle's.
        const IRECT valueBox(x + 23.125f, y + 23.125f, x + 101.875f, y + 101.875f);
        auto* caption = controlAs<ICaptionControl>(idx++);
        ASSERT_NE(caption, nullptr);
        EXPECT_EQ(caption->GetRECT(), valueBox);
        EXPECT_EQ(caption->GetParamIdx(), p);
        // Only the knob is tagged, which is why indexOfTag(p) lands on the knob and the cell's
        // start is three controls earlier.
        EXPECT_EQ(caption->GetTag(), kNoTag);
        EXPECT_EQ(caption->GetGroup(), group);
        expectText(caption->GetText(), 22.f, EVAlign::Middle, COLOR_BLACK);

        auto* knob = controlAs<ISVGKnobControl>(idx++);
        ASSERT_NE(knob, nullptr);
        EXPECT_EQ(knob->GetRECT(), valueBox);
        EXPECT_EQ(knob->GetParamIdx(), p);
        EXPECT_EQ(knob->GetTag(), p);
        EXPECT_EQ(knob->GetGroup(), group);
        // The knob, attached after the caption, takes the pointer in the value box.
        EXPECT_EQ(ui().GetMouseControl(valueBox.MW(), valueBox.MH()), knob);
    }
    // The first cell's example from the grid.
    EXPECT_EQ(ui().GetControlWithTag(kAttack)->GetRECT(), IRECT(455.125f, 32.625f, 533.875f, 111.375f));
}

TEST_F(EditorLayout, TheMeterBlockHasItsScaleFrameTitleAndTwoTaggedMeters) {
    const IRECT area = rectOf(kMeterArea);
    // The left meter's tag locates the block; counting back the ten lines, ten numbers, frame and
    // title gives its first control.
    const int firstMeterControl = indexOfTag(kCtrlTagGainMeterLeft) - kMeterControlsBeforeMeters;
    EXPECT_EQ(firstMeterControl, indexOfTag(kParameterCount - 1) + 1) << "right after the last cell";
    int idx = firstMeterControl;
    std::vector<float> lineY;
    // k runs 3, 6, …, 30, giving ten lines. Each line's bottom edge lies k/33 of the height below
    // the top, because the scale spans 33 dB from -27 to +6. For example, k = 3 is the +3 dB line,
    // one eleventh of the way down.
    for (int k = 3; k <= 30; k += 3) {
        auto* tick = controlAs<IVLabelControl>(idx++);
        ASSERT_NE(tick, nullptr) << "tick " << k;
        EXPECT_EQ(tick->GetRECT().L, area.L);
        EXPECT_EQ(tick->GetRECT().T, area.T);
        EXPECT_EQ(tick->GetRECT().R, area.R);
        EXPECT_FLOAT_EQ(tick->GetRECT().B, area.T + area.H() * k / 33.0);
        EXPECT_EQ(tick->GetStyle().colorSpec.GetColor(kFR), IColor(60, 0, 0, 0));
        EXPECT_TRUE(tick->GetStyle().drawFrame);
        EXPECT_TRUE(tick->GetLabelStr().empty());
        lineY.push_back(tick->GetRECT().B);
    }
    // The numbers follow the lines from the top: the first line, 3 dB below +6, reads "3", and the
    // tenth reads "-24".
    const char* numbers[] = {"3", "0", "-3", "-6", "-9", "-12", "-15", "-18", "-21", "-24"};
    for (int i = 0; i < 10; ++i) {
        auto* number = controlAs<ITextControl>(idx++);
        ASSERT_NE(number, nullptr) << numbers[i];
        EXPECT_EQ(number->GetStr(), numbers[i]);
        EXPECT_EQ(number->GetBGColor(), kBackgroundColor);
        expectText(number->GetText(), 14.f, EVAlign::Middle, COLOR_BLACK);
        // Fitted to the text, centred on its line and on the area.
        const IRECT& r = number->GetRECT();
        // The box is centred on its line and on the area within 1e-3. It must also be narrower
        // than half the area and shorter than one eleventh of it, unlike the full-width boxes that
        // meterScaleNumbers returns in the maths tests.
        EXPECT_NEAR(r.MH(), lineY[static_cast<size_t>(i)], 1e-3) << numbers[i];
        EXPECT_NEAR(r.MW(), area.MW(), 1e-3) << numbers[i];
        EXPECT_GT(r.W(), 0.f);
        EXPECT_LT(r.W(), 0.5f * area.W());
        EXPECT_LT(r.H(), area.H() / 11.f);
    }
    // The frame covers the whole meter area and is attached after the lines and numbers.
    auto* frame = controlAs<IVLabelControl>(idx++);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetRECT(), area);
    EXPECT_EQ(frame->GetStyle().colorSpec.GetColor(kFR), kForegroundColor);

    auto* title = controlAs<ITextControl>(idx++);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetStr(), "Gain");
    // The title's box reaches down to 278.25, below the meters' bottom at 250.25; with bottom
    // alignment, "Gain" is drawn under them.
    EXPECT_EQ(title->GetRECT(), IRECT(306.75f, 19.f, 394.25f, 278.25f));
    expectText(title->GetText(), 20.f, EVAlign::Bottom, COLOR_BLACK);

    // Each meter is 12.5 pixels wide, and the two are 50 pixels apart. Their -27 to +6 dB range
    // matches the scale's 33 dB, and their track reads 0 because no audio has been processed yet.
    const IRECT meterRects[2] = {IRECT(319.25f, 19.f, 331.75f, 250.25f),
                                 IRECT(369.25f, 19.f, 381.75f, 250.25f)};
    for (int m = 0; m < 2; ++m) {
        auto* meter = controlAs<IVMeterControl<1>>(idx++);
        ASSERT_NE(meter, nullptr);
        EXPECT_EQ(meter->GetRECT(), meterRects[m]);
        EXPECT_EQ(meter->GetTag(), m == 0 ? kCtrlTagGainMeterLeft : kCtrlTagGainMeterRight);
        EXPECT_EQ(meter->GetLowRangeDB(), -27.f);
        EXPECT_EQ(meter->GetHighRangeDB(), 6.f);
        EXPECT_FALSE(meter->GetStyle().drawFrame);
        EXPECT_EQ(meter->GetTrackValue(0), 0.f);
    }
    // The meters must be followed directly by the plot's title, which sits one place before the
    // plot itself.
    EXPECT_EQ(idx, indexOf(&plot()) - 1) << "the plot's title right after the meters";
    // None of the meter block's controls belongs to a parameter group.
    for (int i = firstMeterControl; i < idx; ++i) {
        EXPECT_EQ(control(i).GetGroup(), "") << i;
    }
}

TEST_F(EditorLayout, ThePlotHasItsSquareTitleAndNumbersOnTheGridLines) {
    const IRECT square = rectOf(kPlotSquare);
    // The plot's grid has 7 rows and 7 columns, so one cell is a seventh of the square's side.
    const float cell = square.H() / 7.f;
    // This assumes the title is attached directly before the plot.
    const int firstPlotControl = indexOf(&plot()) - 1; // the title
    int idx = firstPlotControl;

    auto* title = controlAs<ITextControl>(idx++);
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(title->GetStr(), "Transfer Function");
    EXPECT_EQ(title->GetRECT(), IRECT(37.75f, 19.f, 269.f, 278.25f));
    expectText(title->GetText(), 20.f, EVAlign::Bottom, COLOR_BLACK);

    auto* plotControl = controlAs<IVPlotControlGrid>(idx++);
    ASSERT_NE(plotControl, nullptr);
    EXPECT_EQ(plotControl->GetRECT(), square);
    EXPECT_EQ(plotControl->GetCols(), 7);
    EXPECT_EQ(plotControl->GetRows(), 7);
    EXPECT_EQ(plotControl->GetPoints().size(), 70u);
    EXPECT_TRUE(plotControl->GetLabelStr().empty());
    EXPECT_EQ(plotControl->GetTag(), kNoTag);

    // Vertically the plot spans -60 to +10 dB, 10 dB per row, so the first horizontal line from
    // the top is 0 dB and the sixth is -50. Each number is centred in the first column.
    const char* outputs[] = {"0", "-10", "-20", "-30", "-40", "-50"};
    for (int i = 0; i < 6; ++i) {
        auto* number = controlAs<ITextControl>(idx++);
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->GetStr(), outputs[i]);
        EXPECT_EQ(number->GetBGColor(), kBackgroundColor);
        expectText(number->GetText(), 14.f, EVAlign::Middle, kForegroundColor);
        EXPECT_NEAR(number->GetRECT().MH(), square.T + cell * static_cast<float>(i + 1), 1e-3) << outputs[i];
        EXPECT_NEAR(number->GetRECT().MW(), square.L + 0.5f * cell, 1e-3) << outputs[i];
        EXPECT_LT(number->GetRECT().W(), cell);
    }
    const char* inputs[] = {"-10", "-20", "-30", "-40", "-50", "-60"};
    for (int i = 0; i < 6; ++i) {
        auto* number = controlAs<ITextControl>(idx++);
        ASSERT_NE(number, nullptr);
        EXPECT_EQ(number->GetStr(), inputs[i]);
        EXPECT_NEAR(number->GetRECT().MW(), square.L + cell * static_cast<float>(6 - i), 1e-3) << inputs[i];
        EXPECT_NEAR(number->GetRECT().MH(), square.T + 0.5f * cell, 1e-3) << inputs[i];
    }
    // The plot's title, plot and twelve numbers must be followed directly by the group frames,
    // which close the list.
    EXPECT_EQ(idx, ui().NControls() - kGroupFrames) << "the group frames right after the plot's numbers";
    for (int i = firstPlotControl; i < idx; ++i) {
        EXPECT_EQ(control(i).GetGroup(), "") << i;
    }
}

TEST_F(EditorLayout, FiveGroupFramesEncloseTheirCellsWithTheBottomRaised) {
    struct Frame {
        const char* group;
        IRECT rect;
    };
    // Main spans three 125-pixel columns (432 + 375 = 807), and Ratios spans two. Utility covers
    // both rows. Each frame's bottom is 9.5 above its cells' bottom, for example 153.25 - 9.5 =
    // 143.75, which matches the padding checked below.
    const Frame frames[] = {
        {"Main", IRECT(432.f, 9.5f, 807.f, 143.75f)},     {"Ratios", IRECT(826.f, 9.5f, 1076.f, 143.75f)},
        {"Utility", IRECT(1095.f, 9.5f, 1220.f, 287.5f)}, {"Detector", IRECT(432.f, 153.25f, 807.f, 287.5f)},
        {"Knee", IRECT(826.f, 153.25f, 1076.f, 287.5f)},
    };
    // The frames come last, over everything else.
    const int firstFrame = ui().NControls() - kGroupFrames;
    for (int f = 0; f < kGroupFrames; ++f) {
        auto* frame = controlAs<IVGroupControl>(firstFrame + f);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->GetRECT(), frames[f].rect) << frames[f].group;
        EXPECT_EQ(frame->GetLabelStr(), frames[f].group);
        EXPECT_EQ(frame->GetGroup(), frames[f].group);
        EXPECT_EQ(frame->GetPadB(), -9.5f);
        EXPECT_EQ(frame->GetStyle().labelText.mSize, 19.f);
        EXPECT_EQ(frame->GetStyle().labelText.mVAlign, EVAlign::Middle);
        EXPECT_EQ(frame->GetStyle().colorSpec.GetColor(kFR), kForegroundColor);
        // The frames lie over the cells but ignore the pointer, so clicks still reach the knobs
        // beneath them.
        EXPECT_TRUE(frame->GetIgnoreMouse());
    }
}

TEST_F(EditorLayout, TheCaptionsAndKnobsOfTheCurveParametersRedrawThePlotAtEveryTick) {
    IVPlotControlGrid& plotControl = plot();
    int hooked = 0;
    for (int i = 0; i < ui().NControls(); ++i) {
        IControl& c = control(i);
        // A control should carry a frame function exactly when it is a caption or knob bound to
        // one of the five curve parameters.
        const bool curveControl = (dynamic_cast<ICaptionControl*>(&c) != nullptr ||
                                   dynamic_cast<ISVGKnobControl*>(&c) != nullptr) &&
                                  kCurveParameters.count(c.GetParamIdx()) == 1;
        EXPECT_EQ(static_cast<bool>(c.GetFrameFunction()), curveControl) << "control " << i;
        if (c.GetFrameFunction()) {
            ++hooked;
            // The plot is marked clean before the call, so finding it dirty afterwards shows that
            // the hook itself marked it.
            plotControl.SetClean();
            c.GetFrameFunction()(&c);
            EXPECT_TRUE(plotControl.IsDirty()) << "control " << i;
        }
    }
    EXPECT_EQ(hooked, 10);
}

TEST_F(EditorLayout, CaptionsShowTheParameterTextsWithTheirUnits) {
    // The editor is drawn first so that the captions read here are the ones on screen.
    ui().DrawAll();
    struct Caption {
        int param;
        const char* text;
    };
    const Caption captions[] = {{kAttack, "0.5 ms "},      {kRelease, "30 ms "},    {kThreshold, "-50 dB"},
                                {kPostThreshold, "20.0 "}, {kPreThreshold, "1.0 "}, {kMakeup, "0 dB"},
                                {kHighPass, "1 Hz "},      {kStereoLink, "0 %"},    {kSoftness, "0 dB"},
                                {kColor, "0 dB"},          {kMix, "Wet "}};
    // Each caption is compared with the entry for its parameter, including the trailing space that
    // several texts carry; captions whose parameter is not listed go unchecked.
    for (int i = 0; i < ui().NControls(); ++i) {
        if (auto* caption = controlAs<ICaptionControl>(i)) {
            for (const Caption& expected : captions) {
                if (caption->GetParamIdx() == expected.param) {
                    EXPECT_EQ(caption->GetStr(), expected.text);
                }
            }
        }
    }
}

TEST_F(EditorLayout, ControlsShowTheParametersValuesWhenTheEditorOpens) {
    // The values change while no editor exists, so the reopened controls can only get them by
    // reading the parameters when they are built.
    close();
    plug->GetParam(kSidechain)->Set(1.0);
    plug->GetParam(kThreshold)->Set(-25.0);
    open();
    for (int i = 0; i < ui().NControls(); ++i) {
        IControl& c = control(i);
        if (const iplug::IParam* param = c.GetParam()) {
            EXPECT_EQ(c.GetValue(), param->GetNormalized()) << "control " << i;
        }
    }
    // The toggle's text follows its value as well: the sidechain parameter set to 1 shows "On".
    EXPECT_EQ(dynamic_cast<ITextToggleControlMouseOver*>(ui().GetControlWithTag(kSidechain))->GetStr(), "On");
}

TEST_F(EditorLayout, ResourcesComeFromTheBundleThenTheSharedQuorvaltimenFolder) {
    namespace fs = std::filesystem;
    // Both sides are canonicalised, so symbolic links or relative parts in the bundle path do not
    // break the comparison.
    const fs::path resources = fs::weakly_canonical(fs::path(QV_BUNDLE_PATH) / "Contents" / "Resources");
    for (const char* name : {"knob.svg", "Roboto-Regular.ttf"}) {
        EXPECT_EQ(fs::weakly_canonical(ui().LocateResource(name)), resources / name) << name;
    }

    // What the bundle lacks is looked for under Application Support/Quorvaltimen in the home folder.
    const fs::path home =
        fs::temp_directory_path() / ("quorvaltimen-editor-home-" + std::to_string(::getpid()));
    // The shared folder lies under a temporary home folder named with the process id, so runs in
    // separate processes use separate folders.
    const fs::path shared = home / "Library" / "Application Support" / "Quorvaltimen";
    fs::create_directories(shared);
    std::ofstream(shared / "extra.svg") << "<svg/>";
    // HOME is saved before the change and put back at the end; an unset HOME comes back as an
    // empty string.
    const char* savedHome = std::getenv("HOME");
    const std::string previousHome = savedHome != nullptr ? savedHome : "";
    setenv("HOME", home.c_str(), 1);
    // The bundle has no extra.svg, so it is found in the shared folder, while knob.svg is still
    // taken from the bundle first.
    EXPECT_EQ(ui().LocateResource("extra.svg"), (shared / "extra.svg").string());
    EXPECT_EQ(fs::weakly_canonical(ui().LocateResource("knob.svg")), resources / "knob.svg");
    setenv("HOME", previousHome.c_str(), 1);
    fs::remove_all(home);
}
