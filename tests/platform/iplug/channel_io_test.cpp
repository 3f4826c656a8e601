/*
 * Checks the channel-layout text format, in which configurations are separated by spaces, each is
 * written inputs-outputs, and buses are joined by dots. It covers how ParseChannelIO, IOConfig's
 * channel queries and Matches, and the processor's LegalIO read that format, as well as the
 * processor's stream defaults. The parser returns something testable as bool that is false for any
 * malformed text, and the processor turns that result into invalid_argument at construction.
 */
#include "IPlugProcessor.h"
#include "IPlugStructs.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

using iplug::IOConfig;
using iplug::ParseChannelIO;

// "2.2-2" is a stereo main input, a stereo sidechain bus and one stereo output. MainChannels
// reports bus 0 of each side, so both configurations give 2 in and 2 out.
TEST(ChannelIO, SidechainAndPlainStereoConfigurations) {
    const auto configs = ParseChannelIO("2.2-2 2-2");
    ASSERT_TRUE(configs);
    ASSERT_EQ(configs->size(), 2u);
    EXPECT_EQ((*configs)[0].inputBuses, (std::vector<int>{2, 2}));
    EXPECT_EQ((*configs)[0].outputBuses, (std::vector<int>{2}));
    EXPECT_EQ((*configs)[1].inputBuses, (std::vector<int>{2}));
    EXPECT_EQ((*configs)[1].outputBuses, (std::vector<int>{2}));
    for (const IOConfig& config : *configs) {
        EXPECT_EQ(config.MainChannels().inChannels, 2);
        EXPECT_EQ(config.MainChannels().outChannels, 2);
    }
    // Asking for a bus a configuration lacks, whether past its end or negative, gives 0 channels
    // rather than failing.
    EXPECT_EQ((*configs)[0].NInputChannels(1), 2);
    EXPECT_EQ((*configs)[1].NInputChannels(1), 0);
    EXPECT_EQ((*configs)[1].NOutputChannels(3), 0);
    EXPECT_EQ((*configs)[1].NInputChannels(-1), 0);
}

// Leading, trailing and repeated spaces separate configurations without adding empty ones. A bus
// may have 0 channels, and either side may list several buses.
TEST(ChannelIO, OtherWellFormedTexts) {
    struct Case {
        const char* text;
        size_t count;
        std::vector<int> firstInputs, firstOutputs;
    } cases[] = {
        {"1-1", 1, {1}, {1}},      {"0-2", 1, {0}, {2}},           {"  2-2   1-1 ", 2, {2}, {2}},
        {"2-2.2", 1, {2}, {2, 2}}, {"2.2.1-8", 1, {2, 2, 1}, {8}},
    };
    for (const Case& c : cases) {
        const auto configs = ParseChannelIO(c.text);
        ASSERT_TRUE(configs) << c.text;
        EXPECT_EQ(configs->size(), c.count) << c.text;
        EXPECT_EQ(configs->front().inputBuses, c.firstInputs) << c.text;
        EXPECT_EQ(configs->front().outputBuses, c.firstOutputs) << c.text;
    }
}

// These are refused: empty or blank text, a side with no bus, an empty bus between dots, a second
// dash, signs, commas, trailing junk, a lone count, and a count too large for an int.
TEST(ChannelIO, MalformedTextsAreRefused) {
    for (const char* text : {"", "   ", "2", "2-", "-2", "2.-2", "2..2-2", "a-2", "2-2-2", "2-2x", "2,2-2",
                             "2-2 3", "+2-2", "99999999999-2"})
        EXPECT_FALSE(ParseChannelIO(text)) << '"' << text << '"';
}

// Matches takes main input, sidechain input and output counts. A sidechain count of 0 matches only
// a configuration without a second input bus, and a count of 2 only one that has it.
TEST(ChannelIO, CountsMatchOnlyAConfigurationWithTheSameBuses) {
    const auto configs = ParseChannelIO("2.2-2 2-2");
    ASSERT_TRUE(configs);
    EXPECT_TRUE((*configs)[0].Matches(2, 2, 2));
    EXPECT_FALSE((*configs)[0].Matches(2, 0, 2));
    EXPECT_TRUE((*configs)[1].Matches(2, 0, 2));
    EXPECT_FALSE((*configs)[1].Matches(2, 2, 2));
}

namespace {

class Processor : public iplug::IPlugProcessor {
  public:
    using IPlugProcessor::IPlugProcessor;
    void ProcessBlock(double**, double**, int) override {}
};

iplug::Config ConfigWith(const char* channelIO, int latency) {
    iplug::Config config;
    config.channelIOStr = channelIO;
    config.latency = latency;
    return config;
}

} // namespace

// LegalIO is true when some configuration matches. 2.2-2 fits the first configuration and 2.0-2
// the second, while 1-1, mono out, a mono sidechain and no main input fit neither.
TEST(Processor, LegalChannelCountsAreThoseOfSomeConfiguration) {
    const Processor processor(ConfigWith("2.2-2 2-2", 0));
    ASSERT_EQ(processor.NIOConfigs(), 2);
    struct Case {
        int mainIn, sidechainIn, out;
        bool legal;
    } cases[] = {{2, 2, 2, true},  {2, 0, 2, true},  {1, 0, 1, false},
                 {2, 2, 1, false}, {2, 1, 2, false}, {0, 2, 2, false}};
    for (const Case& c : cases)
        EXPECT_EQ(processor.LegalIO(c.mainIn, c.sidechainIn, c.out), c.legal)
            << c.mainIn << "." << c.sidechainIn << "-" << c.out;
}

TEST(Processor, MalformedChannelConfigurationIsAConstructionError) {
    EXPECT_THROW(Processor(ConfigWith("2-", 0)), std::invalid_argument);
}

// Sample rate and block size start at 48000 and 512 before any host sets them, and latency comes
// straight from the config.
TEST(Processor, StreamSettingsStartAtTheFrameworkDefaults) {
    const Processor processor(ConfigWith("2-2", 64));
    EXPECT_EQ(processor.GetSampleRate(), 48000.0);
    EXPECT_EQ(processor.GetBlockSize(), 512);
    EXPECT_EQ(processor.GetTailSize(), 0);
    EXPECT_EQ(processor.GetLatency(), 64);
    EXPECT_FALSE(processor.GetBypassed());
}
