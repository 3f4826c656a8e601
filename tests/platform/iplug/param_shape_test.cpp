/*
 * Checks how IParam maps normalised values in 0..1 to real values and back, linearly or with the
 * exponential shape. It also checks that both directions clamp out-of-range and NaN input, and
 * that SetNormalized goes through the shape and then the stepping.
 */
#include "IPlugParameter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using iplug::IParam;

namespace {

// FromNormalized is not snapped to this 0.1f step, as the sqrt(500) check below shows.
void InitExp(IParam& param, double min, double max) {
    param.InitDouble("p", min, min, max, 0.1f, "", 0, "", IParam::ShapeExp());
}

} // namespace

// The exponential shape puts the midpoint at the geometric mean of the ends: sqrt(0.5·50) = 5, and
// sqrt(1·500) for the second parameter.
TEST(ParamShape, ExponentialMiddleIsGeometricMean) {
    IParam attack, highPass;
    InitExp(attack, 0.5, 50);
    InitExp(highPass, 1, 500);
    EXPECT_DOUBLE_EQ(attack.FromNormalized(0.5), 5.0);
    EXPECT_DOUBLE_EQ(highPass.FromNormalized(0.5), std::sqrt(500.0));
    EXPECT_DOUBLE_EQ(attack.FromNormalized(0.0), 0.5);
    EXPECT_DOUBLE_EQ(attack.FromNormalized(1.0), 50.0);
    EXPECT_DOUBLE_EQ(attack.ToNormalized(5.0), 0.5);
    EXPECT_TRUE(attack.IsExponential());
    EXPECT_EQ(attack.GetShape().GetDisplayType(), IParam::kDisplayLog);
}

// A minimum of 0 or less is replaced by 1e-8 for the curve, so the midpoint becomes sqrt(1e-8·100)
// = 1e-3.
TEST(ParamShape, ExponentialWithNonPositiveMinimumStartsAtOneE8) {
    IParam param;
    InitExp(param, 0, 100);
    // exp(ln m') is m' only to within rounding
    EXPECT_NEAR(param.FromNormalized(0.0), 1e-8, 1e-21);
    EXPECT_NEAR(param.FromNormalized(0.5), 1e-3, 1e-16);
    EXPECT_NEAR(param.FromNormalized(1.0), 100.0, 1e-12);
    EXPECT_EQ(param.ToNormalized(0.0), 0.0); // ln 0 is -inf: clamped
}

// Linear: -50 + 0.5·50 = -25, and -12.5 lies three quarters of the way from -50 to 0.
TEST(ParamShape, LinearMapsTheRangeStraight) {
    IParam threshold;
    threshold.InitDouble("Threshold", -50, -50, 0, 0.1f, "dB");
    EXPECT_EQ(threshold.FromNormalized(0.5), -25.0);
    EXPECT_EQ(threshold.FromNormalized(0.0), -50.0);
    EXPECT_EQ(threshold.FromNormalized(1.0), 0.0);
    EXPECT_EQ(threshold.ToNormalized(-12.5), 0.75);
    EXPECT_FALSE(threshold.IsExponential());
}

// Values beyond either end normalise to 0 or 1, and NaN to 0. Normalised input outside 0..1 gives
// the value at the nearer end, and NaN gives the minimum.
TEST(ParamShape, NormalisedFormsAreClampedToUnitRange) {
    IParam linear, exponential;
    linear.InitDouble("l", 0, 0, 100, 1);
    InitExp(exponential, 1, 500);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (IParam* param : {&linear, &exponential}) {
        EXPECT_EQ(param->ToNormalized(param->GetMax() * 2), 1.0);
        EXPECT_EQ(param->ToNormalized(-1000.0), 0.0); // below, and for exp a negative logarithm
        EXPECT_EQ(param->ToNormalized(nan), 0.0);
        EXPECT_EQ(param->FromNormalized(1.5), param->FromNormalized(1.0));
        EXPECT_EQ(param->FromNormalized(-0.5), param->FromNormalized(0.0));
        EXPECT_EQ(param->FromNormalized(nan), param->FromNormalized(0.0));
    }
}

// Both parameters take the same shape object, yet each maps over its own range: sqrt(1·100) = 10
// and sqrt(2·8) = 4. The second InitDouble leaves the first one's mapping unchanged.
TEST(ParamShape, ParameterKeepsItsOwnCopyOfTheShape) {
    const IParam::ShapeExp shape;
    IParam first, second;
    first.InitDouble("a", 1, 1, 100, 1, "", 0, "", shape);
    second.InitDouble("b", 2, 2, 8, 1, "", 0, "", shape);
    EXPECT_DOUBLE_EQ(first.FromNormalized(0.5), 10.0);
    EXPECT_DOUBLE_EQ(second.FromNormalized(0.5), 4.0);
}

// SetNormalized maps through the shape and then steps, so 0.7 on the switch lands on 1.
// GetNormalized gives 0.5 back for the value 5.
TEST(ParamShape, NormalisedSetGoesThroughShapeAndStepping) {
    IParam attack, sidechain;
    InitExp(attack, 0.5, 50);
    sidechain.InitBool("Sidechain", false);
    attack.SetNormalized(0.5);
    EXPECT_DOUBLE_EQ(attack.Value(), 5.0);
    EXPECT_DOUBLE_EQ(attack.GetNormalized(), 0.5);
    sidechain.SetNormalized(0.7);
    EXPECT_EQ(sidechain.Value(), 1.0);
}
