#include "TransferCurve.h"

#include "Quorvaltimen.h"

#include <cmath>

double transferCurveHeight(double u, const CurveParameters& curve) {
    const double inDb = kPlotInputAxis.spanDb() * u + kPlotInputAxis.minDb;
    const double inLin = inDb > -100.0 ? std::pow(10.0, 0.05 * inDb) : 0.0;
    const StereoPair gain = computeStaticGain({inLin, 0.0}, curve);
    const double out = inLin * gain.left;
    const double outDb = out > 1e-5 ? 20.0 * std::log10(out) - kPlotOutputAxis.maxDb : kCurveSilenceDb;
    return (outDb / kPlotOutputAxis.spanDb()) * 2.0 + 1.0;
}

CurveParameters loadChosenCurveValues(const main__Processor& processor) {
    const GraphState& graph = processor.state.graph;
    switch (processor.chosenVariant()) {
    case kFullRate:
        return loadCurveValues(graph.fullRateVariant.gainComputer);
    case kHalfRate:
        return loadCurveValues(graph.halfRateVariant.core.gainComputer);
    default:
        return loadCurveValues(graph.quarterRateVariant.core.gainComputer);
    }
}

CurveParameters settledCurveValues(const Quorvaltimen& plug) {
    // Each smoother comes to rest on its parameter's value as the processor takes it, a float.
    const auto settled = [&plug](int paramIdx) {
        const double value = static_cast<float>(plug.GetParam(paramIdx)->Value());
        return StereoPair{value, value};
    };
    return {.threshold = settled(kThreshold),
            .postRatio = settled(kPostThreshold),
            .preRatio = settled(kPreThreshold),
            .softness = settled(kSoftness),
            .color = settled(kColor)};
}

CurveParameters plottedCurveValues(const Quorvaltimen& plug) {
    const CurveParameters latest = loadChosenCurveValues(plug.GetProcessor());
    // Once published a ratio is never 0: ratios run from 0.5, and a ramp from 0 takes its first step
    // at the first frame. Checking both ratios also covers a first frame half published.
    const bool published = latest.postRatio.left != 0.0 && latest.preRatio.left != 0.0;
    return published ? latest : settledCurveValues(plug);
}

std::function<double(double)> MakeTransferCurveFunction(const Quorvaltimen* plug) {
    return [plug](double u) { return transferCurveHeight(u, plottedCurveValues(*plug)); };
}
