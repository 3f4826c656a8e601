// Every text of the cells stands whole where it is drawn, measured from what the bundle's font and
// knob image draw at each scale: every value text a knob's parameter can show lies inside the
// knob's ring with room to spare, wherever the ring's pointer stands, and every parameter name
// lies inside its cell. A later font or knob drawing that brings a collision back fails here.

#include "Editor.h"
#include "EditorConstants.h"
#include "EditorFixture.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using namespace editortest;

namespace {

// Clear room between a value text and the ring, and between a name and its cell's edges, in
// logical pixels.
constexpr float kRingMargin = 1.5f;
constexpr float kCellMargin = 2.f;
// A knob pixel at least this opaque hides the text beneath it; the faint tint of the face does not.
constexpr int kOpaqueKnobAlpha = 64;

// The pixels of an area of the raster, in screen pixels, that something painted.
struct Mask {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    std::vector<bool> painted;
    bool at(int x, int y) const {
        return x >= left && y >= top && x < left + width && y < top + height &&
               painted[static_cast<size_t>((y - top) * width + (x - left))];
    }
    bool any() const { return std::find(painted.begin(), painted.end(), true) != painted.end(); }
};

// Draws controls of the editor on their own, each into the cleared raster of a context of the
// editor's size at one scale, and reads back the pixels they painted.
class Probe {
  public:
    Probe(Quorvaltimen& plug, float scale)
        : mScale(scale), mGraphics(MakeEditorGraphics(plug, kEditorWidth, kEditorHeight, kEditorFPS, scale)) {
        mGraphics->LoadFont(kEditorFontID, "Roboto-Regular.ttf");
    }

    float scale() const { return mScale; }
    void clear() { mGraphics->DrawAll(); } // it has no controls: every pixel becomes transparent
    void draw(IControl& control) { control.Draw(*mGraphics); }

    // Adds the pixels of the area (logical pixels) at least minAlpha opaque to the mask.
    void addPainted(const IRECT& area, int minAlpha, Mask& mask) const {
        if (mask.painted.empty()) {
            mask.left = static_cast<int>(std::floor(area.L * mScale));
            mask.top = static_cast<int>(std::floor(area.T * mScale));
            mask.width = static_cast<int>(std::ceil(area.R * mScale)) - mask.left;
            mask.height = static_cast<int>(std::ceil(area.B * mScale)) - mask.top;
            mask.painted.assign(static_cast<size_t>(mask.width * mask.height), false);
        }
        const IRaster raster = mGraphics->GetRaster();
        for (int y = 0; y < mask.height; ++y) {
            for (int x = 0; x < mask.width; ++x) {
                if (raster.At(mask.left + x, mask.top + y).A >= minAlpha) {
                    mask.painted[static_cast<size_t>(y * mask.width + x)] = true;
                }
            }
        }
    }

  private:
    float mScale;
    std::unique_ptr<IGraphicsMac> mGraphics;
};

// The least distance in logical pixels between the centres of a pixel of one mask and a pixel of
// the other, looked for up to `within`; `within` when none is nearer.
float nearestApproach(const Mask& a, const Mask& b, float scale, float within) {
    const int reach = static_cast<int>(std::ceil(within * scale));
    float nearest = within;
    for (int y = a.top; y < a.top + a.height; ++y) {
        for (int x = a.left; x < a.left + a.width; ++x) {
            if (!a.at(x, y)) {
                continue;
            }
            for (int dy = -reach; dy <= reach; ++dy) {
                for (int dx = -reach; dx <= reach; ++dx) {
                    if (b.at(x + dx, y + dy)) {
                        nearest = std::min(
                            nearest, std::hypot(static_cast<float>(dx), static_cast<float>(dy)) / scale);
                    }
                }
            }
        }
    }
    return nearest;
}

// Every value of the parameter's range, step by step.
template <typename F> void sweep(iplug::IParam& param, F&& f) {
    const auto steps = static_cast<int>(std::lround((param.GetMax() - param.GetMin()) / param.GetStep()));
    for (int k = 0; k <= steps; ++k) {
        param.Set(param.GetMin() + k * param.GetStep());
        f();
    }
}

struct Cell {
    ITextControl* name = nullptr;
    ICaptionControl* caption = nullptr;
    ISVGKnobControl* knob = nullptr;
};

} // namespace

