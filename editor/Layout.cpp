/*
 * Turns the grid metrics into framework controls on one graphics context. Each attach call
 * computes its rectangles from the metrics, offset by mX and mY, which stay zero. A cell's
 * controls carry its parameter's group name, and blocks carry an empty group. The destructor then
 * adds one frame per distinct group. attachPlot hooks controls that are already attached, so the
 * cells of its linked parameters must come before it.
 */
#include "Layout.h"

#include "EditorConstants.h"
#include "EditorControls.h"
#include "Quorvaltimen.h"

#include <algorithm>

using namespace iplug::igraphics;

namespace {

// Translucent black, the same colour the style uses for shadows.
constexpr IColor kTickLineColor(60, 0, 0, 0);

// A null display text becomes an empty string, so the toggle never gets a null caption.
const char* displayTextOrEmpty(const iplug::IParam& param, double value) {
    const char* text = param.GetDisplayText(value);
    return text != nullptr ? text : "";
}

} // namespace

// Derives the metrics from the cell width and delegates to the private constructor.
Layout::Layout(Quorvaltimen* plug, IGraphics* graphics, const ParameterDescriptor* descriptors,
               int descriptorCount, float cellWidth)
    : Layout(plug, graphics, descriptors, descriptorCount, gridMetrics(cellWidth)) {}

// The knob SVG is loaded once and shared by every knob. mToggleText reads mKnobSize, which is
// declared and so initialised before it; for K = 87.5 the toggle text is 56.875 px. mPlot stays
// null until attachPlot.
Layout::Layout(Quorvaltimen* plug, IGraphics* graphics, const ParameterDescriptor* descriptors,
               int descriptorCount, const GridMetrics& grid)
    : mPlug(plug), mGraphics(graphics), mX(0.f), mY(0.f), mKnobSVG(graphics->LoadSVG("knob.svg", "px", 72.f)),
      mGroups(collectGroups(descriptors, descriptorCount)), mCellWidth(grid.cellWidth),
      mLabelHeight(grid.labelHeight), mCellHeight(grid.cellHeight), mKnobSize(grid.knobSize),
      mTallSize(grid.tallSize), mToggleText(static_cast<float>(static_cast<double>(mKnobSize) * 0.65),
                                            kForegroundColor, kEditorFontID, EAlign::Center, EVAlign::Middle),
      mPlot(nullptr) {}

// Each frame takes its group's name as both label and group. Its bottom padding is −G/2, that is
// −9.5 px, and its other paddings are zero.
Layout::~Layout() {
    const float G = kEditorSpacing;
    const IVStyle frameStyle = kEditorStyle.WithLabelText(kGroupText);
    for (const std::string& group : mGroups) {
        mGraphics->AttachControl(
            new IVGroupControl(group.c_str(), group.c_str(), 0.f, 0.f, 0.f, -G / 2.f, frameStyle), kNoTag,
            group.c_str());
    }
}

// Each group is copied into a std::string before comparison, so groups A, B, A give A, B.
std::vector<std::string> Layout::collectGroups(const ParameterDescriptor* descriptors, int descriptorCount) {
    std::vector<std::string> groups;
    for (int i = 0; i < descriptorCount; ++i) {
        const std::string group = descriptors[i].group;
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) {
            groups.push_back(group);
        }
    }
    return groups;
}

IRECT Layout::cellRect(float x, float y) const {
    return IRECT(mX + x, mY + y, mX + x + mCellWidth, mY + y + mCellHeight);
}

// The whole cell minus its bottom label band: 125 px high for CW = 125. The bottom-aligned title
// therefore sits below the knob box, which ends at 106.25.
IRECT Layout::nameRect(float x, float y) const {
    return IRECT(mX + x, mY + y, mX + x + mCellWidth, mY + y + mCellHeight - mLabelHeight);
}

// A square of side K, inset one label band from the left and top. Since LH + K + LH = CW, it is
// centred across the cell.
IRECT Layout::knobRect(float x, float y) const {
    return IRECT(mX + x + mLabelHeight, mY + y + mLabelHeight, mX + x + mLabelHeight + mKnobSize,
                 mY + y + mLabelHeight + mKnobSize);
}

// A square of side 0.9 K around the knob box's centre, 78.75 px for K = 87.5.
IRECT Layout::valueRect(float x, float y) const {
    const IRECT knob = knobRect(x, y);
    const float cx = (knob.L + knob.R) / 2.f;
    const float cy = (knob.T + knob.B) / 2.f;
    const float halfSide = 0.45f * mKnobSize;
    return IRECT(cx - halfSide, cy - halfSide, cx + halfSide, cy + halfSide);
}

// With G = 19 the block starts 9.5 px below y and is 231.25 px high at the editor's metrics.
IRECT Layout::tallBlockRect(float x, float y, float width) const {
    const float G = kEditorSpacing;
    return IRECT(mX + x + mLabelHeight, mY + y + G / 2.f, mX + x + mLabelHeight + width,
                 mY + y + G / 2.f + mTallSize);
}

void Layout::attachCellBase(const iplug::IParam& param, float x, float y) {
    const char* group = param.GetGroup();
    // The transparent panel takes no clicks.
    mGraphics->AttachControl(new IPanelControl(cellRect(x, y), COLOR_TRANSPARENT, false), kNoTag, group);
    mGraphics->AttachControl(
        new ITextControl(nameRect(x, y), param.GetName(), kTitleText, COLOR_TRANSPARENT, false), kNoTag,
        group);
}

