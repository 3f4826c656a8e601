#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace iplug {

// Everything a plug-in tells the framework at construction, in this order.
struct Config {
    int nParams = 0;
    int nPresets = 0;
    std::string channelIOStr; // e.g. "2.2-2 2-2", parsed by ParseChannelIO
    std::string pluginName;   // kept up to kMaxPluginNameLen characters
    std::string productName;
    std::string mfrName;
    int vendorVersion = 0; // major in the high 16 bits, minor and bug-fix one byte each
    int uniqueID = 0;      // four-character code, first character in the top byte
    int mfrID = 0;
    int latency = 0; // frames
    bool plugDoesMidiIn = false;
    bool plugDoesMidiOut = false;
    bool plugDoesMPE = false;
    bool plugDoesChunks = false; // false: the state is the parameter values only
    int plugType = 0;            // 0: effect
    bool plugHasUI = false;
    int plugWidth = 0;
    int plugHeight = 0;
    int plugMinWidth = 0;
    int plugMaxWidth = 0;
    int plugMinHeight = 0;
    int plugMaxHeight = 0;
    bool plugHostResize = false;
    std::string bundleID;
};

// Per-instance settings from the component glue to the plug-in constructor.
struct InstanceInfo {
    std::string mCocoaViewFactoryClassName;
};

// Channel counts of one direction pair, as a host is told them.
struct ChannelCounts {
    int inChannels = 0;
    int outChannels = 0;
};

// One channel configuration: the channel count of each bus. Input bus 0 is the main input,
// input bus 1 (when present) the sidechain.
struct IOConfig {
    std::vector<int> inputBuses;
    std::vector<int> outputBuses;

    int NInputChannels(int bus) const; // 0 for a bus the configuration lacks
    int NOutputChannels(int bus) const;
    ChannelCounts MainChannels() const { return {NInputChannels(0), NOutputChannels(0)}; }
    // True when the counts equal this configuration's main input, sidechain and main output.
    bool Matches(int mainInChannels, int sidechainInChannels, int outChannels) const;
};

// Reads configurations such as "2.2-2 2-2": separated by blanks; input buses before the "-",
// output buses after it; buses separated by "."; each bus a channel count. Nothing for a
// malformed text.
std::optional<std::vector<IOConfig>> ParseChannelIO(std::string_view text);

} // namespace iplug
