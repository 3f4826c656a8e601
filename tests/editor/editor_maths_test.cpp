// The editor's maths without a window: the transfer curve's heights, the variant it reads, the
// scales' lines and numbers, the parameter groups, and the constants derived from one another.

#include "Curves.h"
#include "Editor.h"
#include "EditorConstants.h"
#include "GridRects.h"
#include "Layout.h"
#include "Quorvaltimen.h"
#include "ScaleMarks.h"
#include "TransferCurve.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using iplug::igraphics::IRECT;

namespace {

// The output level (dB) that a plot height stands for: -1 is -60 dB, +1 is +10 dB.
double plottedOutputDb(double height) {
    // This reverses the plot's vertical mapping, in which 70 dB spans two height units. For
    // example, height 0 gives (0 - 1) / 2 × 70 + 10 = -25 dB.
    return (height - 1.0) / 2.0 * 70.0 + 10.0;
}

// The u at which the plot samples an input level.
double uForInputDb(double inDb) {
    // Maps -70 dB to u = 0 and 0 dB to u = 1; for example, -35 dB gives 0.5.
    return (inDb + 70.0) / 70.0;
}

// The curve whose captions the layout test expects: threshold -50 dB, post ratio 20, pre ratio 1,
// and no softness or colour.
const CurveParameters kDefaultCurve = curveOf(-50.0, 20.0, 1.0, 0.0, 0.0);
constexpr CurveParameters kUnsetCurve{}; // what a variant holds before its first frame

// One input level traced through a curve, with the output level the plot must show for it.
struct CurveCase {
    const char* name;
    CurveParameters curve;
    double inDb;
    double outDb;
};

} // namespace

TEST(TransferCurve, PlotsTheOutputLevelOfEachInputLevel) {
    const CurveParameters softKnee = curveOf(-30.0, 4.0, 1.0, 12.0, 0.0);
    const CurveParameters expander = curveOf(-20.0, 1.0, 0.5, 0.0, 0.0);
    // Worked values for the default curve: at -30 dB in, 20 dB over the threshold at slope 1/20
    // gives -50 + 1 = -49. The soft-knee curve at 0 dB in gives -30 + 30/4 = -22.5. The expander
    // at -40 dB, 20 dB below its threshold with pre ratio 0.5, falls 40 dB below, to -60.
    const CurveCase cases[] = {
        {"default: unity below the threshold, at the left edge", kDefaultCurve, -70.0, -70.0},
        {"default: the bottom edge", kDefaultCurve, -60.0, -60.0},
        {"default: the knee", kDefaultCurve, -50.0, -50.0},
        {"default: slope 1/20 above the knee", kDefaultCurve, -30.0, -49.0},
        {"default: the right edge", kDefaultCurve, 0.0, -47.5},
        {"soft knee: far above it, slope 1/4", softKnee, 0.0, -22.5},
        {"soft knee: far below it, unity", softKnee, -60.0, -60.0},
        {"soft knee: 1.125 dB under the threshold at the threshold", softKnee, -30.0, -31.125},
        {"expander: twice the distance below the threshold", expander, -40.0, -60.0},
        {"unset values: only 0 dB in lies inside, at the 1.5 ceiling", kUnsetCurve, 0.0,
         20.0 * std::log10(1.5)},
        {"unset values: below 0 dB the output is floored near 1e-5", kUnsetCurve, -40.0, -100.0},
    };
    // Each case converts the level to u, takes the curve's height there, and turns the height back
    // into dB within 1e-6.
    for (const CurveCase& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(plottedOutputDb(transferCurveHeight(uForInputDb(c.inDb), c.curve)), c.outDb, 1e-6);
    }
}

TEST(TransferCurve, OutputsAtOrBelowTheFloorPlotAtMinus110DbFarBelowThePlot) {
    // An input under -100 dB counts as silence, whose output is 0.
    EXPECT_EQ(transferCurveHeight(uForInputDb(-120.0), kDefaultCurve), (-110.0 / 70.0) * 2.0 + 1.0);
    // Unset values floor every output below 0 dB in at about 1e-5: about -110 dB plotted.
    for (const double inDb : {-69.0, -35.0, -1.0}) {
        // Three inputs spread across the plotted range all land on the same floor height.
        EXPECT_NEAR(plottedOutputDb(transferCurveHeight(uForInputDb(inDb), kUnsetCurve)), -110.0 + 10.0,
                    1e-6);
    }
}

