// The drawn editor: its background, a group frame, a meter fed through the plug-in's real meter
// path, the toggle's colour under the pointer, and the transfer curve of the processor's values.

#include "Curves.h"
#include "EditorConstants.h"
#include "EditorFixture.h"
#include "TransferCurve.h"

using namespace editortest;

namespace {

// Colour channels of a drawn pixel may differ from exact blends by Cairo's rounding.
void expectColorNear(const IColor& actual, const IColor& expected, int tolerance = 2) {
    EXPECT_EQ(actual.A, expected.A);
    EXPECT_NEAR(actual.R, expected.R, tolerance);
    EXPECT_NEAR(actual.G, expected.G, tolerance);
    EXPECT_NEAR(actual.B, expected.B, tolerance);
}

// Half of kForegroundColor over the background: a 1 px line centred on a pixel edge covers half
// of each neighbour.
const IColor kHalfLine(255, 128, 82, 0);

} // namespace

class EditorRender : public EditorTest {
  protected:
    // The points the plot draws for curve values: the heights at its 70 samples of u, 0 to 1.
    static std::vector<float> pointsOf(const CurveParameters& curve) {
        std::vector<float> points;
        for (int i = 0; i < 70; ++i) {
            const auto u = static_cast<double>(static_cast<float>(i) / 69.f);
            points.push_back(static_cast<float>((transferCurveHeight(u, curve) + 1.0) / 2.0));
        }
        return points;
    }
    // The darkest red channel inside a rectangle of screen pixels: 0 where something black covers
    // a whole pixel.
    int darkestRed(const IRECT& r) const {
        ui().DrawAll();
        const IRaster raster = ui().GetRaster();
        int darkest = 255;
        for (int y = static_cast<int>(r.T); y < static_cast<int>(r.B); ++y) {
            for (int x = static_cast<int>(r.L); x < static_cast<int>(r.R); ++x) {
                darkest = std::min(darkest, raster.At(x, y).R);
            }
        }
        return darkest;
    }
};

TEST_F(EditorRender, TheBackgroundIsOrangeWhereNoControlDraws) {
    const IRaster raster = (ui().DrawAll(), ui().GetRaster());
    EXPECT_EQ(raster.width, kEditorWidth);
    EXPECT_EQ(raster.height, kEditorHeight);
    // The last G of width and the last ten pixels of height stay background.
    for (const auto& [x, y] :
         {std::pair{1225, 150}, std::pair{1230, 20}, std::pair{600, 300}, std::pair{5, 5}}) {
        EXPECT_EQ(pixel(x, y), kBackgroundColor) << x << "," << y;
    }
}

TEST_F(EditorRender, KnobsDrawTheBundlesKnobImageOverTheirCaptions) {
    // The "Attack" value box: the image's dark ring at the edge, 48.75 % of the box's side from its
    // centre, and the open face behind the caption's text.
    const auto [x, y] = knobCentre(kAttack);
    const float side = ui().GetControlWithTag(kAttack)->GetRECT().W();
    EXPECT_LT(pixel(static_cast<int>(x - 0.4875f * side), static_cast<int>(y)).R, 80);
    EXPECT_LT(pixel(static_cast<int>(x + 0.4875f * side), static_cast<int>(y)).R, 80);
    const IColor face = pixel(static_cast<int>(x), static_cast<int>(y) - 22);
    EXPECT_GT(face.R, 200);
    EXPECT_NE(face, kBackgroundColor); // faintly tinted
}

TEST_F(EditorRender, AGroupFrameIsAOnePixelBlackLineAroundItsCells) {
    // The "Main" frame (432, 9.5, 807, 143.75): its left and right lines are centred on pixel edges.
    expectColorNear(pixel(431, 80), kHalfLine);
    expectColorNear(pixel(432, 80), kHalfLine);
    expectColorNear(pixel(806, 80), kHalfLine);
    expectColorNear(pixel(807, 80), kHalfLine);
    EXPECT_EQ(pixel(429, 80), kBackgroundColor);
    EXPECT_EQ(pixel(434, 80), kBackgroundColor);
    // Its bottom line, raised to 143.75, covers three quarters of row 143 and a quarter of row 144.
    expectColorNear(pixel(600, 143), IColor(255, 64, 41, 0), 6);
    expectColorNear(pixel(600, 144), IColor(255, 191, 123, 0), 6);
    EXPECT_EQ(pixel(600, 146), kBackgroundColor);
}

