/*
 * Parses channel configuration text into per-bus channel counts and answers per-bus questions
 * about the result. The text is split on spaces into items, each item on its first '-' into inputs
 * and outputs, and each side on '.' into bus counts; any bad piece rejects the whole text.
 */
#include "IPlugStructs.h"

#include <algorithm>
#include <charconv>

namespace iplug {

namespace {

int ChannelsOn(const std::vector<int>& buses, int bus) {
    // Buses beyond the list read as 0, so a configuration without a sidechain matches a sidechain
    // count of 0.
    return bus >= 0 && bus < static_cast<int>(buses.size()) ? buses[static_cast<size_t>(bus)] : 0;
}

// "2.2" -> {2, 2}; every bus a plain decimal count.
std::optional<std::vector<int>> ParseBuses(std::string_view text) {
    std::vector<int> buses;
    while (true) {
        const size_t dot = text.find('.');
        const std::string_view bus = text.substr(0, dot);
        int channels = 0;
        const auto [end, error] = std::from_chars(bus.data(), bus.data() + bus.size(), channels);
        // from_chars must consume the whole bus, which rejects "2..2", "+2" and trailing text. It
        // does accept a leading '-', so the channels check rejects "-1".
        if (bus.empty() || error != std::errc() || end != bus.data() + bus.size() || channels < 0)
            return std::nullopt;
        buses.push_back(channels);
        if (dot == std::string_view::npos)
            return buses;
        text.remove_prefix(dot + 1);
    }
}

} // namespace

int IOConfig::NInputChannels(int bus) const {
    return ChannelsOn(inputBuses, bus);
}
int IOConfig::NOutputChannels(int bus) const {
    return ChannelsOn(outputBuses, bus);
}

bool IOConfig::Matches(int mainInChannels, int sidechainInChannels, int outChannels) const {
    return NInputChannels(0) == mainInChannels && NInputChannels(1) == sidechainInChannels &&
           NOutputChannels(0) == outChannels;
}

std::optional<std::vector<IOConfig>> ParseChannelIO(std::string_view text) {
    std::vector<IOConfig> configs;
    size_t pos = 0;
    while (true) {
        pos = text.find_first_not_of(' ', pos);
        if (pos == std::string_view::npos)
            break;
        const size_t end = std::min(text.find(' ', pos), text.size());
        const std::string_view item = text.substr(pos, end - pos);
        // Only the first '-' splits, so "2-2-2" leaves "2-2" as outputs, which ParseBuses rejects.
        const size_t dash = item.find('-');
        if (dash == std::string_view::npos)
            return std::nullopt;
        auto inputs = ParseBuses(item.substr(0, dash));
        auto outputs = ParseBuses(item.substr(dash + 1));
        if (!inputs || !outputs)
            return std::nullopt;
        configs.push_back({std::move(*inputs), std::move(*outputs)});
        pos = end;
    }
    // Empty or all-blank text yields no configurations and is rejected.
    if (configs.empty())
        return std::nullopt;
    return configs;
}

} // namespace iplug
