/*
 * These are two test doubles for editor code. FakeDelegate owns three parameters and logs every
 * value, gesture begin and gesture end that controls send. OffscreenGraphics lays out the UI on
 * OpenWindow without any platform view, and it counts resize, cursor and frame-drawn calls. Tests
 * build the graphics on the delegate, drive the controls, then read the logs and counters.
 */
#pragma once

// A test fixture for the editor side: a delegate with a few parameters that records what the
// editor sends it, and a graphics context that draws offscreen and counts its platform calls.

#include "IGraphics.h"
#include "IGraphicsEditorDelegate.h"
#include "IPlugParameter.h"

#include <array>
#include <vector>

namespace testeditor {

using namespace iplug::igraphics;

class FakeDelegate : public IGEditorDelegate {
  public:
    // kNumParams counts the parameters and sizes mParams; the other enumerators index into it.
    enum ParamIdx { kGain, kSwitch, kMix, kNumParams };

    struct ValueFromUI {
        int paramIdx;
        double normalizedValue;
        bool operator==(const ValueFromUI&) const = default;
    };

    FakeDelegate() {
        mParams[kGain].InitDouble("Gain", 0.0, 0.0, 100.0, 0.1, "dB");
        mParams[kSwitch].InitBool("Switch", false, "", iplug::IParam::kNoFlags, "", "Off", "On");
        mParams[kMix].InitDouble("Mix", 100.0, 0.0, 100.0, 1.0, "%");
    }

    iplug::IParam* GetParam(int paramIdx) override {
        // Any index outside 0 to kNumParams - 1 gives nullptr.
        return paramIdx >= 0 && paramIdx < kNumParams ? &mParams[static_cast<size_t>(paramIdx)] : nullptr;
    }
    const iplug::IParam* GetParam(int paramIdx) const override {
        return paramIdx >= 0 && paramIdx < kNumParams ? &mParams[static_cast<size_t>(paramIdx)] : nullptr;
    }
    int NParams() const override { return kNumParams; }

    // The parameter takes the value before the log records it, so tests can check both; a call
    // with an unknown index is still logged.
    void SendParameterValueFromUI(int paramIdx, double normalizedValue) override {
        if (iplug::IParam* param = GetParam(paramIdx)) {
            param->SetNormalized(normalizedValue);
        }
        valuesFromUI.push_back({paramIdx, normalizedValue});
    }
    void BeginInformHostOfParamChangeFromUI(int paramIdx) override { beginInforms.push_back(paramIdx); }
    void EndInformHostOfParamChangeFromUI(int paramIdx) override { endInforms.push_back(paramIdx); }

    std::vector<ValueFromUI> valuesFromUI;
    std::vector<int> beginInforms;
    std::vector<int> endInforms;

  private:
    std::array<iplug::IParam, kNumParams> mParams;
};

// Opening its window lays out the editor and makes no view.
class OffscreenGraphics : public IGraphics {
  public:
    using IGraphics::IGraphics;

    void* OpenWindow(void*) override {
        LayoutUI();
        return nullptr;
    }
    void CloseWindow() override {}

    int resizeCalls = 0;
    int setCursorCalls = 0;
    int framesDrawn = 0;
    // lastCursor holds the cursor from the latest PlatformSetCursor call, and ARROW before any
    // call.
    ECursor lastCursor = ECursor::ARROW;

  protected:
    void PlatformResize() override { ++resizeCalls; }
    void PlatformSetCursor(ECursor cursor) override {
        ++setCursorCalls;
        lastCursor = cursor;
    }
    void PlatformFrameDrawn() override { ++framesDrawn; }
};

} // namespace testeditor
