/*
 * Checks the host parameters built from the descriptor table against the expected table, row by
 * row, then the texts shown for sample values, the display functions beyond the table's ranges,
 * the mapping of knob positions, and typed text for the switch. Each test builds its own set of
 * parameters, so no test sees another's values.
 */
#include "../support/ExpectedParametersInProcess.h"
#include "HostParameters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace {

using iplug::IParam;

// Builds one IParam per descriptor row, index for index, so host[i] is the parameter with enum
// value i. The first test walks it up to expected::kParameterCount, so both tables have to be the
// same length.
struct HostParameters {
    std::array<IParam, kParameterCount> params;
    HostParameters() {
        for (int i = 0; i < kParameterCount; ++i) {
            setUpHostParameter(params[static_cast<size_t>(i)], parameterDescriptors[static_cast<size_t>(i)]);
        }
    }
    const IParam& operator[](int i) const { return params[static_cast<size_t>(i)]; }
};

// Returns a copy of the display text, so the result outlives the local WDL_String.
std::string textOf(const IParam& p, double value) {
    WDL_String s;
    p.GetDisplay(value, s);
    return s.Get();
}

} // namespace

TEST(HostParameters, EachRowBecomesTheHostParameterOfItsKind) {
    const HostParameters host;
    for (int i = 0; i < expected::kParameterCount; ++i) {
        const expected::Parameter& e = expected::parameters[static_cast<size_t>(i)];
        SCOPED_TRACE(e.name);
        const IParam& p = host[i];
        EXPECT_STREQ(p.GetName(), e.name);
        EXPECT_STREQ(p.GetGroup(), e.group);
        EXPECT_EQ(p.Type(), e.boolean ? IParam::kTypeBool : IParam::kTypeDouble);
        EXPECT_EQ(p.IsExponential(), e.exponential);
        EXPECT_STREQ(p.GetLabel(), e.label);
        EXPECT_EQ(p.GetMin(), e.minimum);
        EXPECT_EQ(p.GetMax(), e.maximum);
        EXPECT_EQ(p.GetStep(), e.boolean ? 1.0 : e.step); // a switch steps from off to on
        EXPECT_EQ(p.GetDefault(), e.initial);
        EXPECT_EQ(p.Value(), e.initial);
        EXPECT_EQ(p.GetDisplayPrecision(), e.precision);
        EXPECT_EQ(p.HasDisplayFunc(), e.displayFunction);
        EXPECT_EQ(p.Unit(), IParam::kUnitCustom);
    }
    // The switch is stepped and has exactly two display texts, the "Off" and "On" checked below.
    EXPECT_TRUE(host[kSidechain].GetStepped());
    EXPECT_EQ(host[kSidechain].NDisplayTexts(), 2);
}

TEST(HostParameters, TextsOfValues) {
    struct Case {
        int index;
        double value;
        const char* text;
    };
    // Each group of values sits on both sides of a change of format. Attack shows one decimal
    // below 10 ms, release turns to seconds with two decimals from 1000 ms, threshold -0.05 shows
    // as a plain "0", and mix shows "Dry" up to 1 and "Wet" from 99, with 98.6 rounding to "99 %".
    const Case cases[] = {
        {kAttack, 0.5, "0.5 ms"},   {kAttack, 9.9, "9.9 ms"},     {kAttack, 10, "10 ms"},
        {kAttack, 50, "50 ms"},     {kRelease, 30, "30 ms"},      {kRelease, 999, "999 ms"},
        {kRelease, 1000, "1.00 s"}, {kRelease, 3000, "3.00 s"},   {kHighPass, 1, "1 Hz"},
        {kHighPass, 500, "500 Hz"}, {kThreshold, -50, "-50"},     {kThreshold, -10, "-10"},
        {kThreshold, -9.9, "-9.9"}, {kThreshold, -5.3, "-5.3"},   {kThreshold, -0.05, "0"},
        {kThreshold, 0, "0"},       {kMix, 0, "Dry"},             {kMix, 1, "Dry"},
        {kMix, 50, "50 %"},         {kMix, 98.6, "99 %"},         {kMix, 99, "Wet"},
        {kMix, 100, "Wet"},         {kPostThreshold, 20, "20.0"}, {kPreThreshold, 1, "1.0"},
        {kStereoLink, 49.5, "50"},  {kSidechain, 0, "Off"},       {kSidechain, 1, "On"},
    };
    const HostParameters host;
    for (const Case& c : cases) {
        EXPECT_EQ(textOf(host[c.index], c.value), c.text) << "parameter " << c.index << " at " << c.value;
    }
}

TEST(HostParameters, DisplayFunctionsOutsideTheTableRanges) {
    struct Case {
        void (*display)(double, WDL_String&);
        double value;
        const char* text;
    };
    // Called directly rather than through a parameter, so values outside any parameter's range are
    // reached. Frequency turns to kHz with three significant figures from 1000 (12345 gives "12.3
    // kHz"), and pan shows "C" near zero.
    const Case cases[] = {
        {frequencyDisplay, 999, "999 Hz"},  {frequencyDisplay, 1500, "1.50 kHz"},
        {frequencyDisplay, 12345, "12.3 kHz"}, {timeDisplay, 0.1, "0 ms"},
        {panDisplay, -1, "L"},              {panDisplay, 1, "R"},
        {panDisplay, 0.005, "C"},           {panDisplay, 0.5, "0.50"},
        {decibelDisplay, 12.4, "12"},       {decibelDisplay, -123.4, "-12"}, // cut to three characters
    };
    for (const Case& c : cases) {
        WDL_String s;
        c.display(c.value, s);
        EXPECT_STREQ(s.Get(), c.text) << c.value;
    }
}

TEST(HostParameters, KnobPositionsMapThroughTheShapes) {
    const HostParameters host;
    // Halfway along the knob, a linear shape gives the average of the ends and an exponential one
    // gives their geometric mean, the square root of minimum times maximum.
    EXPECT_NEAR(host[kAttack].FromNormalized(0.5), 5.0, 1e-12);
    EXPECT_NEAR(host[kHighPass].FromNormalized(0.5), std::sqrt(500.0), 1e-12);
    EXPECT_NEAR(host[kThreshold].FromNormalized(0.5), -25.0, 1e-12);
}

TEST(HostParameters, TypedTextsForTheSwitch) {
    const HostParameters host;
    EXPECT_EQ(host[kSidechain].StringToValue("On"), 1.0);
    EXPECT_EQ(host[kSidechain].StringToValue("Off"), 0.0);
    // Only the display texts are matched, and "1" is not one of them, so it comes back as 0.
    EXPECT_EQ(host[kSidechain].StringToValue("1"), 0.0);
}