class EditorTextFit : public EditorTest, public testing::WithParamInterface<float> {
  protected:
    Cell cellOf(int paramIdx) const {
        Cell cell;
        const IRECT cellRect = ui().GetControlWithTag(paramIdx)->GetRECT();
        for (int i = 0; i < ui().NControls(); ++i) {
            IControl& c = control(i);
            if (auto* caption = dynamic_cast<ICaptionControl*>(&c); caption && c.GetParamIdx() == paramIdx) {
                cell.caption = caption;
            } else if (auto* knob = dynamic_cast<ISVGKnobControl*>(&c); knob && c.GetParamIdx() == paramIdx) {
                cell.knob = knob;
            } else if (auto* text = dynamic_cast<ITextControl*>(&c);
                       text && text->GetStr() == plug->GetParam(paramIdx)->GetName() &&
                       c.GetRECT().Contains(cellRect.MW(), cellRect.MH())) {
                cell.name = text;
            }
        }
        return cell;
    }
};

TEST_P(EditorTextFit, EveryValueTextLiesInsideTheKnobsRingAtEveryPointerAngle) {
    Probe probe(*plug, GetParam());
    for (int paramIdx = 0; paramIdx < kParameterCount; ++paramIdx) {
        const Cell cell = cellOf(paramIdx);
        if (cell.knob == nullptr) {
            continue; // the toggle
        }
        SCOPED_TRACE(plug->GetParam(paramIdx)->GetName());
        ASSERT_NE(cell.caption, nullptr);
        const IRECT area = cell.knob->GetRECT().GetPadded(2.f);

        // Where the knob hides what lies beneath it, over the pointer's whole sweep.
        Mask knob;
        for (int k = 0; k <= 64; ++k) {
            cell.knob->SetValue(k / 64.0);
            probe.clear();
            probe.draw(*cell.knob);
            probe.addPainted(area, kOpaqueKnobAlpha, knob);
        }

        // Every text the caption shows over the parameter's range, painted over one another.
        std::string widest;
        float widestWidth = 0.f;
        probe.clear();
        sweep(*plug->GetParam(paramIdx), [&] {
            probe.draw(*cell.caption);
            IRECT measured = area;
            const float width =
                ui().MeasureText(cell.caption->GetText(), cell.caption->GetStr().c_str(), measured);
            if (width > widestWidth) {
                widestWidth = width;
                widest = cell.caption->GetStr();
            }
        });
        Mask text;
        probe.addPainted(area, 1, text);

        ASSERT_TRUE(knob.any()) << "no ring drawn";
        ASSERT_TRUE(text.any()) << "no text drawn";
        const float gap = nearestApproach(text, knob, probe.scale(), 2.f * kRingMargin);
        EXPECT_GE(gap, kRingMargin) << "the value texts come within " << gap
                                    << " px of the knob's ring; the widest text is \"" << widest << "\"";
    }
}

TEST_P(EditorTextFit, EveryParameterNameLiesInsideItsCell) {
    Probe probe(*plug, GetParam());
    for (int paramIdx = 0; paramIdx < kParameterCount; ++paramIdx) {
        const Cell cell = cellOf(paramIdx);
        SCOPED_TRACE(plug->GetParam(paramIdx)->GetName());
        ASSERT_NE(cell.name, nullptr);
        const IRECT nameBox = cell.name->GetRECT();
        probe.clear();
        probe.draw(*cell.name);
        Mask name;
        probe.addPainted(nameBox.GetPadded(10.f), 1, name);
        int first = std::numeric_limits<int>::max();
        int last = std::numeric_limits<int>::min();
        for (int y = name.top; y < name.top + name.height; ++y) {
            for (int x = name.left; x < name.left + name.width; ++x) {
                if (name.at(x, y)) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
            }
        }
        ASSERT_LE(first, last) << "no name drawn";
        // The outer edges of the outermost painted pixels.
        const float left = static_cast<float>(first) / probe.scale();
        const float right = static_cast<float>(last + 1) / probe.scale();
        EXPECT_GE(left - nameBox.L, kCellMargin);
        EXPECT_GE(nameBox.R - right, kCellMargin);
    }
}

INSTANTIATE_TEST_SUITE_P(AtEveryScale, EditorTextFit, testing::Values(0.5f, 1.f, 2.f),
                         [](const testing::TestParamInfo<float>& info) {
                             return "Scale" + std::to_string(static_cast<int>(info.param * 100.f)) +
                                    "Percent";
                         });
