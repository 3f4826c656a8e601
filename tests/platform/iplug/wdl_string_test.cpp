/*
 * Checks that WDL_String cuts formatted, set and appended text to the length asked for, never
 * grows past kCapacity, and reads back as empty with length 0 after Set(nullptr).
 */
#include "wdlstring.h"

#include <gtest/gtest.h>

#include <string>

TEST(WdlString, FormattedTextKeepsAtMostMaxLenCharacters) {
    WDL_String text;
    // With a limit of 7, the formatted "123456 Hz" keeps only its first seven characters: "123456
    // ", trailing space included.
    text.SetFormatted(7, "%.0f Hz", 123456.0);
    EXPECT_STREQ(text.Get(), "123456 ");
    EXPECT_EQ(text.GetLength(), 7);
    text.SetFormatted(8, "%.2f kHz", 1.5);
    EXPECT_STREQ(text.Get(), "1.50 kHz");
    // A limit of 0 does not give an empty result here; the 300 characters are cut at kCapacity
    // instead.
    text.SetFormatted(0, "%s", std::string(300, 'x').c_str());
    EXPECT_EQ(text.GetLength(), WDL_String::kCapacity);
}

TEST(WdlString, SetAndAppendStopAtTheCapacity) {
    const std::string long_(300, 'y');
    WDL_String text(long_.c_str());
    EXPECT_EQ(text.GetLength(), WDL_String::kCapacity);
    EXPECT_EQ(std::string(text.Get()), long_.substr(0, WDL_String::kCapacity));

    text.Set("abcdef", 3);
    EXPECT_STREQ(text.Get(), "abc");
    text.Append(" dB");
    EXPECT_STREQ(text.Get(), "abc dB");
    text.Append(long_.c_str());
    EXPECT_EQ(text.GetLength(), WDL_String::kCapacity);
    text.Set(nullptr);
    EXPECT_STREQ(text.Get(), "");
    EXPECT_EQ(text.GetLength(), 0);
}
