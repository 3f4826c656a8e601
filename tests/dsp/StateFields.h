#pragma once

// Every field of the processor's state records, handed to a visitor in declaration order with its
// name, so that padding never counts: the render hashes add each field's bytes, and the comparison of
// the run path with the frame-by-frame path names the first field that differs.
//
// A visitor has enter(name) or enterElement(index), and leave(), around each field and array element,
// and number(value) for each number.

#include "main__Processor.h"

#include <cstddef>
#include <type_traits>

namespace dsptest {

template <typename V, typename T> void visitValue(V& v, const T& value);

template <typename V, typename T> void visitField(V& v, const char* name, const T& value) {
    v.enter(name);
    visitValue(v, value);
    v.leave();
}

#define QV_FIELD(name) visitField(v, #name, s.name)

template <typename V> void visitRecord(V& v, const StereoPair& s) {
    QV_FIELD(left), QV_FIELD(right);
}
template <typename V> void visitRecord(V& v, const DcBlockerState& s) {
    QV_FIELD(initialised), QV_FIELD(a), QV_FIELD(b), QV_FIELD(x1), QV_FIELD(w1);
}
template <typename V> void visitRecord(V& v, const SvfState& s) {
    QV_FIELD(initialised), QV_FIELD(fc), QV_FIELD(Q), QV_FIELD(changed), QV_FIELD(countdown);
    QV_FIELD(h), QV_FIELD(g), QV_FIELD(gk), QV_FIELD(s1), QV_FIELD(s2);
}
template <typename V> void visitRecord(V& v, const MixState& s) {
    QV_FIELD(initialised), QV_FIELD(value), QV_FIELD(changed), QV_FIELD(countdown), QV_FIELD(target);
    QV_FIELD(increment), QV_FIELD(speed), QV_FIELD(current), QV_FIELD(stepsLeft), QV_FIELD(period);
}
template <typename V> void visitRecord(V& v, const SidechainSwitchState& s) {
    QV_FIELD(initialised), QV_FIELD(value), QV_FIELD(changed), QV_FIELD(countdown), QV_FIELD(selector);
    QV_FIELD(period);
}
template <typename V> void visitRecord(V& v, const AdaaRectifierState& s) {
    QV_FIELD(initialised), QV_FIELD(inputHistory), QV_FIELD(stageValues), QV_FIELD(previousStageValues);
}
template <typename V> void visitRecord(V& v, const StereoLinkState& s) {
    QV_FIELD(initialised), QV_FIELD(value), QV_FIELD(changed), QV_FIELD(countdown), QV_FIELD(current);
    QV_FIELD(period);
}
template <typename V> void visitRecord(V& v, const EnvelopeRateState& s) {
    QV_FIELD(initialised), QV_FIELD(rate);
}
template <typename V> void visitRecord(V& v, const TanCache& s) {
    QV_FIELD(argumentBits), QV_FIELD(value), QV_FIELD(next);
}
template <typename V> void visitRecord(V& v, const EnvelopeOnePoleState& s) {
    QV_FIELD(initialised), QV_FIELD(s), QV_FIELD(tanLeft), QV_FIELD(tanRight);
}
template <typename V> void visitRecord(V& v, const HalfBandBranchState& s) {
    QV_FIELD(xPrev), QV_FIELD(y1Prev), QV_FIELD(y2Prev), QV_FIELD(y3Prev);
}
template <typename V> void visitRecord(V& v, const HalfBandState& s) {
    QV_FIELD(slot), QV_FIELD(index), QV_FIELD(branchA), QV_FIELD(branchB);
}
template <typename V> void visitRecord(V& v, const HalfBand4xState& s) {
    QV_FIELD(slot), QV_FIELD(index), QV_FIELD(stage1BranchA), QV_FIELD(stage2BranchA);
    QV_FIELD(stage1BranchB), QV_FIELD(stage2BranchB);
}
template <typename V> void visitRecord(V& v, const EnvelopeFollowerState& s) {
    QV_FIELD(previousOnePoleState), QV_FIELD(onePole), QV_FIELD(levelUpsampler), QV_FIELD(attackUpsampler);
    QV_FIELD(releaseUpsampler), QV_FIELD(envelopeDownsampler);
}
template <typename V> void visitRecord(V& v, const RampedParameterState& s) {
    QV_FIELD(initialised), QV_FIELD(value), QV_FIELD(changed), QV_FIELD(countdown), QV_FIELD(target);
    QV_FIELD(increment), QV_FIELD(speed), QV_FIELD(current), QV_FIELD(stepsLeft), QV_FIELD(period);
}
template <typename V> void visitRecord(V& v, const GainComputerState& s) {
    QV_FIELD(thresholdSmoother), QV_FIELD(initialised), QV_FIELD(lastCurveValues),
        QV_FIELD(postRatioSmoother);
    QV_FIELD(preRatioSmoother), QV_FIELD(softnessSmoother), QV_FIELD(colorSmoother);
}
template <typename V> void visitRecord(V& v, const CoreState& s) {
    QV_FIELD(inputDcBlocker), QV_FIELD(mainLowPass), QV_FIELD(mix), QV_FIELD(sidechainSwitch);
    QV_FIELD(detectorHighPass), QV_FIELD(detectorLowPass), QV_FIELD(rectifier), QV_FIELD(stereoLink);
    QV_FIELD(attackRate), QV_FIELD(envelopeFollower), QV_FIELD(releaseRate), QV_FIELD(gainComputer);
    QV_FIELD(makeupSmoother), QV_FIELD(outputDcBlocker);
}
template <typename V, typename Rate> void visitRecord(V& v, const ResampledVariantState<Rate>& s) {
    QV_FIELD(core), QV_FIELD(mainDecimator), QV_FIELD(sidechainDecimator), QV_FIELD(audioInterpolator);
    QV_FIELD(gainInterpolator), QV_FIELD(phase);
}
template <typename V> void visitRecord(V& v, const OutputSelectorState& s) {
    QV_FIELD(initialised), QV_FIELD(chosenVariant);
}
template <typename V> void visitRecord(V& v, const GraphState& s) {
    QV_FIELD(fullRateVariant), QV_FIELD(halfRateVariant), QV_FIELD(quarterRateVariant);
    QV_FIELD(audioOutputSelector), QV_FIELD(gainOutputSelector);
}
template <typename V> void visitRecord(V& v, const InputStreamBuffer& s) {
    QV_FIELD(frames);
}
template <typename V> void visitRecord(V& v, const OutputStreamBuffer& s) {
    QV_FIELD(frames);
}
template <typename V> void visitRecord(V& v, const ProcessorState& s) {
    QV_FIELD(framePosition), QV_FIELD(mainInput), QV_FIELD(sidechainInput), QV_FIELD(audioOutput);
    QV_FIELD(gainOutput), QV_FIELD(graph);
}

#undef QV_FIELD

template <typename V, typename T> void visitValue(V& v, const T& value) {
    if constexpr (std::is_arithmetic_v<T>) {
        v.number(value);
    } else if constexpr (std::is_array_v<T>) {
        for (size_t i = 0; i < std::extent_v<T>; ++i) {
            v.enterElement(i);
            visitValue(v, value[i]);
            v.leave();
        }
    } else {
        visitRecord(v, value);
    }
}

} // namespace dsptest
