#pragma once

// Every field of the processor's state records, handed to a visitor in declaration order with its
// name, so that padding never counts: the render hashes add each field's bytes, and the comparison of
// the run path with the frame-by-frame path names the first field that differs. A record's list that
// leaves a field out does not compile.
//
// A visitor has enter(name) or enterElement(index), and leave(), around each field and array element,
// and number(value) for each number.

#include "main__Processor.h"

#include <algorithm>
#include <cstddef>
#include <string_view>
#include <type_traits>

namespace dsptest {

template <typename V, typename T> void visitValue(V& v, const T& value);

template <typename V, typename T> void visitField(V& v, std::string_view name, const T& value) {
    v.enter(name);
    visitValue(v, value);
    v.leave();
}

// Binds every field of `record` in declaration order, so that a field left out does not compile, and
// visits each under its name.
#define QV_FIELDS(...)                                                                                       \
    const auto& [__VA_ARGS__] = record;                                                                      \
    visitFields(visitor, #__VA_ARGS__, __VA_ARGS__)

// Visits the fields under the names of `names`, a list such as "initialised, a, b".
template <typename V, typename... T> void visitFields(V& v, std::string_view names, const T&... fields) {
    const auto nextName = [&names] {
        const size_t comma = names.find(',');
        const std::string_view name = names.substr(0, comma);
        names = comma == std::string_view::npos ? std::string_view{} : names.substr(comma + 1);
        names.remove_prefix(std::min(names.find_first_not_of(' '), names.size()));
        return name;
    };
    (visitField(v, nextName(), fields), ...);
}

template <typename V> void visitRecord(V& visitor, const StereoPair& record) {
    QV_FIELDS(left, right);
}
template <typename V> void visitRecord(V& visitor, const DcBlockerState& record) {
    QV_FIELDS(initialised, a, b, x1, w1);
}
template <typename V> void visitRecord(V& visitor, const SvfState& record) {
    QV_FIELDS(initialised, fc, Q, changed, countdown, h, g, gk, s1, s2);
}
template <typename V> void visitRecord(V& visitor, const MixState& record) {
    QV_FIELDS(initialised, value, changed, countdown, target, increment, speed, current, stepsLeft, period);
}
template <typename V> void visitRecord(V& visitor, const SidechainSwitchState& record) {
    QV_FIELDS(initialised, value, changed, countdown, selector, period);
}
template <typename V> void visitRecord(V& visitor, const AdaaRectifierState& record) {
    QV_FIELDS(initialised, x, x1, x2, y, d1, f2, d1Previous, f2Previous);
}
template <typename V> void visitRecord(V& visitor, const StereoLinkState& record) {
    QV_FIELDS(initialised, value, changed, countdown, current, period);
}
template <typename V> void visitRecord(V& visitor, const EnvelopeRateState& record) {
    QV_FIELDS(initialised, rate);
}
template <typename V> void visitRecord(V& visitor, const TanCache& record) {
    QV_FIELDS(argumentBits, value, next);
}
template <typename V> void visitRecord(V& visitor, const EnvelopeOnePoleState& record) {
    QV_FIELDS(initialised, s, tanLeft, tanRight);
}
template <typename V> void visitRecord(V& visitor, const HalfBandBranchState& record) {
    QV_FIELDS(xPrev, y1Prev, y2Prev, y3Prev);
}
template <typename V> void visitRecord(V& visitor, const HalfBandState& record) {
    QV_FIELDS(slot, index, branchA, branchB);
}
template <typename V> void visitRecord(V& visitor, const HalfBand4xState& record) {
    QV_FIELDS(slot, index, stage1BranchA, stage2BranchA, stage1BranchB, stage2BranchB);
}
template <typename V> void visitRecord(V& visitor, const EnvelopeFollowerState& record) {
    QV_FIELDS(previousOnePoleState, onePole, levelUpsampler, attackUpsampler, releaseUpsampler,
              envelopeDownsampler);
}
template <typename V> void visitRecord(V& visitor, const RampedParameterState& record) {
    QV_FIELDS(initialised, value, changed, countdown, target, increment, speed, current, stepsLeft, period);
}
template <typename V> void visitRecord(V& visitor, const GainComputerState& record) {
    QV_FIELDS(thresholdSmoother, initialised, lastCurveValues, postRatioSmoother, preRatioSmoother,
              softnessSmoother, colorSmoother);
}
template <typename V> void visitRecord(V& visitor, const CoreState& record) {
    QV_FIELDS(inputDcBlocker, mainLowPass, mix, sidechainSwitch, detectorHighPass, detectorLowPass, rectifier,
              stereoLink, attackRate, envelopeFollower, releaseRate, gainComputer, makeupSmoother,
              outputDcBlocker);
}
template <typename V, typename Rate> void visitRecord(V& visitor, const ResampledVariantState<Rate>& record) {
    QV_FIELDS(core, mainDecimator, sidechainDecimator, audioInterpolator, gainInterpolator, phase);
}
template <typename V> void visitRecord(V& visitor, const OutputSelectorState& record) {
    QV_FIELDS(initialised, chosenVariant);
}
template <typename V> void visitRecord(V& visitor, const GraphState& record) {
    QV_FIELDS(fullRateVariant, halfRateVariant, quarterRateVariant, audioOutputSelector, gainOutputSelector);
}
template <typename V> void visitRecord(V& visitor, const InputStreamBuffer& record) {
    QV_FIELDS(frames);
}
template <typename V> void visitRecord(V& visitor, const OutputStreamBuffer& record) {
    QV_FIELDS(frames);
}
template <typename V> void visitRecord(V& visitor, const ProcessorState& record) {
    QV_FIELDS(framePosition, mainInput, sidechainInput, audioOutput, gainOutput, graph);
}

#undef QV_FIELDS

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
