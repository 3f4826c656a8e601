// The editor under the pointer, through the view as a host's window feeds it: knob drags and the
// toggle reach the host and the processor; the corner handle scales the editor and nothing else.

#include "EditorConstants.h"
#include "EditorFixture.h"

#include <typeinfo>

using namespace editortest;

namespace {

// The centre of the "Threshold" value box and of the "Sidechain" toggle, in logical pixels.
constexpr GridPlace kThresholdKnob = knobCentre(kThreshold);
constexpr GridPlace kToggle = knobCentre(kSidechain);
// Inside the corner handle at scale 1, and the same point at 1.5 and at 2 times the scale, from the
// editor's top-left corner.
constexpr double kCornerX = kEditorWidth - 9.0;
constexpr double kCornerY = kEditorHeight - 7.0;
// The view's size at scale 1.5, in whole screen pixels.
constexpr double kWidthAtOneAndAHalf = static_cast<int>(1.5 * kEditorWidth);
constexpr double kHeightAtOneAndAHalf = static_cast<int>(1.5 * kEditorHeight);

struct ControlShape {
    const char* type;
    IRECT rect;
    int tag;
    int paramIdx;
    std::string group;
    bool fittedToText;
    bool operator==(const ControlShape&) const = default;
};

// The same controls in the same places. Boxes fitted to their text may move by a fraction of a
// pixel, since the text is measured at the draw scale.
void expectSameLayout(const std::vector<ControlShape>& actual, const std::vector<ControlShape>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < actual.size(); ++i) {
        const ControlShape& a = actual[i];
        const ControlShape& e = expected[i];
        EXPECT_STREQ(a.type, e.type) << "control " << i;
        EXPECT_EQ(std::tie(a.tag, a.paramIdx, a.group, a.fittedToText),
                  std::tie(e.tag, e.paramIdx, e.group, e.fittedToText))
            << "control " << i;
        if (a.fittedToText) {
            EXPECT_NEAR(a.rect.MW(), e.rect.MW(), 1e-3) << "control " << i;
            EXPECT_NEAR(a.rect.MH(), e.rect.MH(), 1e-3) << "control " << i;
            EXPECT_NEAR(a.rect.W(), e.rect.W(), 0.5) << "control " << i;
            EXPECT_NEAR(a.rect.H(), e.rect.H(), 0.5) << "control " << i;
        } else {
            EXPECT_EQ(a.rect, e.rect) << "control " << i;
        }
    }
}

} // namespace

class EditorPointer : public EditorTest {
  protected:
    std::vector<ControlShape> shapes() const {
        std::vector<ControlShape> all;
        for (int i = 0; i < ui().NControls(); ++i) {
            const IControl& c = control(i);
            const auto* text = dynamic_cast<const ITextControl*>(&c);
            const bool fitted = text != nullptr && text->GetBGColor() == kBackgroundColor;
            all.push_back({typeid(c).name(), c.GetRECT(), c.GetTag(), c.GetParamIdx(), c.GetGroup(), fitted});
        }
        return all;
    }
    // Presses the corner handle (in screen pixels) and drags it to each position in turn.
    void dragCorner(double fromX, double fromY, std::initializer_list<std::pair<double, double>> to,
                    std::vector<float>* scales = nullptr) {
        view->mouseDown(at(fromX, fromY));
        for (const auto& [x, y] : to) {
            view->mouseDragged(at(x, y));
            if (scales != nullptr) {
                scales->push_back(ui().GetDrawScale());
            }
        }
        const auto& [x, y] = *(to.end() - 1);
        view->mouseUp(at(x, y));
    }
};

TEST_F(EditorPointer, DraggingAKnobSetsItsParameterTellsTheHostAndReachesTheProcessor) {
    view->mouseDown(at(kThresholdKnob.x, kThresholdKnob.y));
    view->mouseDragged(at(kThresholdKnob.x, kThresholdKnob.y - 50.0)); // upwards: a quarter of the range
    view->mouseDragged(at(kThresholdKnob.x, kThresholdKnob.y - 100.0));
    view->mouseUp(at(kThresholdKnob.x, kThresholdKnob.y - 100.0));

    EXPECT_EQ(plug->GetParam(kThreshold)->Value(), -25.0);
    ASSERT_EQ(plug->hostNotices.size(), 2u);
    EXPECT_EQ(plug->hostNotices[0].paramIdx, kThreshold);
    EXPECT_EQ(plug->hostNotices[0].normalizedValue, 0.25);
    EXPECT_EQ(plug->hostNotices[1].normalizedValue, 0.5);
    EXPECT_EQ(plug->gestureBegins, std::vector<int>{kThreshold});
    EXPECT_EQ(plug->gestureEnds, std::vector<int>{kThreshold});
    EXPECT_EQ(plug->paramChanges, (std::vector<int>{kThreshold, kThreshold}));

    // The queued change reaches the processor with the next block.
    renderBlocks(*plug, 1, 64);
    EXPECT_EQ(plug->GetAppliedValue(kThreshold), -25.f);
    ui().DrawAll();
    for (int i = 0; i < ui().NControls(); ++i) {
        if (auto* caption = controlAs<ICaptionControl>(i);
            caption != nullptr && caption->GetParamIdx() == kThreshold) {
            EXPECT_EQ(caption->GetStr(), "-25 dB");
        }
    }
}

