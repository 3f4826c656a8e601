#pragma once

// What each of the unit's parameters is expected to be, written for the tests on their own, apart from
// the product's table, so that a test comparing the two catches a fault in either. Every per-parameter
// table of the tests is sized by kParameterCount: a parameter added here or to the product shows up as
// a table that no longer builds or a count check that fails, never as a parameter left unchecked.

#include <array>
#include <cstddef>

namespace expected {

inline constexpr int kParameterCount = 12;

template <typename T> using PerParameter = std::array<T, kParameterCount>;

// Exactly one value per parameter, in index order. A std::array given fewer values would fill the rest
// with zeros without a word; a list one short or one long of the count does not build here.
template <typename T, typename... Values> constexpr PerParameter<T> perParameter(Values... values) {
    static_assert(sizeof...(Values) == kParameterCount, "one value per parameter, in index order");
    return {static_cast<T>(values)...};
}

// How an Audio Unit host is told a parameter's unit.
enum class HostUnit { generic, custom, boolean };

struct Parameter {
    // The processor's row.
    const char* id;
    const char* name;
    const char* unit;
    float minimum;
    float maximum;
    double step; // the 32-bit step, widened
    float initial;
    bool boolean;
    const char* group;
    // The host parameter made from it.
    bool exponential;  // shown on a logarithmic scale
    const char* label; // the framework's label: the unit name of a custom unit, shown after a value
    HostUnit hostUnit;
    int precision; // decimals of a value shown without a display function
    bool displayFunction;
};

inline constexpr double kStepTenth = 0.10000000149011612;        // the float nearest to 0.1
inline constexpr double kStepThousandth = 0.0010000000474974513; // the float nearest to 0.001

// clang-format off
inline constexpr auto parameters = perParameter<Parameter>(
    //        id              name              unit  min     max      step             initial bool   group       exp    label HostUnit             prec  display
    Parameter{"attackIn",     "Attack",         "ms", 0.5f,   50.0f,   kStepTenth,      0.5f,   false, "Main",     true,  "",   HostUnit::generic,   1,    true},
    Parameter{"releaseIn",    "Release",        "ms", 30.0f,  3000.0f, 1.0,             30.0f,  false, "Main",     true,  "",   HostUnit::generic,   0,    true},
    Parameter{"thresholdIn",  "Threshold",      "dB", -50.0f, 0.0f,    kStepTenth,      -50.0f, false, "Main",     false, "dB", HostUnit::custom,    1,    true},
    Parameter{"ratio0In",     "Post-Threshold", "",   0.5f,   20.0f,   kStepTenth,      20.0f,  false, "Ratios",   true,  "",   HostUnit::generic,   1,    false},
    Parameter{"ratio1In",     "Pre-Threshold",  "",   0.5f,   1.5f,    kStepTenth,      1.0f,   false, "Ratios",   true,  "",   HostUnit::generic,   1,    false},
    Parameter{"makeupIn",     "Makeup",         "dB", -6.0f,  50.0f,   kStepTenth,      0.0f,   false, "Utility",  false, "dB", HostUnit::custom,    1,    true},
    Parameter{"sidechainIn",  "Sidechain",      "",   0.0f,   1.0f,    kStepThousandth, 0.0f,   true,  "Detector", false, "",   HostUnit::boolean,   3,    false},
    Parameter{"cutoffIn",     "High Pass",      "Hz", 1.0f,   500.0f,  1.0,             1.0f,   false, "Detector", true,  "",   HostUnit::generic,   0,    true},
    Parameter{"stereoLinkIn", "Stereo Link",    "%",  0.0f,   100.0f,  1.0,             0.0f,   false, "Detector", false, "%",  HostUnit::custom,    0,    false},
    Parameter{"softnessIn",   "Softness",       "dB", 0.0f,   24.0f,   kStepTenth,      0.0f,   false, "Knee",     false, "dB", HostUnit::custom,    1,    true},
    Parameter{"colorIn",      "Color",          "dB", -24.0f, 24.0f,   kStepTenth,      0.0f,   false, "Knee",     false, "dB", HostUnit::custom,    1,    true},
    Parameter{"mixIn",        "Mix",            "%",  0.0f,   100.0f,  1.0,             100.0f, false, "Utility",  false, "",   HostUnit::generic,   0,    true}
);
// clang-format on

// The values of a fresh instance, in index order.
template <typename T = double> constexpr PerParameter<T> initialValues() {
    PerParameter<T> values{};
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = static_cast<T>(parameters[i].initial);
    }
    return values;
}

} // namespace expected
