/*
 * Checks what IParam's InitDouble and InitBool store: type, texts, range, step, default, unit and
 * flags. It also checks the adjustments made while initialising. The maximum is raised to at least
 * one step above the minimum. The default is snapped to the step when stepped, and clamped. The
 * display precision is derived from the step. Texts are cut to 31 bytes at a character boundary.
 */
#include "IPlugParameter.h"

#include <gtest/gtest.h>

#include <string>

using iplug::IParam;

// kFlagCannotAutomate makes GetCanAutomate false. The step keeps its float rounding, so it is
// compared with double(0.1f) rather than 0.1. No stepped flag is given, so GetStepped is false.
TEST(ParamInit, ContinuousInitialiserStoresWhatItIsGiven) {
    IParam param;
    param.InitDouble("Threshold", -20, -50, 0, 0.1f, "dB", IParam::kFlagCannotAutomate, "Main",
                     IParam::ShapeLinear(), IParam::kUnitDB);
    EXPECT_EQ(param.Type(), IParam::kTypeDouble);
    EXPECT_STREQ(param.GetName(), "Threshold");
    EXPECT_STREQ(param.GetLabel(), "dB");
    EXPECT_STREQ(param.GetGroup(), "Main");
    EXPECT_EQ(param.GetMin(), -50.0);
    EXPECT_EQ(param.GetMax(), 0.0);
    EXPECT_EQ(param.GetStep(), double(0.1f));
    EXPECT_EQ(param.GetDefault(), -20.0);
    EXPECT_EQ(param.Value(), -20.0);
    EXPECT_EQ(param.Unit(), IParam::kUnitDB);
    EXPECT_FALSE(param.GetCanAutomate());
    EXPECT_FALSE(param.GetStepped());
    EXPECT_FALSE(param.HasDisplayFunc());
    EXPECT_FALSE(param.HasDisplayTexts());
}

// Traced cases: min 5, max 5.5, step 1 gives 6, since 5.5 is less than 5 + 1. A max of 2, below
// the min, also gives 6. A max of 7 stays. 0..0.05 with step 0.1 becomes 0.1. With step 0, the
// range 3..3 is left as it is.
TEST(ParamInit, MaximumIsRaisedToOneStepAboveMinimum) {
    struct Case {
        double min, max, step, expectedMax;
    } cases[] = {{5, 5.5, 1, 6}, {5, 2, 1, 6}, {5, 7, 1, 7}, {0, 0.05, 0.1, 0.1}, {3, 3, 0, 3}};
    for (const Case& c : cases) {
        IParam param;
        param.InitDouble("p", c.min, c.min, c.max, c.step);
        EXPECT_EQ(param.GetMax(), c.expectedMax) << c.min << ".." << c.max << " step " << c.step;
    }
}

// With range 0..10 and step 0.5, a stepped 2.3 snaps to 2.5, and 2.25, exactly halfway, also goes
// to 2.5. An unstepped 2.3 stays. -0.25 ends at 0, and out-of-range defaults clamp to 0 or 10.
// Value starts at the default.
TEST(ParamInit, DefaultIsSnappedWhenSteppedAndClamped) {
    struct Case {
        double defaultValue;
        int flags;
        double expected;
    } cases[] = {
        {2.3, IParam::kFlagStepped, 2.5},   {2.3, IParam::kNoFlags, 2.3}, {2.25, IParam::kFlagStepped, 2.5},
        {-0.25, IParam::kFlagStepped, 0.0}, {20, IParam::kNoFlags, 10},   {-3, IParam::kNoFlags, 0},
    };
    for (const Case& c : cases) {
        IParam param;
        param.InitDouble("p", c.defaultValue, 0, 10, 0.5, "", c.flags);
        EXPECT_EQ(param.GetDefault(), c.expected) << c.defaultValue << " flags " << c.flags;
        EXPECT_EQ(param.Value(), c.expected) << c.defaultValue << " flags " << c.flags;
    }
}

