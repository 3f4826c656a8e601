// auhost validate: a validation suite in the manner of the trusted Audio Unit validators. Each
// check drives fresh instances through the Audio Unit API only and prints one line.

#include "Validation.h"

#include <functional>

using namespace validate;

namespace {

const char* const kHelp = R"(usage: auhost validate [BUNDLE]

Validates the component the way Audio Unit validation tools do: open and close timing on the
factory and legacy roads, default formats and values, property sizes, latency and tail time,
parameter information and value texts, every channel configuration and illegal ones, rendering
at 44100 to 192000 Hz in blocks of 1 to 4096 frames (odd sizes too), refusal of too many frames,
reset, bypass and new rates while running (compared with a new instance), NaN, infinite and
subnormal input, parameter fuzzing while rendering, state round trips and restores of garbage,
many instances at once, rendering in place and by connection, and the Cocoa view (found through
the bundle, drawn, opened again, opened while rendering). One line per check, then a count.
BUNDLE defaults to the build's bundle.

Exit status: 0 every check passed, 1 a check failed, 2 bad input (an unreadable bundle).
)";

// Each rate becomes its own render check.
constexpr double kRates[] = {44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0};

struct Check {
    std::string name;
    std::function<std::string(Context&)> run;
};

// Gives 12 checks, then 6 render sweeps, then 13 more: 31 in total, run in this order. The first
// check runs while context.parameters is still empty.
std::vector<Check> allChecks() {
    std::vector<Check> checks = {
        {"open and close, factory road", checkFactoryRoad},
        {"open and close, legacy entry road", checkLegacyRoad},
        {"default stream formats", checkDefaultFormats},
        {"property sizes and an unknown property", checkPropertySizes},
        {"latency and tail time", checkTailTime},
        {"default values", checkDefaultValues},
        {"parameter information", checkParameterInfo},
        {"value texts", checkValueTexts},
        {"set and get, out of range, NaN and infinities", checkSetAndGet},
        {"values across reset and initialisation", checkValuesAcrossReset},
        {"channel configurations", checkChannelConfigurations},
        {"illegal channel configurations", checkIllegalChannels},
    };
    for (const double rate : kRates) {
        checks.push_back({format("render at %g Hz", rate),
                          [rate](Context& context) { return renderSweep(context, rate); }});
    }
    const Check later[] = {
        {"slicing", checkSlicing},
        {"maximum frames per slice", checkMaximumFrames},
        {"reset while running", checkResetWhileRunning},
        {"bypass while running", checkBypass},
        {"sample-rate changes", checkRateChanges},
        {"NaN, infinite and subnormal input", checkNonFiniteInput},
        {"parameter fuzzing while rendering", checkParameterFuzzing},
        {"state round trip", checkStateRoundTrip},
        {"restore of garbage states", checkGarbageState},
        {"many instances at once", checkManyInstances},
        {"render in place, into the unit's buffers, by connection", checkInputRoads},
        {"unconnected sidechain", checkUnconnectedSidechain},
        {"Cocoa view", checkCocoaView},
    };
    checks.insert(checks.end(), std::begin(later), std::end(later));
    return checks;
}

// Every remaining argument goes to takeBundle until none is left; openBundle then loads the
// result.
int run(Arguments& arguments) {
    while (!arguments.empty()) {
        arguments.takeBundle();
    }
    const LoadedBundle bundle = arguments.openBundle();
    const ComponentEntry& entry = bundle.entry;
    std::printf("validating %s: \"%s\" %s %s %s, version %s\n", bundle.path.c_str(), entry.name.c_str(),
                fourCharText(entry.description.componentType).c_str(),
                fourCharText(entry.description.componentSubType).c_str(),
                fourCharText(entry.description.componentManufacturer).c_str(),
                versionText(entry.version).c_str());

    // The context holds `bundle` by reference, and the bundle lives until run returns. The
    // generator's fixed seed makes the random values the same on every run.
    Context context{bundle, {}};
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    for (const Check& check : allChecks()) {
        std::string status;
        std::string detail;
        try {
            detail = check.run(context);
            status = "PASS";
            ++passed;
        } catch (const CheckSkipped& skip) {
            status = "SKIP";
            detail = skip.what();
            ++skipped;
        } catch (const std::exception& failure) {
            status = "FAIL";
            detail = failure.what();
            ++failed;
        }
        std::printf("%s  %s: %s\n", status.c_str(), check.name.c_str(), detail.c_str());
        // Flushing shows each line as soon as its check ends, even if a later check never returns.
        std::fflush(stdout);
        if (context.parameters.empty()) { // after the first check, which times the very first open
            // The parameters are read from a fresh temporary instance, which is closed again at
            // the end of the statement.
            context.parameters = readParameters(Unit(bundle.component));
        }
    }
    std::printf("%d passed, %d failed", passed, failed);
    if (skipped > 0) {
        std::printf(", %d skipped", skipped);
    }
    std::printf("\n");
    // Skipped checks do not affect the exit status; only a failure does.
    return failed == 0 ? 0 : kExitFailure;
}

} // namespace

const Command kValidateCommand{"validate", kHelp, run};