void Layout::attachKnob(int paramIdx, float x, float y) {
    const iplug::IParam& param = *mPlug->GetParam(paramIdx);
    const char* group = param.GetGroup();
    attachCellBase(param, x, y);
    // Title text 2 px larger, 22 px, and centred vertically for the value.
    const IText captionText = kTitleText.WithSize(kTitleText.mSize + 2.f).WithVAlign(EVAlign::Middle);
    const IRECT value = valueRect(x, y);
    mGraphics->AttachControl(new ICaptionControl(value, paramIdx, captionText, COLOR_TRANSPARENT, true),
                             kNoTag, group);
    // Caption and knob share the value rect. The knob, attached later, draws over the caption and
    // is the control tagged with the parameter index.
    mGraphics->AttachControl(new ISVGKnobControl(value, mKnobSVG, paramIdx), paramIdx, group);
}

void Layout::attachToggle(int paramIdx, float x, float y) {
    const iplug::IParam& param = *mPlug->GetParam(paramIdx);
    attachCellBase(param, x, y);
    // The toggle fills the knob box, with the display texts for 0 and 1 as its off and on
    // captions.
    mGraphics->AttachControl(new ITextToggleControlMouseOver(knobRect(x, y), paramIdx,
                                                             displayTextOrEmpty(param, 0.0),
                                                             displayTextOrEmpty(param, 1.0), mToggleText,
                                                             COLOR_TRANSPARENT, kMouseOverColor),
                             paramIdx, param.GetGroup());
}

void Layout::attachTitle(const char* label, const IRECT& block) {
    const float G = kEditorSpacing;
    // The block's bottom moves down by 2 LH − G/2, so 37.5 − 9.5 = 28 px at the editor's metrics.
    const IRECT bounds(block.L, block.T, block.R, block.B - G / 2.f + 2.f * mLabelHeight);
    mGraphics->AttachControl(new ITextControl(bounds, label, kTitleText, COLOR_TRANSPARENT, false), kNoTag,
                             "");
}

void Layout::attachNumbers(const std::vector<ScaleNumber>& numbers, const IText& text) {
    for (const ScaleNumber& number : numbers) {
        // The background-coloured fill lets each number box cover the lines drawn beneath it.
        mGraphics->AttachControl(
            new ITextControl(number.bounds, number.text().c_str(), text, kBackgroundColor, true), kNoTag, "");
    }
}

void Layout::attachMeter(const char* label, int divisions, float x, float y, float minDb, float maxDb) {
    const IRECT area = tallBlockRect(x, y, mKnobSize);
    const IVStyle tickStyle = kEditorStyle.WithColor(kFR, kTickLineColor);
    // The tick lines are attached first, so the numbers, frame and meters draw over them.
    for (const IRECT& line : meterTickLines(area, divisions, minDb, maxDb)) {
        mGraphics->AttachControl(new IVLabelControl(line, "", tickStyle), kNoTag, "");
    }
    attachNumbers(meterScaleNumbers(area, divisions, minDb, maxDb), IText().WithVAlign(EVAlign::Middle));
    mGraphics->AttachControl(new IVLabelControl(area, "", kEditorStyle), kNoTag, "");
    attachTitle(label, area);

    const IVStyle meterStyle = kEditorStyle.WithDrawFrame(false);
    const float K = mKnobSize;
    // Each bar is one seventh of K wide: 12.5–25 px and 62.5–75 px into the area for K = 87.5.
    const IRECT left(area.L + K / 7.f, area.T, area.L + 2.f * K / 7.f, area.B);
    const IRECT right(area.L + 5.f * K / 7.f, area.T, area.L + 6.f * K / 7.f, area.B);
    // The tags let the plug-in address each meter when it sends levels.
    mGraphics->AttachControl(
        new IVMeterControl<1>(left, "", meterStyle, EDirection::Vertical, {}, 0, minDb, maxDb),
        kCtrlTagGainMeterLeft, "");
    mGraphics->AttachControl(
        new IVMeterControl<1>(right, "", meterStyle, EDirection::Vertical, {}, 0, minDb, maxDb),
        kCtrlTagGainMeterRight, "");
}

void Layout::attachPlot(float x, float y, const char* label, std::function<double(double)> plotFunc,
                        int numPoints, std::initializer_list<int> linkedParams, int xMin, int xMax, int yMin,
                        int yMax, int cols, int rows) {
    const IRECT square = tallBlockRect(x, y, mTallSize);
    attachTitle(label, square);
    // AttachControl returns the control it was given; it is kept in mPlot for the redraw hooks
    // installed below.
    mPlot = static_cast<IVPlotControlGrid*>(mGraphics->AttachControl(
        new IVPlotControlGrid(square, {{kForegroundColor, std::move(plotFunc)}}, numPoints, "", kEditorStyle,
                              -1.f, 1.f, false, cols, rows),
        kNoTag, ""));
    // The numbers are attached after the plot so they draw over its edges.
    attachNumbers(plotOutputNumbers(square, yMin, yMax, cols, rows), kAxisText);
    attachNumbers(plotInputNumbers(square, xMin, xMax, cols, rows), kAxisText);
    // Only controls already attached for each parameter receive a hook.
    for (const int paramIdx : linkedParams) {
        mGraphics->ForControlWithParam(paramIdx, [this](IControl& control) { installRedrawHook(control); });
    }
}

void Layout::installRedrawHook(IControl& control) const {
    // Before a plot exists, no hook is installed.
    if (mPlot == nullptr) {
        return;
    }
    IVPlotControlGrid* plot = mPlot;
    // The lambda captures the plot pointer rather than this, so the hook keeps working after the
    // Layout is destroyed at the end of the layout function.
    control.SetFrameFunction([plot](IControl*) { plot->SetDirty(true, kNoValIdx); });
}