TEST(TransferCurve, ReadsTheCurveValuesOfTheChosenVariant) {
    auto processor = std::make_unique<main__Processor>();
    GraphState& graph = processor->state.graph;
    CoreState* cores[3] = {&graph.fullRateVariant, &graph.halfRateVariant.core,
                           &graph.quarterRateVariant.core};
    // Every slot of every variant gets a distinct value; for example, variant 2, value 3 holds
    // 203, so reading the wrong variant or slot is caught.
    for (int variant = 0; variant < 3; ++variant) {
        for (int i = 0; i < kCurveValueCount; ++i) {
            cores[variant]->gainComputer.lastCurveValues[i] = 100.0 * variant + i;
        }
    }
    for (int variant = 0; variant < 3; ++variant) {
        // Only the chosen variant decides which core's values loadChosenCurveValues returns.
        graph.audioOutputSelector.chosenVariant = variant;
        const CurveValueSlots values = slotsOf(loadChosenCurveValues(*processor));
        for (int i = 0; i < kCurveValueCount; ++i) {
            EXPECT_EQ(values[static_cast<size_t>(i)], 100.0 * variant + i)
                << "variant " << variant << " value " << i;
        }
    }
}

TEST(MeterScale, TenLinesEveryThreeDecibelsBelowThePlusSixTop) {
    const IRECT area = rectOf(kMeterArea);
    // Dividing the 33 dB span into 11 steps gives 3 dB per step; the ten lines are the inner
    // boundaries, and neither the top nor the bottom is drawn.
    const std::vector<IRECT> lines = meterTickLines(area, 11, -27.f, 6.f);
    ASSERT_EQ(lines.size(), 10u);
    for (size_t n = 0; n < lines.size(); ++n) {
        const int k = 3 * static_cast<int>(n + 1);
        EXPECT_EQ(lines[n].L, area.L);
        EXPECT_EQ(lines[n].T, area.T);
        EXPECT_EQ(lines[n].R, area.R);
        EXPECT_FLOAT_EQ(lines[n].B, area.T + area.H() * k / 33.0) << "the line " << k << " dB below the top";
    }
}

TEST(MeterScale, NumbersReadThreeToMinus24EachCentredOnItsLine) {
    const IRECT area = rectOf(kMeterArea);
    // Each number's box is one step tall, spans the full width of the area, and is centred on its
    // line.
    const std::vector<ScaleNumber> numbers = meterScaleNumbers(area, 11, -27.f, 6.f);
    const std::vector<IRECT> lines = meterTickLines(area, 11, -27.f, 6.f);
    const char* texts[] = {"3", "0", "-3", "-6", "-9", "-12", "-15", "-18", "-21", "-24"};
    ASSERT_EQ(numbers.size(), 10u);
    for (size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i].text(), texts[i]);
        EXPECT_FLOAT_EQ(numbers[i].bounds.MH(), lines[i].B) << texts[i];
        EXPECT_FLOAT_EQ(numbers[i].bounds.H(), area.H() / 11.f);
        EXPECT_EQ(numbers[i].bounds.L, area.L);
        EXPECT_EQ(numbers[i].bounds.R, area.R);
    }
}

TEST(PlotScale, OutputNumbersZeroToMinus50DownTheFirstColumn) {
    const IRECT square = rectOf(kPlotSquare);
    const float cell = square.H() / 7.f;
    // A 70 dB range over 7 rows gives 10 dB per line, so the six inner lines from the top read 0
    // to -50. Each number's box is one grid cell in the first column.
    const std::vector<ScaleNumber> numbers = plotOutputNumbers(square, -60, 10, 7, 7);
    const char* texts[] = {"0", "-10", "-20", "-30", "-40", "-50"};
    ASSERT_EQ(numbers.size(), 6u);
    for (size_t i = 0; i < numbers.size(); ++i) {
        EXPECT_EQ(numbers[i].text(), texts[i]);
        EXPECT_FLOAT_EQ(numbers[i].bounds.MH(), square.T + cell * static_cast<float>(i + 1))
            << "horizontal line " << i + 1;
        EXPECT_FLOAT_EQ(numbers[i].bounds.MW(), square.L + 0.5f * cell);
        EXPECT_FLOAT_EQ(numbers[i].bounds.W(), cell);
        EXPECT_FLOAT_EQ(numbers[i].bounds.H(), cell);
    }
}

TEST(PlotScale, InputNumbersMinus10ToMinus60FromRightToLeftAlongTheFirstRow) {
    const IRECT square = rectOf(kPlotSquare);
    const float cell = square.H() / 7.f;
    const std::vector<ScaleNumber> numbers = plotInputNumbers(square, -70, 0, 7, 7);
    const char* texts[] = {"-10", "-20", "-30", "-40", "-50", "-60"};
    ASSERT_EQ(numbers.size(), 6u);
    for (size_t i = 0; i < numbers.size(); ++i) {
        const auto line = static_cast<float>(6 - i);
        EXPECT_EQ(numbers[i].text(), texts[i]);
        EXPECT_FLOAT_EQ(numbers[i].bounds.MW(), square.L + cell * line) << "vertical line " << line;
        EXPECT_FLOAT_EQ(numbers[i].bounds.MH(), square.T + 0.5f * cell);
    }
}

