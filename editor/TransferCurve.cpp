#include "TransferCurve.h"

#include "Quorvaltimen.h"

#include <cmath>

double transferCurveHeight(double u, const CurveValues& c) {
    const double inDb = kCurveSpanDb * u - kCurveSpanDb;
    const double inLin = inDb > -100.0 ? std::pow(10.0, 0.05 * inDb) : 0.0;
    const StereoPair gain =
        computeStaticGain(inLin, 0.0, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], c[8], c[9]);
    const double out = inLin * gain.left;
    const double outDb = out > 1e-5 ? 20.0 * std::log10(out) - kCurveOutputOffsetDb : kCurveSilenceDb;
    return (outDb / kCurveSpanDb) * 2.0 + 1.0;
}

CurveValues loadChosenCurveValues(const main__Processor& processor) {
    const GraphState& graph = processor.state.graph;
    const CoreState* core = &graph.quarterRateVariant.core;
    switch (processor.chosenVariant()) {
    case kFullRate:
        core = &graph.fullRateVariant;
        break;
    case kHalfRate:
        core = &graph.halfRateVariant.core;
        break;
    default:
        break;
    }
    CurveValues values{};
    for (int i = 0; i < kCurveValueCount; ++i) {
        values[static_cast<size_t>(i)] = loadCurveValue(core->gainComputer.lastCurveValues[i]);
    }
    return values;
}

std::function<double(double)> MakeTransferCurveFunction(const Quorvaltimen* plug) {
    return [plug](double u) { return transferCurveHeight(u, loadChosenCurveValues(plug->GetProcessor())); };
}
