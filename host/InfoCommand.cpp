// auhost info: what a host learns of a component before using it.

#include "Commands.h"

#include <cstdio>

namespace {

constexpr char kHelp[] = R"(usage: auhost info [BUNDLE]

Prints the component's identity from the bundle's Info.plist and from the unit's class info,
its channel configurations, latency and tail time (with the unit set to 44100 Hz), and every
parameter: ID, name, unit, range, default, flags, clump and the text of the default value.
BUNDLE defaults to the build's bundle.

Exit status: 0 done, 1 the unit failed, 2 bad input (an unreadable bundle).
)";

// Set as the output sample rate before latency and tail time are read, and used to turn their
// seconds into frames.
constexpr double kSampleRate = 44100.0;

std::string identity(OSType type, OSType subtype, OSType manufacturer, UInt32 version) {
    // A version of 0x00010203 reads "version 1.2.3 (66051)".
    return fourCharText(type) + " " + fourCharText(subtype) + " " + fourCharText(manufacturer) +
           ", version " + versionText(version) + " (" + std::to_string(version) + ")";
}

std::string channelConfigurations(const Unit& unit) {
    UInt32 size = 0;
    // When the size cannot be learned, the property is taken as unsupported and no configuration
    // is listed.
    if (AudioUnitGetPropertyInfo(unit.get(), kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global,
                                 0, &size, nullptr) != noErr) {
        return "any (the unit lists none)";
    }
    // The entry count comes from the byte size the unit reports: 8 bytes hold two AUChannelInfo
    // pairs of two 16-bit counts.
    std::vector<AUChannelInfo> configurations(size / sizeof(AUChannelInfo));
    AudioUnitGetProperty(unit.get(), kAudioUnitProperty_SupportedNumChannels, kAudioUnitScope_Global, 0,
                         configurations.data(), &size);
    std::string text;
    for (const AUChannelInfo& configuration : configurations) {
        // Pairs {1, 1} and {2, 2} give "1-1, 2-2". Counts are printed as the unit gives them,
        // negative ones included.
        text += (text.empty() ? "" : ", ") + std::to_string(configuration.inChannels) + "-" +
                std::to_string(configuration.outChannels);
    }
    return text + " (main input - output channels)";
}

std::string busText(const Unit& unit, AudioUnitScope scope) {
    UInt32 count = 0;
    // When the count cannot be read it stays 0, and the text is just "0".
    unit.get(kAudioUnitProperty_ElementCount, count, scope);
    std::string text = std::to_string(count);
    for (UInt32 bus = 0; bus < count; ++bus) {
        AudioStreamBasicDescription format{};
        if (unit.get(kAudioUnitProperty_StreamFormat, format, scope, bus) == noErr) {
            // Two stereo buses give "2 (2 ch, 2 ch)"; the parenthesis opens at bus 0 and closes
            // after the last bus.
            text += (bus == 0 ? " (" : ", ") + std::to_string(format.mChannelsPerFrame) + " ch";
        }
        text += bus + 1 == count ? ")" : "";
    }
    return text;
}

std::string secondsProperty(const Unit& unit, AudioUnitPropertyID id) {
    Float64 value = 0.0;
    // The error code is shown in place of a value, so a unit that does not answer is still listed.
    if (const OSStatus result = unit.get(id, value); result != noErr) {
        return "not given (error " + std::to_string(result) + ")";
    }
    char text[64];
    // A latency of 0.01 s prints "0.01 s (441 frames at 44100 Hz)".
    std::snprintf(text, sizeof text, "%g s (%g frames at %g Hz)", value, value * kSampleRate, kSampleRate);
    return text;
}

int run(Arguments& arguments) {
    // Every remaining argument is handed to takeBundle before the bundle is opened.
    while (!arguments.empty()) {
        arguments.takeBundle();
    }
    const LoadedBundle bundle = arguments.openBundle();
    const ComponentEntry& entry = bundle.entry;
    std::printf("bundle      %s\n", bundle.path.c_str());
    std::printf("identifier  %s\n", bundle.identifier.empty() ? "(none)" : bundle.identifier.c_str());
    std::printf("Info.plist  \"%s\": %s, factory %s\n", entry.name.c_str(),
                identity(entry.description.componentType, entry.description.componentSubType,
                         entry.description.componentManufacturer, entry.version)
                    .c_str(),
                entry.factoryFunction.c_str());

    const Unit unit(bundle.component);
    OSStatus result = noErr;
    // The unit's own class info is printed under the Info.plist identity, so the two can be
    // compared.
    const CFOwned<CFPropertyListRef> state = unit.classInfo(&result);
    if (state && CFGetTypeID(state.get()) == CFDictionaryGetTypeID()) {
        const auto dictionary = static_cast<CFDictionaryRef>(state.get());
        const auto code = [dictionary](const char* key) {
            return static_cast<UInt32>(integerAt(dictionary, key).value_or(-1));
        };
        std::printf("class info  %s\n",
                    identity(code("type"), code("subtype"), code("manufacturer"), code("version")).c_str());
    } else {
        std::printf("class info  not given (error %d)\n", static_cast<int>(result));
    }
    std::printf("channels    %s\n", channelConfigurations(unit).c_str());
    std::printf("buses       input %s, output %s\n", busText(unit, kAudioUnitScope_Input).c_str(),
                busText(unit, kAudioUnitScope_Output).c_str());
    // Set before latency and tail time are read, so the frame counts printed below use the same
    // rate. The result is not checked.
    unit.set(kAudioUnitProperty_SampleRate, Float64{kSampleRate}, kAudioUnitScope_Output, 0);
    std::printf("latency     %s\n", secondsProperty(unit, kAudioUnitProperty_Latency).c_str());
    std::printf("tail time   %s\n", secondsProperty(unit, kAudioUnitProperty_TailTime).c_str());

    const std::vector<Parameter> parameters = readParameters(unit);
    std::printf("parameters  %zu\n", parameters.size());
    std::printf("  %3s  %-16s %-14s %10s %10s %10s  %-12s %s\n", "ID", "name", "unit", "minimum", "maximum",
                "default", "default text", "clump");
    for (const Parameter& parameter : parameters) {
        const AudioUnitParameterInfo& info = parameter.info;
        // The unit's text for its own default value, or "(none)" when none is given.
        const std::string defaultText = valueText(unit, parameter.id, info.defaultValue).value_or("(none)");
        std::printf("  %3u  %-16s %-14s %10g %10g %10g  %-12s %s\n", static_cast<unsigned>(parameter.id),
                    parameter.name.c_str(), unitDescription(parameter).c_str(),
                    static_cast<double>(info.minValue), static_cast<double>(info.maxValue),
                    static_cast<double>(info.defaultValue), ("\"" + defaultText + "\"").c_str(),
                    parameter.clumpName.empty() ? "-" : parameter.clumpName.c_str());
        std::printf("       flags: %s\n", flagNames(info.flags).c_str());
        if (!parameter.valueStrings.empty()) {
            std::string strings;
            for (const std::string& text : parameter.valueStrings) {
                // Strings "Off" and "On" print as "Off", "On", each in double quotes.
                strings += (strings.empty() ? "\"" : ", \"") + text + "\"";
            }
            std::printf("       value strings: %s\n", strings.c_str());
        }
    }
    // Once everything is printed, the function returns 0; it reports no failure through its
    // result.
    return 0;
}

} // namespace

// Ties the command name "info" to its help text and its entry point.
const Command kInfoCommand{"info", kHelp, run};
