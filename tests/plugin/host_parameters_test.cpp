#include "HostParameters.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>

namespace {

using iplug::IParam;

struct HostParameters {
    std::array<IParam, kParameterCount> params;
    HostParameters() {
        for (int i = 0; i < kParameterCount; ++i) {
            setUpHostParameter(params[static_cast<size_t>(i)], parameterDescriptors[static_cast<size_t>(i)]);
        }
    }
    const IParam& operator[](int i) const { return params[static_cast<size_t>(i)]; }
};

std::string textOf(const IParam& p, double value) {
    WDL_String s;
    p.GetDisplay(value, s);
    return s.Get();
}

} // namespace

TEST(HostParameters, EachRowBecomesTheHostParameterOfItsKind) {
    struct Row {
        int index;
        IParam::EParamType type;
        bool exponential;
        const char* label;
        double min, max, step, defaultValue;
        int precision;
        bool hasDisplayFunction;
    };
    const double step01 = static_cast<double>(0.1f);
    const Row rows[] = {
        {kAttack, IParam::kTypeDouble, true, "", 0.5, 50, step01, 0.5, 1, true},
        {kRelease, IParam::kTypeDouble, true, "", 30, 3000, 1, 30, 0, true},
        {kThreshold, IParam::kTypeDouble, false, "dB", -50, 0, step01, -50, 1, true},
        {kPostThreshold, IParam::kTypeDouble, true, "", 0.5, 20, step01, 20, 1, false},
        {kPreThreshold, IParam::kTypeDouble, true, "", 0.5, 1.5, step01, 1, 1, false},
        {kMakeup, IParam::kTypeDouble, false, "dB", -6, 50, step01, 0, 1, true},
        {kSidechain, IParam::kTypeBool, false, "", 0, 1, 1, 0, 3, false},
        {kHighPass, IParam::kTypeDouble, true, "", 1, 500, 1, 1, 0, true},
        {kStereoLink, IParam::kTypeDouble, false, "%", 0, 100, 1, 0, 0, false},
        {kSoftness, IParam::kTypeDouble, false, "dB", 0, 24, step01, 0, 1, true},
        {kColor, IParam::kTypeDouble, false, "dB", -24, 24, step01, 0, 1, true},
        {kMix, IParam::kTypeDouble, false, "", 0, 100, 1, 100, 0, true},
    };
    const HostParameters host;
    for (const Row& row : rows) {
        SCOPED_TRACE(parameterDescriptors[static_cast<size_t>(row.index)].displayName);
        const IParam& p = host[row.index];
        EXPECT_STREQ(p.GetName(), parameterDescriptors[static_cast<size_t>(row.index)].displayName);
        EXPECT_STREQ(p.GetGroup(), parameterDescriptors[static_cast<size_t>(row.index)].group);
        EXPECT_EQ(p.Type(), row.type);
        EXPECT_EQ(p.IsExponential(), row.exponential);
        EXPECT_STREQ(p.GetLabel(), row.label);
        EXPECT_EQ(p.GetMin(), row.min);
        EXPECT_EQ(p.GetMax(), row.max);
        EXPECT_EQ(p.GetStep(), row.step);
        EXPECT_EQ(p.GetDefault(), row.defaultValue);
        EXPECT_EQ(p.Value(), row.defaultValue);
        EXPECT_EQ(p.GetDisplayPrecision(), row.precision);
        EXPECT_EQ(p.HasDisplayFunc(), row.hasDisplayFunction);
        EXPECT_EQ(p.Unit(), IParam::kUnitCustom);
    }
    EXPECT_TRUE(host[kSidechain].GetStepped());
    EXPECT_EQ(host[kSidechain].NDisplayTexts(), 2);
}

TEST(HostParameters, TextsOfValues) {
    struct Case {
        int index;
        double value;
        const char* text;
    };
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
    EXPECT_NEAR(host[kAttack].FromNormalized(0.5), 5.0, 1e-12);
    EXPECT_NEAR(host[kHighPass].FromNormalized(0.5), std::sqrt(500.0), 1e-12);
    EXPECT_NEAR(host[kThreshold].FromNormalized(0.5), -25.0, 1e-12);
}

TEST(HostParameters, TypedTextsForTheSwitch) {
    const HostParameters host;
    EXPECT_EQ(host[kSidechain].StringToValue("On"), 1.0);
    EXPECT_EQ(host[kSidechain].StringToValue("Off"), 0.0);
    EXPECT_EQ(host[kSidechain].StringToValue("1"), 0.0);
}