TEST(Scales, StepsBelowOneDecibelGiveNoMarks) {
    const IRECT area(0.f, 0.f, 100.f, 100.f);
    // A 5 dB span over 11 steps is about 0.45 dB, and 5 dB over 7 is about 0.71 dB; both fall
    // under one decibel, so no marks are produced.
    EXPECT_TRUE(meterTickLines(area, 11, -2.f, 3.f).empty());
    EXPECT_TRUE(meterScaleNumbers(area, 11, -2.f, 3.f).empty());
    EXPECT_TRUE(plotOutputNumbers(area, 0, 5, 7, 7).empty());
    EXPECT_TRUE(plotInputNumbers(area, -5, 0, 7, 7).empty());
}

TEST(LayoutGroups, DistinctGroupsInOrderOfFirstAppearance) {
    // Groups appear in the order their first parameter appears, each only once; a count of zero
    // gives none.
    EXPECT_EQ(Layout::collectGroups(parameterDescriptors.data(), kParameterCount),
              (std::vector<std::string>{"Main", "Ratios", "Utility", "Detector", "Knee"}));
    EXPECT_TRUE(Layout::collectGroups(parameterDescriptors.data(), 0).empty());

    // These are copies of the first three descriptors with their groups overwritten, which shows
    // that names are compared case-sensitively and that a repeat is dropped.
    std::array<ParameterDescriptor, 3> rows{parameterDescriptors[0], parameterDescriptors[1],
                                            parameterDescriptors[2]};
    rows[0].group = "Main";
    rows[1].group = "main";
    rows[2].group = "Main";
    EXPECT_EQ(Layout::collectGroups(rows.data(), 3), (std::vector<std::string>{"Main", "main"}));
}

TEST(EditorConstants, DerivedConstantsAreBuiltFromTheirSources) {
    using namespace iplug::igraphics;
    // The mouse-over colour and the shadow colour below are black with partial alpha.
    EXPECT_EQ(kMouseOverColor, IColor(127, 0, 0, 0));
    EXPECT_STREQ(kTitleText.mFont, "Roboto-Regular");
    EXPECT_EQ(kTitleText.mSize, 20.f);
    EXPECT_EQ(kTitleText.mVAlign, EVAlign::Bottom);
    EXPECT_EQ(kTitleText.mFGColor, kGroupText.mFGColor);
    EXPECT_EQ(kAxisText.mFGColor, kForegroundColor);
    EXPECT_EQ(kEditorStyle.colorSpec.GetColor(kFG), kForegroundColor);
    EXPECT_EQ(kEditorStyle.colorSpec.GetColor(kFR), kForegroundColor);
    EXPECT_EQ(kEditorStyle.colorSpec.GetColor(kSH), IColor(60, 0, 0, 0));
    EXPECT_EQ(kEditorStyle.labelText.mSize, 19.f);
    EXPECT_EQ(kEditorStyle.valueText.mVAlign, EVAlign::Bottom);
}

// The one place where the grid's numbers are written out: everything else takes them from the grid.
TEST(EditorGrid, TheCellsBlocksSizeAndResizeLimitsFollowFromTheCellWidthAndTheSpacingUnit) {
    // The cell is its 125-pixel width plus an 18.75-pixel label strip, giving 143.75, and the knob
    // is 125 - 2 × 18.75 = 87.5.
    EXPECT_EQ(kEditorGrid.cellWidth, 125.f);
    EXPECT_EQ(kEditorGrid.labelHeight, 18.75f);
    EXPECT_EQ(kEditorGrid.cellHeight, 143.75f);
    EXPECT_EQ(kEditorGrid.knobSize, 87.5f);
    EXPECT_EQ(kEditorGrid.tallSize, 231.25f);
    EXPECT_EQ(kEditorSpacing, kGroupText.mSize);

    // Within a group, columns step by 125. Between groups there is a 19-pixel gap (682 + 125 + 19
    // = 826), and the second row starts one cell height lower, at 9.5 + 143.75.
    const float columns[] = {432.f, 557.f, 682.f, 826.f, 951.f, 1095.f};
    for (int p = 0; p < kParameterCount; ++p) {
        EXPECT_EQ(cellPlace(p).x, columns[p % 6]) << p;
        EXPECT_EQ(cellPlace(p).y, p < 6 ? 9.5f : 153.25f) << p;
    }
    EXPECT_EQ(kMeterPlace.x, 288.f);
    EXPECT_EQ(kMeterPlace.y, 9.5f);
    EXPECT_EQ(kPlotPlace.x, 19.f);
    EXPECT_EQ(kPlotPlace.y, 9.5f);

    EXPECT_EQ(kEditorWidth, 1239);
    EXPECT_EQ(kEditorHeight, 307);
    const iplug::Config config = MakeQuorvaltimenConfig();
    // The minimum size is half the default rounded down (307 / 2 gives 153), and the maximum is
    // double the default.
    EXPECT_EQ(config.plugWidth, 1239);
    EXPECT_EQ(config.plugHeight, 307);
    EXPECT_EQ(config.plugMinWidth, 619);
    EXPECT_EQ(config.plugMinHeight, 153);
    EXPECT_EQ(config.plugMaxWidth, 2478);
    EXPECT_EQ(config.plugMaxHeight, 614);
}
