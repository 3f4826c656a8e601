/*
 * Names the faults a test bundle can plant in the unit and turns the QV_FAULT text into one of
 * them. A single X-macro list drives both the Fault enumeration and the kFaults table, so the two
 * always share one order. None comes first in the enumeration and has no table entry. That is why
 * faultEntry subtracts one, and why faultNamed returns None for an absent or empty name.
 */
#pragma once

// The faults the test bundle QuorvaltimenFaulty.component can plant in the product's unit, one for
// each check of `auhost validate`. The environment variable QV_FAULT names the fault when the bundle
// makes an instance; without it the unit is the product's, unchanged.

#include <cstring>

// X(name, what the unit does wrong)
#define QV_VALIDATOR_FAULTS(X)                                                                               \
    X(InitialiseFailsFromThe100thInstance, "every instance made from the 100th on refuses to initialise")    \
    X(LegacyRoadRefusesInitialise, "the legacy entry answers Initialize with an error")                      \
    X(OutputFormatInterleaved, "the output's stream format reads as interleaved")                            \
    X(TailTimeOfFourBytes, "TailTime's property information gives 4 bytes")                                  \
    X(TailTimeAtTheOldRate, "TailTime is scaled by 44100 / the output rate set last")                        \
    X(DefaultIsTheMaximum, "the first parameter's information gives its maximum as its default")             \
    X(ListsNoParameters, "the parameter list is empty")                                                      \
    X(FirstParameterReadOnly, "the first parameter's information lacks the writable flag")                   \
    X(TextsReadAsMinimum, "every value text reads back as the parameter's minimum")                          \
    X(SetValuesLoseAStep, "a value set is taken one float step nearer zero")                                 \
    X(ResetRestoresADefault, "a reset puts the first parameter back to its default")                         \
    X(ClaimsMonoToMono, "the channel configurations also list 1-1, which the unit refuses")                  \
    X(InitialisesInAnyLayout, "an initialisation the unit refuses is answered with success")                 \
    X(NaNStarts1023FrameBlocks, "a block of 1023 frames starts with a NaN")                                  \
    X(BlockStartNudged, "the first sample of each channel of each block is one float step up")               \
    X(RendersTooManyFrames, "a render of more than the maximum frames succeeds, writing nothing")            \
    X(ResetKeepsTheSignal, "a reset succeeds and does nothing")                                              \
    X(BypassNeverTaken, "bypass reads back as set, but the unit keeps processing")                           \
    X(RateIgnoredWhileInitialised, "SampleRate set while initialised succeeds and does nothing")             \
    X(NaNInputSticks, "after a non-finite input sample, every output sample is NaN")                         \
    X(ScheduledValuesUnclamped,                                                                              \
      "a scheduled value outside the range is kept as given and reads back from then on")                    \
    X(RestoreDropsAValue, "after a restored state the first parameter is back at its default")               \
    X(RefusedStateChangesAValue, "a state refused still sets the first parameter to its minimum")            \
    X(DitherSharedByInstances, "one dither source for every instance nudges the first sample of a block")    \
    X(ConnectionIgnored, "MakeConnection succeeds and does nothing")                                         \
    X(UnconnectedSidechainNotSilent, "a sidechain bus the host leaves unconnected reads 0.25")               \
    X(CocoaViewWritable, "the Cocoa view property says it is writable")

// None takes value 0, so each fault's value is its index in kFaults plus one. Inserting another
// enumerator before the macro expansion would shift every lookup in faultEntry.
enum class Fault {
    None,
#define QV_FAULT_ENUMERATOR(name, what) name,
    QV_VALIDATOR_FAULTS(QV_FAULT_ENUMERATOR)
#undef QV_FAULT_ENUMERATOR
};

struct FaultEntry {
    Fault fault;
    const char* name; // as QV_FAULT gives it
    const char* what;
};

// The second expansion of the list. #name turns each identifier into its text, so
// Fault::ListsNoParameters gets the name "ListsNoParameters", which is the exact text QV_FAULT
// must carry.
inline constexpr FaultEntry kFaults[] = {
#define QV_FAULT_ENTRY(name, what) {Fault::name, #name, what},
    QV_VALIDATOR_FAULTS(QV_FAULT_ENTRY)
#undef QV_FAULT_ENTRY
};

// Only for a fault other than None, which has no entry. For example, LegacyRoadRefusesInitialise
// has value 2 and so reads kFaults[1].
inline const FaultEntry& faultEntry(Fault fault) {
    return kFaults[static_cast<int>(fault) - 1];
}

// The fault QV_FAULT names, None without one; false for a name that is no fault.
inline bool faultNamed(const char* name, Fault& fault) {
    // Set before any test, so a false return also leaves fault at None.
    fault = Fault::None;
    // An unset or empty variable is no error: it means the unchanged unit.
    if (name == nullptr || name[0] == '\0') {
        return true;
    }
    // Linear scan with a case-sensitive, whole-string match. Enumerator names cannot repeat, so at
    // most one entry matches.
    for (const FaultEntry& entry : kFaults) {
        if (std::strcmp(entry.name, name) == 0) {
            fault = entry.fault;
            return true;
        }
    }
    // An unknown name, including one that differs only in case, lands here.
    return false;
}
