#pragma once

// The plug-in in-process with its editor open offscreen, as a host opens it: the built bundle is
// registered first, so the editor finds its font and knob image by the bundle identifier. The
// plug-in records what reaches the host from the editor and counts the runs of its layout function.

#include "../support/BuiltBundle.h"
#include "EditorControls.h"
#include "GridRects.h"
#include "Quorvaltimen.h"

#include <AppKit/AppKit.h>
#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <vector>

namespace iplug::igraphics {
// Rectangles in test messages as their four edges.
inline void PrintTo(const IRECT& r, std::ostream* out) {
    *out << "(" << r.L << ", " << r.T << ", " << r.R << ", " << r.B << ")";
}
} // namespace iplug::igraphics

namespace editortest {

using namespace iplug::igraphics;

class RecordingPlugin : public Quorvaltimen {
  public:
    struct HostNotice {
        int paramIdx;
        double normalizedValue;
    };

    RecordingPlugin() : Quorvaltimen(iplug::InstanceInfo{"Quorvaltimen_View"}) {
        mLayoutFunc = [layout = mLayoutFunc, this](IGraphics* graphics) {
            ++layoutRuns;
            layout(graphics);
        };
    }

    void OnParamChange(int paramIdx) override {
        paramChanges.push_back(paramIdx);
        Quorvaltimen::OnParamChange(paramIdx);
    }

    void BeginInformHostOfParamChangeFromUI(int paramIdx) override {
        gestureBegins.push_back(paramIdx);
        Quorvaltimen::BeginInformHostOfParamChangeFromUI(paramIdx);
    }
    void EndInformHostOfParamChangeFromUI(int paramIdx) override {
        gestureEnds.push_back(paramIdx);
        Quorvaltimen::EndInformHostOfParamChangeFromUI(paramIdx);
    }

    std::vector<HostNotice> hostNotices;
    std::vector<int> gestureBegins;
    std::vector<int> gestureEnds;
    std::vector<int> paramChanges;
    int layoutRuns = 0;

  protected:
    void InformHostOfParamChange(int paramIdx, double normalizedValue) override {
        hostNotices.push_back({paramIdx, normalizedValue});
        Quorvaltimen::InformHostOfParamChange(paramIdx, normalizedValue);
    }
};

// Renders blocks of a constant main input, no sidechain, straight into the plug-in.
inline void renderBlocks(Quorvaltimen& plug, int blocks, int frames, double level = 0.0) {
    std::vector<double> main(static_cast<size_t>(frames), level);
    std::vector<double> sidechain(static_cast<size_t>(frames), 0.0);
    std::vector<double> out(2 * static_cast<size_t>(frames));
    double* inputs[4] = {main.data(), main.data(), sidechain.data(), sidechain.data()};
    double* outputs[2] = {out.data(), out.data() + frames};
    for (int b = 0; b < blocks; ++b) {
        plug.ProcessBlock(inputs, outputs, frames);
    }
}

// A pointer event at a position in screen pixels.
inline NSEvent at(double x, double y, int clickCount = 1) {
    NSEvent event;
    event.locationInView = {x, y};
    event.clickCount = clickCount;
    return event;
}

class EditorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        ASSERT_NE(registerBuiltBundle(), nullptr) << "no bundle at " << QV_BUNDLE_PATH;
    }

    void SetUp() override { open(); }

    void open() {
        view.reset(static_cast<NSView*>(plug->OpenWindow(nullptr)));
        ASSERT_NE(view, nullptr);
        ASSERT_NE(plug->GetUI(), nullptr);
    }
    // Deleting the view, as a host does, closes the editor.
    void close() { view.reset(); }

    IGraphics& ui() const { return *plug->GetUI(); }
    IControl& control(int idx) const {
        IControl* c = ui().GetControl(idx);
        EXPECT_NE(c, nullptr) << "no control " << idx;
        return *c;
    }
    template <typename T> T* controlAs(int idx) const { return dynamic_cast<T*>(ui().GetControl(idx)); }
    // The place of a control in the control list; -1 if it is not there.
    int indexOf(const IControl* c) const {
        for (int i = 0; i < ui().NControls(); ++i) {
            if (ui().GetControl(i) == c) {
                return i;
            }
        }
        ADD_FAILURE() << "no such control";
        return -1;
    }
    int indexOfTag(int tag) const { return indexOf(ui().GetControlWithTag(tag)); }

    IVPlotControlGrid& plot() const {
        for (int i = 0; i < ui().NControls(); ++i) {
            if (auto* p = controlAs<IVPlotControlGrid>(i)) {
                return *p;
            }
        }
        ADD_FAILURE() << "no plot";
        throw std::runtime_error("no plot");
    }

    // Draws the whole editor and reads one screen pixel.
    IColor pixel(int x, int y) const {
        ui().DrawAll();
        return ui().GetRaster().At(x, y);
    }

    std::unique_ptr<RecordingPlugin> plug = std::make_unique<RecordingPlugin>();
    std::unique_ptr<NSView> view; // destroyed before the plug-in
};

} // namespace editortest
