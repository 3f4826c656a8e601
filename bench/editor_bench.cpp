// What the open editor costs the main thread: one display tick (frame functions, then the redraw of
// what is dirty: the transfer-function plot and the ten controls hooked to it, every tick) and one
// full redraw, at scale 1 and 2. At 60 ticks a second, a tick's time times 60 is the share of a core
// the editor takes while open.

#include "../tests/support/BuiltBundle.h"
#include "IGraphics.h"
#include "Quorvaltimen.h"

#include <AppKit/AppKit.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// The plug-in with its editor open offscreen, its resources found in the built bundle, and a few
// blocks rendered so the plot has curve values.
struct OpenEditor {
    OpenEditor() {
        registerBuiltBundle();
        view.reset(static_cast<NSView*>(plug.OpenWindow(nullptr)));
        std::vector<double> main(512, 0.25);
        std::vector<double> silence(512, 0.0);
        std::vector<double> out(1024);
        double* inputs[4] = {main.data(), main.data(), silence.data(), silence.data()};
        double* outputs[2] = {out.data(), out.data() + 512};
        for (int b = 0; b < 20; ++b) {
            plug.ProcessBlock(inputs, outputs, 512);
        }
    }
    ~OpenEditor() { view.reset(); }

    Quorvaltimen plug{iplug::InstanceInfo{"Quorvaltimen_View"}};
    std::unique_ptr<NSView> view;
};

void DisplayTick(benchmark::State& state) {
    OpenEditor editor;
    iplug::igraphics::IGraphics& ui = *editor.plug.GetUI();
    ui.Resize(ui.Width(), ui.Height(), static_cast<float>(state.range(0)));
    ui.OnDisplayTick(); // the first tick after opening draws everything
    for (auto _ : state) {
        ui.OnDisplayTick();
    }
}
BENCHMARK(DisplayTick)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void FullRedraw(benchmark::State& state) {
    OpenEditor editor;
    iplug::igraphics::IGraphics& ui = *editor.plug.GetUI();
    ui.Resize(ui.Width(), ui.Height(), static_cast<float>(state.range(0)));
    for (auto _ : state) {
        ui.DrawAll();
    }
}
BENCHMARK(FullRedraw)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
