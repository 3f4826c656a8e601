/*
 * Checks how IParam turns values into display text and typed text into values. A display function
 * comes first, then a display text for the exact value, then the number at the parameter's
 * precision, all limited to 32 characters. It also checks the caption label and custom unit, and
 * that Set snaps and clamps like Constrain and leaves the value on NaN. Through the counting
 * operator new, it checks that none of this allocates.
 */
#include "../../support/CountingOperatorNew.h"
#include "IPlugParameter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

using iplug::IParam;

namespace {

// Wraps GetDisplay so cases compare std::string. With withDisplayText false, the number is printed
// even where a display text exists.
std::string TextOf(const IParam& param, double value, bool withDisplayText = true) {
    WDL_String text;
    param.GetDisplay(value, text, withDisplayText);
    return text.Get();
}

// The parameters whose texts are checked: a switch, a one-decimal and a whole-number range, a
// stepped range with display texts on some steps.
class ParamText : public ::testing::Test {
  protected:
    // Threshold's 0.1f step alone would give precision 6, so it is set to 1 here. Stereo link and
    // color have whole steps and print no decimals. Mode gets texts on steps 0 and 2 only, so 1
    // and 3 print as numbers.
    void SetUp() override {
        sidechain.InitBool("Sidechain", false, "", 0, "Detector", "Off", "On");
        threshold.InitDouble("Threshold", -50, -50, 0, 0.1f, "dB");
        threshold.SetDisplayPrecision(1);
        stereoLink.InitDouble("Stereo Link", 0, 0, 100, 1, "%");
        color.InitDouble("Color", 0, -24, 24, 1, "dB");
        mode.InitDouble("Mode", 0, 0, 3, 1, "ms", IParam::kFlagStepped);
        mode.SetDisplayText(0, "Fast");
        mode.SetDisplayText(2, "Slow");
    }
    IParam sidechain, threshold, stereoLink, color, mode;
};

} // namespace