TEST_F(EditorPointer, APressOnTheToggleFlipsSidechain) {
    auto* toggle = dynamic_cast<ITextToggleControlMouseOver*>(ui().GetControlWithTag(kSidechain));
    ASSERT_NE(toggle, nullptr);
    for (const double expected : {1.0, 0.0, 1.0}) {
        view->mouseDown(at(kToggle.x, kToggle.y));
        view->mouseUp(at(kToggle.x, kToggle.y));
        EXPECT_EQ(plug->GetParam(kSidechain)->Value(), expected);
        EXPECT_EQ(toggle->GetStr(), expected > 0.5 ? "On" : "Off");
        ASSERT_FALSE(plug->hostNotices.empty());
        EXPECT_EQ(plug->hostNotices.back().paramIdx, kSidechain);
        EXPECT_EQ(plug->hostNotices.back().normalizedValue, expected);
    }
    renderBlocks(*plug, 1, 64);
    EXPECT_EQ(plug->GetAppliedValue(kSidechain), 1.f);
}

TEST_F(EditorPointer, TheCornerHandleShowsTheResizeCursorAndDarkensUnderThePointer) {
    auto handlePixel = [this] {
        ui().DrawAll();
        return ui().GetRaster().At(kEditorWidth - 3, kEditorHeight - 3); // in the handle's lower-right half
    };
    const IColor atRest = handlePixel();
    EXPECT_NEAR(atRest.R, 255 - 10, 1); // (10, 0, 0, 0) over orange
    EXPECT_NEAR(atRest.G, 164 * 245 / 255, 1);

    view->mouseMoved(at(kCornerX, kCornerY));
    EXPECT_EQ(NSCursor::current(), NSCursor::Shape::ResizeNorthWestSouthEast);
    EXPECT_EQ(handlePixel(), kForegroundColor);

    view->mouseMoved(at(kCornerX - 230.0, kCornerY));
    EXPECT_EQ(NSCursor::current(), NSCursor::Shape::Arrow);
    EXPECT_EQ(handlePixel(), atRest);
}

TEST_F(EditorPointer, DraggingTheCornerScalesTheWholeEditorBetweenHalfAndTwice) {
    const std::vector<ControlShape> before = shapes();
    std::vector<float> scales;
    // Ratios of the pointer's screen position to the press, the smaller of the two counting.
    dragCorner(kCornerX, kCornerY,
               {{1.5 * kCornerX, 1.5 * kCornerY},
                {1.5 * kCornerX, 3.0 * kCornerY},
                {2.5 * kCornerX, 3.0 * kCornerY},
                {100.0, 100.0},
                {kCornerX, kCornerY}},
               &scales);
    EXPECT_EQ(scales, (std::vector<float>{1.5f, 1.5f, 2.f, 0.5f, 1.f}));

    dragCorner(kCornerX, kCornerY, {{1.5 * kCornerX, 1.5 * kCornerY}});
    EXPECT_EQ(ui().GetDrawScale(), 1.5f);
    EXPECT_EQ(ui().Width(), kEditorWidth);
    EXPECT_EQ(ui().Height(), kEditorHeight);
    EXPECT_EQ(view->frame().width, kWidthAtOneAndAHalf);
    EXPECT_EQ(view->frame().height, kHeightAtOneAndAHalf);
    EXPECT_EQ(ui().GetRaster().width, kWidthAtOneAndAHalf);
    // The handle stays 20 screen pixels wide.
    const float W = kEditorWidth;
    const float H = kEditorHeight;
    const float side = 20.f / 1.5f;
    EXPECT_EQ(ui().GetCornerResizer()->GetRECT(), IRECT(W - side, H - side, W, H));
    // The layout is not run again: the controls keep their logical places.
    EXPECT_EQ(plug->layoutRuns, 1);
    EXPECT_EQ(shapes(), before);
    EXPECT_TRUE(plug->hostNotices.empty());
}

TEST_F(EditorPointer, ADoubleClickOnTheCornerChangesNothing) {
    dragCorner(kCornerX, kCornerY, {{1.5 * kCornerX, 1.5 * kCornerY}});
    ASSERT_EQ(ui().GetDrawScale(), 1.5f);
    const double x = 1.5 * kEditorWidth - 8.0; // inside the handle, now at 1.5 times the scale
    const double y = 1.5 * kEditorHeight - 8.0;
    view->mouseDown(at(x, y));
    view->mouseUp(at(x, y));
    view->mouseDown(at(x, y, 2));
    view->mouseUp(at(x, y, 2));
    EXPECT_EQ(ui().GetDrawScale(), 1.5f);
    EXPECT_EQ(ui().Width(), kEditorWidth);
    EXPECT_EQ(ui().Height(), kEditorHeight);
    EXPECT_EQ(view->frame().width, kWidthAtOneAndAHalf);
}

TEST_F(EditorPointer, ReopeningAfterAScaleShowsTheSameLayoutAtThatScale) {
    const std::vector<ControlShape> before = shapes();
    dragCorner(kCornerX, kCornerY, {{1.5 * kCornerX, 1.5 * kCornerY}});
    close();
    EXPECT_EQ(plug->GetUI(), nullptr);
    open();
    EXPECT_EQ(plug->layoutRuns, 2);
    EXPECT_EQ(ui().GetDrawScale(), 1.5f);
    EXPECT_EQ(ui().Width(), kEditorWidth);
    EXPECT_EQ(view->frame().width, kWidthAtOneAndAHalf);
    EXPECT_EQ(view->frame().height, kHeightAtOneAndAHalf);
    expectSameLayout(shapes(), before);
    ui().DrawAll();
    // Logical (W − 6, 100), right of the last column: background.
    EXPECT_EQ(ui().GetRaster().At(static_cast<int>(1.5 * (kEditorWidth - 6)), 150), kBackgroundColor);
}
