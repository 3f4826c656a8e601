/*
 * Checks the plug-in base with the product's parameter table. Saved state is each value as an
 * 8-byte little-endian double in index order. It is restored through the same snapping and
 * clamping as host sets, and short, offset and overlong data each have a fixed outcome. The file
 * also checks the order of change and editor notifications on reset, restore, idle ticks and
 * control messages. It covers out-of-range parameter lookups, name truncation, construction
 * errors, and preset pruning and selection. The ExpectedParams fixture builds a TestPlugin with
 * one preset slot and the table's parameters, and reads or sets all values at once.
 */
#include "TestPlugin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Values = expected::PerParameter<double>;

constexpr int kParams = expected::kParameterCount;
constexpr int kDataBytes = 8 * kParams; // the state: every value as a 64-bit float

// Writes the bit pattern low byte first, so the expected bytes are little-endian on any host.
void AppendDouble(Bytes& data, double value) {
    const auto bits = std::bit_cast<std::uint64_t>(value);
    for (int byte = 0; byte < 8; ++byte)
        data.push_back(static_cast<std::uint8_t>(bits >> (8 * byte)));
}

Bytes DataOf(const Values& values) {
    Bytes data;
    for (double value : values)
        AppendDouble(data, value);
    return data;
}

constexpr Values kDefaults = expected::initialValues();
// These are set before a restore so that parameters the data reached can be told apart from those
// left alone.
constexpr Values kOthers = expected::perParameter<double>(10, 300, -20, 4, 1.2, 6, 1, 80, 50, 6, -3, 75);

// A plug-in with the product's parameters; ValuesNow() reads them back.
class ExpectedParams : public ::testing::Test {
  protected:
    // TestConfig asks for exactly kParams parameters, which SetUpExpectedParams needs.
    ExpectedParams() : plugin(TestConfig(kParams, 1)) { SetUpExpectedParams(plugin); }

    Values ValuesNow() const {
        Values values{};
        for (int i = 0; i < kParams; ++i)
            values[static_cast<size_t>(i)] = plugin.GetParam(i)->Value();
        return values;
    }
    void SetAll(const Values& values) {
        for (int i = 0; i < kParams; ++i)
            plugin.GetParam(i)->Set(values[static_cast<size_t>(i)]);
    }

    TestPlugin plugin;
};

} // namespace

// With the defaults untouched, the bytes equal the encoding of the defaults. Parameter 0's default
// is 0.5, as the first eight bytes show.
TEST_F(ExpectedParams, StateIsTheValuesAsLittleEndianDoubles) {
    Bytes data;
    ASSERT_TRUE(plugin.SerializeState(data));
    EXPECT_EQ(data, DataOf(kDefaults));
    // 0.5 is 0x3FE0000000000000: its top byte comes last.
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), (Bytes{0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));
}

// Values are compared by bit pattern, so any rounding through the bytes would show. A full read
// returns the position just past the last value, here kDataBytes from 0.
TEST_F(ExpectedParams, WrittenStateReadsBackExactly) {
    SetAll(kOthers);
    plugin.GetParam(2)->Set(-12.345678901234567);
    Bytes data;
    plugin.SerializeState(data);
    const Values saved = ValuesNow();

    TestPlugin other(TestConfig(kParams, 1));
    SetUpExpectedParams(other);
    EXPECT_EQ(other.UnserializeState(data, 0), kDataBytes);
    for (int i = 0; i < kParams; ++i)
        EXPECT_EQ(std::bit_cast<std::uint64_t>(other.GetParam(i)->Value()),
                  std::bit_cast<std::uint64_t>(saved[static_cast<size_t>(i)]))
            << "parameter " << i;
}

// Traced case: 47 bytes hold five whole values (40 bytes) and 7 spare bytes. Parameters 0 to 4
// take the defaults and the rest keep kOthers. Any short read returns -1, yet the whole values it
// got are still applied.
TEST_F(ExpectedParams, ShortStateSetsWhatItHoldsAndTheRestKeepTheirValues) {
    struct Case {
        size_t bytes;
        int wholeValues;
    } cases[] = {{0, 0}, {7, 0}, {40, 5}, {47, 5}, {kDataBytes - 1, kParams - 1}};
    for (const Case& c : cases) {
        SetAll(kOthers);
        Bytes data = DataOf(kDefaults);
        data.resize(c.bytes);
        EXPECT_EQ(plugin.UnserializeState(data, 0), -1) << c.bytes << " bytes";
        Values expected = kOthers;
        std::copy(kDefaults.begin(), kDefaults.begin() + c.wholeValues, expected.begin());
        EXPECT_EQ(ValuesNow(), expected) << c.bytes << " bytes";
    }
}

