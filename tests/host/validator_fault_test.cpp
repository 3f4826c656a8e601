// auhost validate run on the test bundle QuorvaltimenFaulty.component with one fault planted at a
// time (ValidatorFaults.h): the check the fault is for fails, and its line says why. Without a fault
// the test bundle passes every check, so a check that fails below fails for its fault; and every
// check of the validator has a fault here that fails it.

#include "ValidatorFaults.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// exitCode stays -1 when the pipe cannot be opened or the child does not exit normally, so neither
// case passes as 0 or 1.
struct Outcome {
    int exitCode = -1;
    std::string out; // stdout and stderr
};

// `auhost validate` on the test bundle with the fault planted.
Outcome validate(Fault fault) {
    // The child inherits QV_FAULT through popen; clearing it for Fault::None stops the fault of an
    // earlier case in this process from lingering.
    if (fault == Fault::None) {
        unsetenv("QV_FAULT");
    } else {
        setenv("QV_FAULT", faultEntry(fault).name, 1);
    }
    Outcome outcome;
    // AUHOST and FAULTY_BUNDLE are joined to the surrounding literals at compile time, so both
    // must expand to string literals; 2>&1 folds the validator's stderr into the captured text.
    FILE* pipe = popen("'" AUHOST "' validate '" FAULTY_BUNDLE "' 2>&1", "r");
    if (pipe == nullptr) {
        return outcome;
    }
    std::array<char, 4096> chunk{};
    // Reads until fread returns 0 at the end of the stream, so the whole output is kept.
    for (size_t read; (read = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) {
        outcome.out.append(chunk.data(), read);
    }
    const int status = pclose(pipe);
    // A child killed by a signal is not WIFEXITED and maps to -1, so a crash never counts as the
    // expected exit 1.
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// The lines of the checks, "STATUS  NAME: DETAIL", in order.
std::vector<std::string> checkLines(const std::string& out) {
    // Only lines that open with a status word and two blanks are kept; banners and other output
    // are dropped, and the lines keep their order.
    std::vector<std::string> result;
    std::istringstream stream(out);
    for (std::string line; std::getline(stream, line);) {
        if (line.starts_with("PASS  ") || line.starts_with("FAIL  ") || line.starts_with("SKIP  ")) {
            result.push_back(line);
        }
    }
    return result;
}

struct FaultCase {
    Fault fault;
    // The check the fault is for, or the start of the names of a family of checks ("render at",
    // the render at every rate): each of them fails.
    const char* check;
    const char* why; // part of its line

    // Compares the name just after the status prefix with check, over check's own length, so check
    // works as a prefix: "render at" matches every line whose name starts that way. The lines
    // given here come from checkLines and are at least six characters long, so the start position
    // is in range.
    bool isFor(const std::string& checkLine) const {
        constexpr size_t kStatusWidth = 6; // "PASS  "
        return checkLine.compare(kStatusWidth, std::strlen(check), check) == 0;
    }
};

// There is one case per fault, and two faults can aim at the same check, as both
// parameter-information faults do. Each why is a fragment that the check's failure line must
// contain.
const FaultCase kCases[] = {
    {Fault::InitialiseFailsFromThe100thInstance, "open and close, factory road",
     "AudioUnitInitialize in cycle 99 returns -10875"},
    {Fault::LegacyRoadRefusesInitialise, "open and close, legacy entry road",
     "AudioUnitInitialize in cycle 0 returns -10875"},
    {Fault::OutputFormatInterleaved, "default stream formats",
     "output bus 0 is not 32-bit float, packed, non-interleaved"},
    {Fault::TailTimeOfFourBytes, "property sizes and an unknown property", "TailTime is 4 bytes, not 8"},
    {Fault::TailTimeAtTheOldRate, "latency and tail time",
     "the tail time depends on how the rate was set: 0.5 s fresh, 0.5 s at 44100 Hz, 0.229687 s at 96000 Hz"},
    {Fault::DefaultIsTheMaximum, "default values", "Attack is 0.500000, its default 50.000000"},
    {Fault::ListsNoParameters, "parameter information", "no parameters"},
    {Fault::FirstParameterReadOnly, "parameter information", "Attack is not readable and writable"},
    {Fault::TextsReadAsMinimum, "value texts", "reads back as 0.500000, which shows otherwise"},
    {Fault::SetValuesLoseAStep, "set and get, out of range, NaN and infinities",
     "Attack did not retain 50.0"},
    {Fault::ResetRestoresADefault, "values across reset and initialisation", "values changed by a reset"},
    {Fault::ClaimsMonoToMono, "channel configurations", "AudioUnitInitialize in 1-1 returns"},
    {Fault::InitialisesInAnyLayout, "illegal channel configurations", "the unit initialises in 1-1"},
    {Fault::NaNStarts1023FrameBlocks, "render at", "output not finite of 1023 frames at"},
    {Fault::BlockStartNudged, "slicing", "in 64-frame slices at 44100 Hz, left frame 64 is"},
    {Fault::RendersTooManyFrames, "maximum frames per slice",
     "a render of 8192 frames against a maximum of 512 succeeds"},
    {Fault::ResetKeepsTheSignal, "reset while running", "the old audio is still there"},
    {Fault::BypassNeverTaken, "bypass while running", "a bypassed block differs from its input"},
    {Fault::RateIgnoredWhileInitialised, "sample-rate changes",
     "after SampleRate 96000 Hz the unit sounds otherwise than a new instance at that rate"},
    {Fault::NaNInputSticks, "NaN, infinite and subnormal input",
     "output not finite in block 5 after NaN or infinite input"},
    {Fault::ScheduledValuesUnclamped, "parameter fuzzing while rendering", "after fuzzing"},
    {Fault::RestoreDropsAValue, "state round trip", "restored values differ from the saved ones"},
    {Fault::RefusedStateChangesAValue, "restore of garbage states",
     "a refused state changed parameter values"},
    {Fault::DitherSharedByInstances, "many instances at once",
     "render the same input and settings differently"},
    {Fault::ConnectionIgnored, "render in place, into the unit's buffers, by connection",
     "rendering from a connected unit differs"},
    {Fault::UnconnectedSidechainNotSilent, "unconnected sidechain",
     "an unconnected sidechain renders unlike a silent one"},
    {Fault::CocoaViewWritable, "Cocoa view", "kAudioUnitProperty_CocoaUI has the wrong size or is writable"},
};

// gtest finds this by argument-dependent lookup and prints a failing case as the fault's name and
// description instead of raw bytes.
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << faultEntry(c.fault).name << " (" << faultEntry(c.fault).what << ")";
}

class ValidatorFault : public ::testing::TestWithParam<FaultCase> {};

// Exit 1 is expected, every line of the targeted check must read FAIL and contain why, and at
// least one such line must appear, so a renamed check cannot pass by producing no lines.
TEST_P(ValidatorFault, FailsTheCheckItIsForSayingWhy) {
    const FaultCase& c = GetParam();
    const Outcome outcome = validate(c.fault);
    EXPECT_EQ(outcome.exitCode, 1) << outcome.out;
    int failed = 0;
    for (const std::string& line : checkLines(outcome.out)) {
        if (c.isFor(line)) {
            EXPECT_TRUE(line.starts_with("FAIL  ")) << faultEntry(c.fault).what << ": " << line;
            EXPECT_NE(line.find(c.why), std::string::npos) << faultEntry(c.fault).what << ": " << line;
            ++failed;
        }
    }
    EXPECT_GE(failed, 1) << "no line for \"" << c.check << "\"\n" << outcome.out;
}

// Each test takes its fault's name as its suffix, so these names must be distinct and made only of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(EachCheck, ValidatorFault, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                             return std::string(faultEntry(info.param.fault).name);
                         });

// This is the baseline half: every line must be PASS, so a SKIP fails too, and must match some
// case's check; the count guards against output in which no line is recognised.
TEST(ValidatorFaultBundle, PassesEveryCheckWithoutAFaultAndEachCheckHasAFault) {
    const Outcome outcome = validate(Fault::None);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.out;
    int checks = 0;
    for (const std::string& line : checkLines(outcome.out)) {
        ++checks;
        EXPECT_TRUE(line.starts_with("PASS  ")) << line;
        EXPECT_TRUE(std::any_of(std::begin(kCases), std::end(kCases),
                                [&](const FaultCase& c) { return c.isFor(line); }))
            << "no fault fails " << line;
    }
    EXPECT_GT(checks, 0) << outcome.out;
}

// This is the other direction: every fault in kFaults needs an entry in kCases, so a new fault
// added without a case fails here.
TEST(ValidatorFaultBundle, EveryFaultHasItsCase) {
    for (const FaultEntry& entry : kFaults) {
        EXPECT_TRUE(std::any_of(std::begin(kCases), std::end(kCases), [&](const FaultCase& c) {
            return c.fault == entry.fault;
        })) << entry.name;
    }
}

} // namespace
