/*
 * Builds the processor's channel configurations from the config's text at construction, throwing
 * on a malformed one, and answers whether a host's channel layout matches any of them.
 */
#include "IPlugProcessor.h"

#include <algorithm>
#include <stdexcept>
#include <string>

namespace iplug {

namespace {

std::vector<IOConfig> ParsedOrThrow(const std::string& channelIO) {
    auto configs = ParseChannelIO(channelIO);
    if (!configs)
        throw std::invalid_argument("malformed channel configurations: \"" + channelIO + "\"");
    return std::move(*configs);
}

} // namespace

IPlugProcessor::IPlugProcessor(const Config& config)
    : mIOConfigs(ParsedOrThrow(config.channelIOStr)), mLatency(config.latency) {}

bool IPlugProcessor::LegalIO(int mainInChannels, int sidechainInChannels, int outChannels) const {
    return std::any_of(mIOConfigs.begin(), mIOConfigs.end(), [&](const IOConfig& config) {
        return config.Matches(mainInChannels, sidechainInChannels, outChannels);
    });
}

} // namespace iplug
