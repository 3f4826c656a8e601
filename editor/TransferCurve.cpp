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

std::function<double(double)> MakeTransferCurveFunction(const Quorvaltimen* plug) {
    return [plug](double u) { return transferCurveHeight(u, loadChosenCurveValues(plug->GetProcessor())); };
}