TEST_F(EditorRender, AMeterRecordOfUnityGainFillsTheMeterUpToTheZeroLine) {
    // A silent block has unity gain; the idle tick delivers its average to both meters.
    renderBlocks(*plug, 1, 256);
    plug->OnIdleTick();
    for (const int tag : {kCtrlTagGainMeterLeft, kCtrlTagGainMeterRight}) {
        auto* meter = dynamic_cast<IVMeterControl<1>*>(ui().GetControlWithTag(tag));
        ASSERT_NE(meter, nullptr);
        EXPECT_FLOAT_EQ(meter->GetTrackValue(0), 27.f / 33.f) << tag;
        EXPECT_TRUE(meter->IsDirty());
    }
    // The left meter (319.25 to 331.75) is filled from the bottom (250.25) to 61.05.
    EXPECT_EQ(pixel(325, 62), kForegroundColor);
    EXPECT_EQ(pixel(325, 249), kForegroundColor);
    EXPECT_EQ(pixel(325, 59), kBackgroundColor);
    EXPECT_EQ(pixel(318, 150), kBackgroundColor);
    EXPECT_EQ(pixel(333, 150), kBackgroundColor);
}

TEST_F(EditorRender, MeterFillFollowsTheGainInDecibelsFromMinus27ToPlus6) {
    auto* meter = dynamic_cast<IVMeterControl<1>*>(ui().GetControlWithTag(kCtrlTagGainMeterLeft));
    ASSERT_NE(meter, nullptr);
    struct Case {
        float gain;
        float fill;
    };
    const Case cases[] = {
        {1.f, 27.f / 33.f}, {1.5f, 0.924904f}, {-1.f, 27.f / 33.f}, {0.5f, 0.635739f},
        {0.0446f, 0.f},     {0.f, 0.f},        {1.995f, 0.999965f}, {2.f, 1.f},
    };
    for (const Case& c : cases) {
        const MeterRecord record{kCtrlTagGainMeterLeft, 1, 0, c.gain};
        plug->SendControlMsgFromDelegate(kCtrlTagGainMeterLeft, 0, sizeof record, &record);
        EXPECT_NEAR(meter->GetTrackValue(0), c.fill, 1e-5) << "gain " << c.gain;
    }
}

TEST_F(EditorRender, TheToggleTextIsHalfTransparentUnderThePointerAndBlackOtherwise) {
    auto* toggle = dynamic_cast<ITextToggleControlMouseOver*>(ui().GetControlWithTag(kSidechain));
    ASSERT_NE(toggle, nullptr);
    const IRECT& bounds = toggle->GetRECT();
    // The middle of the box: clear of the parameter's name below it.
    const IRECT box(bounds.L, bounds.T + 10.f, bounds.R, bounds.B - 10.f);
    EXPECT_EQ(darkestRed(box), 0);

    view->mouseMoved(at(box.MW(), box.MH()));
    EXPECT_TRUE(toggle->GetMouseIsOver());
    EXPECT_TRUE(toggle->IsDirty());
    // (127, 0, 0, 0) over orange: red 255 * 128 / 255.
    EXPECT_NEAR(darkestRed(box), 128, 1);
    EXPECT_EQ(plug->GetParam(kSidechain)->Value(), 0.0);

    view->mouseMoved(at(box.L - 5.f, box.MH()));
    EXPECT_FALSE(toggle->GetMouseIsOver());
    EXPECT_EQ(darkestRed(box), 0);
    EXPECT_TRUE(plug->hostNotices.empty());
}