// Reading stops after kParams values. The extra 1234.0 is neither applied nor treated as an error,
// and the result is still kDataBytes.
TEST_F(ExpectedParams, BytesAfterTheLastValueAreIgnored) {
    SetAll(kOthers);
    Bytes data = DataOf(kDefaults);
    AppendDouble(data, 1234.0);
    ASSERT_EQ(data.size(), static_cast<size_t>(kDataBytes) + 8);
    EXPECT_EQ(plugin.UnserializeState(data, 0), kDataBytes);
    EXPECT_EQ(ValuesNow(), kDefaults);
}

// Starting at 8 skips the foreign header and returns 8 + kDataBytes. A negative position, or one
// past the end, returns -1 and leaves every value as it was.
TEST_F(ExpectedParams, ReadingStartsAtTheGivenPosition) {
    Bytes data;
    AppendDouble(data, 7.0); // someone else's header
    const Bytes values = DataOf(kOthers);
    data.insert(data.end(), values.begin(), values.end());
    EXPECT_EQ(plugin.UnserializeState(data, 8), 8 + kDataBytes);
    EXPECT_EQ(ValuesNow(), kOthers);

    EXPECT_EQ(plugin.UnserializeState(data, -1), -1);
    EXPECT_EQ(plugin.UnserializeState(data, 200), -1);
    EXPECT_EQ(ValuesNow(), kOthers);
}

// Parameter 6 restores like a switch, with 0.5 going up to 1 and 0.49 down to 0. 10 for parameter
// 2 clamps to 0, -5 for parameter 0 clamps to 0.5, and 1e308 for parameter 11 clamps to 100. NaN
// for parameter 5 ends at 0.
TEST_F(ExpectedParams, StoredValuesAreSnappedAndClampedLikeHostSettings) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        int param;
        double stored, restored;
    } cases[] = {{6, 0.5, 1},    {6, 0.49, 0},     {6, 3.0, 1},         {6, -1.0, 0}, {2, 10.0, 0},
                 {0, -5.0, 0.5}, {11, 1e308, 100}, {2, -12.34, -12.34}, {5, nan, 0}};
    for (const Case& c : cases) {
        Values stored = kDefaults;
        stored[static_cast<size_t>(c.param)] = c.stored;
        plugin.UnserializeState(DataOf(stored), 0);
        EXPECT_EQ(plugin.GetParam(c.param)->Value(), c.restored)
            << "parameter " << c.param << " " << c.stored;
    }
}

// For each index in turn, OnParamReset calls OnParamChange and then OnParamChangeUI, and the UI
// call carries the given source.
TEST_F(ExpectedParams, ParamResetReportsEveryParameterInIndexOrder) {
    plugin.OnParamReset(iplug::kPresetRecall);
    std::vector<TestPlugin::Call> expected;
    for (int i = 0; i < kParams; ++i) {
        expected.push_back({"change", i, 0.0});
        expected.push_back({"changeUI", i, static_cast<double>(iplug::kPresetRecall)});
    }
    EXPECT_EQ(plugin.calls, expected);
}

// OnRestoreState sends exactly one value call per parameter, in index order. Parameter 2 at -25
// must arrive normalised, as 0.5, not as -25.
TEST_F(ExpectedParams, RestoredStateSendsEveryNormalisedValueToTheEditor) {
    plugin.GetParam(2)->Set(-25);
    plugin.OnRestoreState();
    ASSERT_EQ(plugin.calls.size(), static_cast<size_t>(kParams));
    for (int i = 0; i < kParams; ++i)
        EXPECT_EQ(plugin.calls[static_cast<size_t>(i)],
                  (TestPlugin::Call{"value", i, plugin.GetParam(i)->GetNormalized()}));
    EXPECT_EQ(plugin.calls[2].value, 0.5);
}

// Host changes wait for the next idle tick and are then delivered in index order, each index once
// however often it was sent, with indices outside the list dropped. The value sent is the
// normalised value at tick time: 500 clamps to the maximum, so it arrives as 1.0. OnIdle follows
// the forwarding on each tick, and the second tick forwards nothing.
TEST_F(ExpectedParams, IdleTickForwardsHostChangesOnceThenCallsOnIdle) {
    plugin.GetParam(7)->Set(500);
    plugin.SendParameterValueFromAPI(7);
    plugin.SendParameterValueFromAPI(3);
    plugin.SendParameterValueFromAPI(7);
    plugin.SendParameterValueFromAPI(kParams); // no such parameter
    plugin.SendParameterValueFromAPI(-1);
    plugin.OnIdleTick();
    plugin.OnIdleTick();
    const std::vector<TestPlugin::Call> expected{{"value", 3, plugin.GetParam(3)->GetNormalized()},
                                                 {"value", 7, 1.0},
                                                 {"idle", -1, 0.0},
                                                 {"idle", -1, 0.0}};
    EXPECT_EQ(plugin.calls, expected);
}