// Exact halves round away from zero: 49.5 gives 50, 50.5 gives 51 and -2.5 gives -3. -9.95 as a
// double lies just above -9.95 and shows -9.9. Small negatives print "0", not "-0". A display text
// is used only at its exact value, so 2.0000001 prints "2".
TEST_F(ParamText, ValueIsPrintedWithDisplayTextsOrPrecision) {
    struct Case {
        const IParam* param;
        double value;
        const char* text;
    } cases[] = {
        {&sidechain, 0, "Off"},
        {&sidechain, 1, "On"},
        {&threshold, -5.3, "-5.3"},
        {&threshold, -50, "-50.0"},
        {&threshold, -9.95, "-9.9"},
        {&threshold, 0.04, "0.0"},
        {&stereoLink, 49.5, "50"},
        {&stereoLink, 50.5, "51"},
        {&stereoLink, 0.4, "0"},
        {&color, -2.5, "-3"},
        {&color, -0.4, "0"},
        {&mode, 0, "Fast"},
        {&mode, 1, "1"},
        {&mode, 2, "Slow"},
        {&mode, 2.0000001, "2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TextOf(*c.param, c.value), c.text) << c.param->GetName() << " " << c.value;
}

TEST_F(ParamText, DisplayTextsCanBeLeftOut) {
    EXPECT_EQ(TextOf(sidechain, 1, false), "1");
    EXPECT_EQ(TextOf(mode, 2, false), "2");
}

// Once set, the function formats every value, including 2, which has the text Slow.
TEST_F(ParamText, DisplayFunctionWinsOverTextsAndPrecision) {
    mode.SetDisplayFunc([](double value, WDL_String& text) { text.SetFormatted(8, "<%.2f>", value); });
    EXPECT_TRUE(mode.HasDisplayFunc());
    EXPECT_EQ(TextOf(mode, 2), "<2.00>");
    EXPECT_EQ(TextOf(mode, 1), "<1.00>");
}

// 1e40 at one decimal and -1e300 at none would need far more than 32 characters, so the text is
// cut to exactly 32.
TEST_F(ParamText, PrintedValueIsAtMostThirtyTwoCharacters) {
    EXPECT_EQ(TextOf(threshold, 1e40).size(), 32u);
    EXPECT_EQ(TextOf(stereoLink, -1e300).size(), 32u);
}

// With normalised true, 0.5 is first mapped through the range to -25. With false, the value is
// used as it is, so 1 prints On.
TEST_F(ParamText, HostTextsNormalisedOrReal) {
    WDL_String text;
    threshold.GetDisplayForHost(0.5, true, text);
    EXPECT_STREQ(text.Get(), "-25.0");
    sidechain.GetDisplayForHost(1, false, text);
    EXPECT_STREQ(text.Get(), "On");
}

// The switch accepts only its own texts, matched exactly and case included, so "on", "1", empty
// text and null give 0. Other parameters read the leading decimal number, ignore units after it,
// allow leading spaces and a plus sign, then clamp and, when stepped, snap, with halves going away
// from zero (1.25 to 1.5, -1.25 to -1.5). Hex, a space after the sign, nan, inf, an overflowing
// exponent and text with no number all give 0. Mode matches "Slow" and also reads numbers.
TEST_F(ParamText, TypedTextGivesDisplayTextValueOrLeadingNumberSnappedAndClamped) {
    IParam makeup, stepped;
    makeup.InitDouble("Makeup", 0, -6, 50, 0.1f, "dB");
    stepped.InitDouble("Stepped", 0, -10, 10, 0.5, "", IParam::kFlagStepped);
    struct Case {
        const IParam* param;
        const char* text;
        double value;
    } cases[] = {
        {&sidechain, "On", 1},     {&sidechain, "Off", 0},       {&sidechain, "on", 0},
        {&sidechain, "1", 0},      {&sidechain, "", 0},          {&sidechain, nullptr, 0},
        {&makeup, "12.34", 12.34}, {&makeup, "12.34 dB", 12.34}, {&makeup, "  +3", 3},
        {&makeup, "-12", -6},      {&makeup, "99", 50},          {&makeup, "abc", 0},
        {&makeup, ".5", 0.5},      {&makeup, "1e1", 10},         {&makeup, "0x10", 0},
        {&makeup, "- 5", 0},       {&makeup, "nan", 0},          {&makeup, "inf", 0},
        {&makeup, "1e999", 0},     {&makeup, nullptr, 0},        {&threshold, "abc", 0},
        {&threshold, "-80", -50},  {&stepped, "1.3", 1.5},       {&stepped, "1.2", 1.0},
        {&stepped, "-1.25", -1.5}, {&stepped, "1.25", 1.5},      {&mode, "Slow", 2},
        {&mode, "2.6", 3},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.param->StringToValue(c.text), c.value)
            << c.param->GetName() << " \"" << (c.text ? c.text : "(null)") << "\"";
}

// GetLabel is empty while the current value has a display text (mode starts at 0, which is Fast),
// and gives the unit once the value has none.
TEST_F(ParamText, CaptionLabelIsEmptyWhileTheValueHasADisplayText) {
    EXPECT_STREQ(mode.GetLabel(), ""); // at 0, "Fast"
    mode.Set(1);
    EXPECT_STREQ(mode.GetLabel(), "ms");
    EXPECT_STREQ(threshold.GetLabel(), "dB");
}

// GetCustomUnit returns the label whatever the value is. It is nullptr when the label is empty or
// a named unit such as kUnitDB is set.
TEST_F(ParamText, CustomUnitNameIsTheLabelWhenThereIsOne) {
    IParam decibels;
    decibels.InitDouble("Gain", 0, -6, 6, 1, "dB", 0, "", IParam::ShapeLinear(), IParam::kUnitDB);
    EXPECT_STREQ(threshold.GetCustomUnit(), "dB");
    EXPECT_STREQ(mode.GetCustomUnit(), "ms"); // whatever the current value
    EXPECT_EQ(sidechain.GetCustomUnit(), nullptr);
    EXPECT_EQ(decibels.GetCustomUnit(), nullptr);
}

// Only the difference in the counter is checked, so allocations by gtest or the fixture before the
// first read do not count. The sum -3.5 + 1 = -2.5 confirms that both typed texts were actually
// parsed.
TEST_F(ParamText, TextsAndSettingAllocateNothing) {
    IParam withFunction;
    withFunction.InitDouble("Time", 1, 0, 10, 0.1f);
    withFunction.SetDisplayFunc(
        [](double value, WDL_String& text) { text.SetFormatted(7, "%.1f ms", value); });
    WDL_String text;
    const long before = counting_new::allocations.load();
    threshold.GetDisplay(-12.3, text);
    stereoLink.GetDisplay(49.5, text);
    sidechain.GetDisplay(1, text);
    withFunction.GetDisplay(2.5, text);
    text.Append(" ms");
    threshold.Set(-7.5);
    sidechain.Set(0.7);
    const double typed = threshold.StringToValue("-3.5 dB") + sidechain.StringToValue("On");
    EXPECT_EQ(counting_new::allocations.load() - before, 0);
    EXPECT_EQ(typed, -2.5);
}

// Set and Constrain yield the same stored value. The switch rounds 0.5 up to 1, and infinities
// clamp to the ends. With the 0.5 step, 2.25 goes to 2.5 and -2.25 to -2.5, while 2.2 goes down to
// 2.0.
TEST(ParamSet, HostValuesAreSnappedWhenSteppedAndClamped) {
    IParam sidechain, threshold, stepped;
    sidechain.InitBool("Sidechain", false);
    threshold.InitDouble("Threshold", -50, -50, 0, 0.1f, "dB");
    stepped.InitDouble("Stepped", 0, -10, 10, 0.5, "", IParam::kFlagStepped);
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        IParam* param;
        double set, stored;
    } cases[] = {
        {&sidechain, 0.7, 1}, {&sidechain, 0.5, 1},         {&sidechain, 0.49, 0}, {&sidechain, 3.0, 1},
        {&sidechain, -2, 0},  {&threshold, -12.34, -12.34}, {&threshold, 10, 0},   {&threshold, -60, -50},
        {&threshold, inf, 0}, {&threshold, -inf, -50},      {&stepped, 2.25, 2.5}, {&stepped, -2.25, -2.5},
        {&stepped, 2.2, 2.0}, {&stepped, 11, 10},
    };
    for (const Case& c : cases) {
        c.param->Set(c.set);
        EXPECT_EQ(c.param->Value(), c.stored) << c.param->GetName() << " set " << c.set;
        EXPECT_EQ(c.param->Constrain(c.set), c.stored) << c.param->GetName() << " set " << c.set;
    }
}

// NaN leaves the value at 3, so SetToDefault afterwards still reads 3, the default.
TEST(ParamSet, NotANumberLeavesTheValue) {
    IParam param;
    param.InitDouble("p", 3, 0, 10, 1);
    param.Set(std::numeric_limits<double>::quiet_NaN());
    EXPECT_EQ(param.Value(), 3.0);
    param.SetToDefault();
    EXPECT_EQ(param.Value(), 3.0);
}