// The step is multiplied by ten until whole, and the multiplications are counted, so 0.125 needs
// three and 2.5 one. The count is capped at 6, which is why 1e-7 and float steps such as 0.1f,
// whose double is not exactly a tenth, give 6. Steps of 0 and whole steps give 0.
TEST(ParamInit, PrecisionIsHowOftenTheStepIsMultipliedByTenToBecomeWhole) {
    struct Case {
        double step;
        int precision;
    } cases[] = {
        {1, 0},    {100, 0},    {0, 0},       {0.5, 1},      {2.5, 1},  {0.25, 2},   {0.125, 3}, {0.1, 1},
        {0.01, 2}, {0.0625, 4}, {0.03125, 5}, {0.015625, 6}, {0.1f, 6}, {0.001f, 6}, {1e-7, 6},
    };
    for (const Case& c : cases) {
        IParam param;
        param.InitDouble("p", 0, 0, 1000, c.step);
        EXPECT_EQ(param.GetDisplayPrecision(), c.precision) << "step " << c.step;
    }
}

// InitBool sets range 0..1 and step 1, adds kFlagStepped to the given flags, and stores the two
// texts at values 0 and 1. GetDisplayTextAtIdx writes the value a text belongs to, and returns
// nullptr for an index outside 0..1.
TEST(ParamInit, BooleanInitialiserMakesASteppedSwitchWithTwoTexts) {
    IParam param;
    param.InitBool("Sidechain", true, "", IParam::kFlagCannotAutomate, "Detector", "Off", "On");
    EXPECT_EQ(param.Type(), IParam::kTypeBool);
    EXPECT_EQ(param.GetMin(), 0.0);
    EXPECT_EQ(param.GetMax(), 1.0);
    EXPECT_EQ(param.GetStep(), 1.0);
    EXPECT_EQ(param.GetDefault(), 1.0);
    EXPECT_EQ(param.Value(), 1.0);
    EXPECT_EQ(param.GetFlags(), IParam::kFlagCannotAutomate | IParam::kFlagStepped);
    EXPECT_EQ(param.Unit(), IParam::kUnitCustom);
    EXPECT_FALSE(param.IsExponential());
    EXPECT_FALSE(param.HasDisplayFunc());
    EXPECT_STREQ(param.GetGroup(), "Detector");
    ASSERT_EQ(param.NDisplayTexts(), 2);
    double value = -1;
    EXPECT_STREQ(param.GetDisplayTextAtIdx(0, &value), "Off");
    EXPECT_EQ(value, 0.0);
    EXPECT_STREQ(param.GetDisplayTextAtIdx(1, &value), "On");
    EXPECT_EQ(value, 1.0);
    EXPECT_EQ(param.GetDisplayTextAtIdx(2), nullptr);
    EXPECT_EQ(param.GetDisplayTextAtIdx(-1), nullptr);

    // With the default arguments, an initial value of false gives Value 0.
    IParam off;
    off.InitBool("Switch", false);
    EXPECT_EQ(off.Value(), 0.0);
}

// Name, custom unit, group and display text each keep 31 bytes. Thirty bytes followed by a 2-byte
// UTF-8 letter would end at byte 32, so the name stops before the letter. A text of exactly 31
// bytes is kept whole, and a null label or group reads back as empty.
TEST(ParamInit, TextsAreCutToThirtyOneBytesWithoutSplittingACharacter) {
    const std::string forty(40, 'n');
    IParam param;
    param.InitDouble(forty.c_str(), 0, 0, 1, 1, forty.c_str(), 0, forty.c_str());
    param.SetDisplayText(0, forty.c_str());
    EXPECT_EQ(param.GetName(), forty.substr(0, 31));
    EXPECT_EQ(std::string(param.GetCustomUnit()), forty.substr(0, 31));
    EXPECT_EQ(param.GetGroup(), forty.substr(0, 31));
    EXPECT_EQ(param.GetDisplayTextAtIdx(0), forty.substr(0, 31));

    const std::string thirty(30, 'a');
    IParam accented;
    accented.InitDouble((thirty + "\xC3\xA9").c_str(), 0, 0, 1, 1); // 30 bytes, then a 2-byte letter
    EXPECT_EQ(accented.GetName(), thirty);

    IParam exact;
    exact.InitDouble(forty.substr(0, 31).c_str(), 0, 0, 1, 1, nullptr, 0, nullptr);
    EXPECT_EQ(exact.GetName(), forty.substr(0, 31));
    EXPECT_STREQ(exact.GetLabel(), "");
    EXPECT_STREQ(exact.GetGroup(), "");
}