TEST_F(EditorRender, TheDefaultCurveCrossesTheMinus50DbGridPoint) {
    renderBlocks(*plug, 40, 1024, 0.1); // long enough for every smoother to settle
    const CurveParameters defaults = curveOf(-50.0, 20.0, 1.0, 0.0, 0.0);
    ASSERT_EQ(slotsOf(loadChosenCurveValues(plug->GetProcessor())), slotsOf(defaults));

    ui().OnDisplayTick();
    EXPECT_EQ(plot().GetPoints(), pointsOf(defaults));

    // The grid point of -50 dB in and -50 dB out (vertical line 2, horizontal line 6) is covered
    // by the black curve; the same horizontal line at -30 dB in is only the faint grid.
    const GridRect& square = kPlotSquare;
    const float cell = kEditorGrid.tallSize / 7.f;
    const float lineY = square.top + 6.f * cell;
    EXPECT_LT(pixel(static_cast<int>(square.left + 2.f * cell), static_cast<int>(lineY)).R, 40);
    const IColor grid = pixel(static_cast<int>(square.left + 4.f * cell) + 3, static_cast<int>(lineY));
    EXPECT_GT(grid.R, 150);
    EXPECT_LT(grid.R, 255);
}

TEST_F(EditorRender, ThePlotsGridDividesTheWholeSquareIntoSevenRowsAndColumns) {
    const GridRect& square = kPlotSquare;
    const float cell = kEditorGrid.tallSize / 7.f;
    // The faint lines one cell in from the top and from the left edge; clear just before them.
    const int firstRow = static_cast<int>(square.top + cell);
    const int firstColumn = static_cast<int>(square.left + cell);
    EXPECT_EQ(pixel(150, firstRow - 2), kBackgroundColor);
    EXPECT_LT(pixel(150, firstRow).R, 255);
    EXPECT_EQ(pixel(firstColumn - 2, 165), kBackgroundColor);
    EXPECT_LT(pixel(firstColumn, 165).R, 255);
    // The black frame around the square, on its left edge.
    EXPECT_LT(pixel(static_cast<int>(square.left), 165).R, 100);
}

TEST_F(EditorRender, APlotSamplesItsFunctionAtEvenStepsOfU) {
    std::vector<double> samples;
    auto* recorder = new IVPlotControlGrid(rectOf(kPlotSquare),
                                           {{kForegroundColor,
                                             [&samples](double u) {
                                                 samples.push_back(u);
                                                 return 0.0;
                                             }}},
                                           70, "", kEditorStyle, -1.f, 1.f, false, 7, 7);
    ui().AttachControl(recorder);
    ui().DrawAll();
    ASSERT_EQ(samples.size(), 70u);
    for (size_t i = 0; i < samples.size(); ++i) {
        EXPECT_EQ(samples[i], static_cast<double>(static_cast<float>(i) / 69.f));
        // The input level of sample i: 70 i / 69 - 70 dB.
        EXPECT_NEAR(70.0 * samples[i] - 70.0, 70.0 * static_cast<double>(i) / 69.0 - 70.0, 1e-5);
        EXPECT_EQ(recorder->GetPoints()[i], 0.5f);
    }
}