// The message reaches DeliverControlMsg with its control tag, message tag and bytes without
// waiting for an idle tick.
TEST_F(ExpectedParams, ControlMessagesReachTheEditorHook) {
    const float record[4] = {13, 1, 0, 0.5f};
    plugin.SendControlMsgFromDelegate(13, 0, sizeof record, record);
    ASSERT_EQ(plugin.calls.size(), 1u);
    EXPECT_EQ(plugin.calls[0], (TestPlugin::Call{"msg", 13, 0.0}));
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    EXPECT_EQ(plugin.lastMessage, std::vector<unsigned char>(bytes, bytes + sizeof record));
}

// Valid indices are 0 to NParams()-1. Any other index gives nullptr from both the mutable and the
// const GetParam.
TEST(PluginBase, ParametersOutsideTheListAreNotThere) {
    TestPlugin plugin(TestConfig(kParams, 1));
    EXPECT_EQ(plugin.NParams(), kParams);
    EXPECT_NE(plugin.GetParam(kParams - 1), nullptr);
    EXPECT_EQ(plugin.GetParam(kParams), nullptr);
    EXPECT_EQ(plugin.GetParam(-1), nullptr);
    EXPECT_EQ(std::as_const(plugin).GetParam(kParams), nullptr);
}

// The plugin name is cut to 128 characters. The version comes back as the config's vendorVersion,
// 0x00010100, which is 65792.
TEST(PluginBase, NamesAreCutTo128Characters) {
    iplug::Config config = TestConfig(0, 0);
    config.pluginName = std::string(200, 'p');
    config.mfrName = "Tester";
    const TestPlugin plugin(config);
    EXPECT_EQ(std::string(plugin.GetPluginName()), std::string(128, 'p'));
    EXPECT_STREQ(plugin.GetMfrName(), "Tester");
    EXPECT_EQ(plugin.GetPluginVersion(), 65792);
}

// A negative parameter count or a negative preset count throws invalid_argument from the
// constructor.
TEST(PluginBase, NegativeCountsAreAConstructionError) {
    EXPECT_THROW(TestPlugin(TestConfig(-1, 0)), std::invalid_argument);
    EXPECT_THROW(TestPlugin(TestConfig(1, -1)), std::invalid_argument);
}

// A slot counts as initialised only once MakePreset fills it. Pruning removes the unfilled slot,
// and with none left the current name is empty, selection fails and MakePreset has no slot to
// fill.
TEST(Presets, PruningLeavesNoneOfTheUnfilledSlots) {
    TestPlugin plugin(TestConfig(kParams, 1));
    EXPECT_EQ(plugin.NPresets(), 1);
    EXPECT_FALSE(plugin.PresetIsInitialized(0));
    plugin.PruneUninitializedPresets();
    EXPECT_EQ(plugin.NPresets(), 0);
    EXPECT_STREQ(plugin.GetCurrentPresetName(), "");
    EXPECT_FALSE(plugin.SelectPreset(""));
    EXPECT_FALSE(plugin.MakePreset("Late"));
}

// MakePreset fills slots in order, and SelectPreset finds a preset by name, refusing unknown,
// empty or null names. After pruning, the two filled slots stay at 0 and 1 and the current preset
// is still Hard. An index past the end gives an empty name.
TEST(Presets, PruningKeepsFilledSlotsAndTheCurrentOne) {
    TestPlugin plugin(TestConfig(kParams, 4));
    EXPECT_TRUE(plugin.MakePreset("Soft"));
    EXPECT_TRUE(plugin.MakePreset("Hard"));
    EXPECT_TRUE(plugin.SelectPreset("Hard"));
    EXPECT_FALSE(plugin.SelectPreset("Missing"));
    EXPECT_FALSE(plugin.SelectPreset(""));
    EXPECT_FALSE(plugin.SelectPreset(nullptr));
    EXPECT_EQ(plugin.GetCurrentPresetIdx(), 1);
    plugin.PruneUninitializedPresets();
    ASSERT_EQ(plugin.NPresets(), 2);
    EXPECT_STREQ(plugin.GetPresetName(0), "Soft");
    EXPECT_STREQ(plugin.GetCurrentPresetName(), "Hard");
    EXPECT_STREQ(plugin.GetPresetName(2), "");
}