// Before the processor's first frame its curve values all read 0. The plot draws the curve that the
// parameters settle on instead: point for point the curve after a second of silence.
TEST_F(EditorRender, BeforeTheFirstFrameThePlotDrawsTheCurveTheParametersSettleOn) {
    struct Case {
        const char* name;
        std::vector<std::pair<int, double>> settings;
    };
    const Case cases[] = {
        {"the defaults", {}},
        {"a soft knee with colour",
         {{kThreshold, -30.0}, {kPostThreshold, 4.0}, {kPreThreshold, 1.5}, {kSoftness, 12.0}, {kColor, -3.0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        close();
        plug = std::make_unique<RecordingPlugin>();
        open();
        for (const auto& [param, value] : c.settings) {
            plug->GetParam(param)->Set(value);
            plug->OnParamChange(param);
        }
        ASSERT_EQ(slotsOf(loadChosenCurveValues(plug->GetProcessor())), slotsOf(CurveParameters{}));
        ui().OnDisplayTick();
        const std::vector<float> before = plot().GetPoints();
        EXPECT_EQ(before, pointsOf(settledCurveValues(*plug)));

        // The smoothers ramp up from 0; from the first frame on the plot shows where they are.
        renderBlocks(*plug, 1, 64);
        ui().OnDisplayTick();
        EXPECT_EQ(plot().GetPoints(), pointsOf(loadChosenCurveValues(plug->GetProcessor())));
        EXPECT_NE(plot().GetPoints(), before);

        renderBlocks(*plug, 47, 1024); // a second at 48 kHz
        ui().OnDisplayTick();
        EXPECT_EQ(plot().GetPoints(), before);
    }
}

TEST_F(EditorRender, ThePlotFollowsTheProcessorsCurveValuesAtEveryTick) {
    renderBlocks(*plug, 10, 1024);
    plug->GetParam(kThreshold)->Set(-20.0);
    plug->OnParamChange(kThreshold);

    double previousThreshold = loadChosenCurveValues(plug->GetProcessor()).threshold.left;
    ASSERT_EQ(previousThreshold, -50.0);
    int ticksWhileMoving = 0;
    for (int tick = 0; tick < 40; ++tick) {
        renderBlocks(*plug, 1, 64);
        ui().OnDisplayTick();
        const CurveParameters values = loadChosenCurveValues(plug->GetProcessor());
        ASSERT_EQ(plot().GetPoints(), pointsOf(values)) << "tick " << tick;
        EXPECT_GE(values.threshold.left, previousThreshold);
        ticksWhileMoving += values.threshold.left > previousThreshold ? 1 : 0;
        previousThreshold = values.threshold.left;
    }
    EXPECT_EQ(previousThreshold, -20.0);
    EXPECT_GT(ticksWhileMoving, 3); // the knee moved tick by tick, not in one jump

    // Without audio the curve stays where the processor left it.
    const std::vector<float> settled = plot().GetPoints();
    plug->GetParam(kThreshold)->Set(-40.0);
    plug->OnParamChange(kThreshold);
    ui().OnDisplayTick();
    EXPECT_EQ(plot().GetPoints(), settled);
}

TEST_F(EditorRender, HostAutomationMovesTheKnobAndItsCaptionAtTheNextIdleTick) {
    ASSERT_EQ(plug->DoSetParameter(kThreshold, kAudioUnitScope_Global, 0, -10.f), noErr);
    auto* knob = dynamic_cast<ISVGKnobControl*>(ui().GetControlWithTag(kThreshold));
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->GetValue(), 0.0);
    plug->OnIdleTick();
    EXPECT_EQ(knob->GetValue(), 0.8);
    EXPECT_TRUE(knob->IsDirty());
    ui().OnDisplayTick();
    for (int i = 0; i < ui().NControls(); ++i) {
        if (auto* caption = controlAs<ICaptionControl>(i);
            caption != nullptr && caption->GetParamIdx() == kThreshold) {
            EXPECT_EQ(caption->GetStr(), "-10 dB");
        }
    }
    // The value reaches the processor, and the plot, with the next blocks.
    renderBlocks(*plug, 4, 1024);
    EXPECT_EQ(loadChosenCurveValues(plug->GetProcessor()).threshold.left, -10.0);
}

TEST_F(EditorRender, TheRedrawTimerRedrawsThePlotOnTheMainRunLoop) {
    renderBlocks(*plug, 4, 1024);
    const CurveParameters values = loadChosenCurveValues(plug->GetProcessor());
    const float expectedFirst = static_cast<float>((transferCurveHeight(0.0, values) + 1.0) / 2.0);
    // Nothing has drawn the plot yet; the timer's display ticks do, at the frame rate.
    ASSERT_NE(plot().GetPoints().front(), expectedFirst);
    view->setNeedsDisplay(false);
    for (int pump = 0; pump < 500 && plot().GetPoints().front() != expectedFirst; ++pump) {
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true);
    }
    EXPECT_EQ(plot().GetPoints().front(), expectedFirst);
    EXPECT_TRUE(view->needsDisplay());
}
