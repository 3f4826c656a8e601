// The parameter table, the parameter list built from it, and what each apply function writes.

#include "../support/ExpectedParametersInProcess.h"
#include "DspTestSupport.h"

#include <gtest/gtest.h>

#include <string>

using namespace dsptest;

namespace {

void expectRowMatches(const ParameterDescriptor& d, const expected::Parameter& e) {
    EXPECT_EQ(std::string(d.id), e.id);
    EXPECT_EQ(std::string(d.displayName), e.name);
    EXPECT_EQ(std::string(d.unit), e.unit);
    EXPECT_EQ(d.minimum, e.minimum);
    EXPECT_EQ(d.maximum, e.maximum);
    EXPECT_EQ(static_cast<double>(d.step), e.step);
    EXPECT_EQ(d.initialValue, e.initial);
    EXPECT_EQ(d.automatable, 1);
    EXPECT_EQ(d.boolean != 0, e.boolean);
    EXPECT_EQ(d.thirdFlag, 0);
    EXPECT_EQ(std::string(d.group), e.group);
    EXPECT_EQ(std::string(d.textValues), "");
}

// The table is constant data: usable at compile time, no start-up code behind it.
static_assert(parameterDescriptors[kAttack].minimum == 0.5f && parameterDescriptors[kMix].initialValue == 100.0f);

} // namespace

TEST(ParameterTable, EveryRowMatchesFieldForField) {
    for (size_t i = 0; i < expected::parameters.size(); ++i) {
        SCOPED_TRACE(expected::parameters[i].id);
        expectRowMatches(parameterDescriptors[i], expected::parameters[i]);
    }
}

TEST(ParameterList, HoldsTheRowsInIndexOrderWithTheirInitialValues) {
    auto p = makeProcessor(48000.0);
    const ParameterList list = p->createParameterList();
    ASSERT_EQ(list.size(), expected::parameters.size());
    for (size_t i = 0; i < list.size(); ++i) {
        SCOPED_TRACE(expected::parameters[i].id);
        expectRowMatches(list[i].descriptor, expected::parameters[i]);
        EXPECT_EQ(list[i].currentValue, expected::parameters[i].initial);
        EXPECT_TRUE(static_cast<bool>(list[i].apply));
    }
}

TEST(ParameterList, BuildingItCallsNoApplyFunctionAndTouchesNoState) {
    // Both on a constructed processor and on an initialised one that has rendered.
    auto constructed = std::make_unique<main__Processor>();
    auto before = snapshot(*constructed);
    (void)constructed->createParameterList();
    EXPECT_TRUE(sameBytes(*constructed, *before));

    auto running = makeProcessor(44100.0);
    Channels ch = testSignal(300, 44100.0);
    renderAll(*running, ch);
    before = snapshot(*running);
    (void)running->createParameterList();
    EXPECT_TRUE(sameBytes(*running, *before));
}

namespace {

// One apply function: the value given and the fields it must leave in every variant's core, given
// that value.
using Writes = std::function<void(CoreState&, float)>;
struct ApplyCase {
    const char* name;
    int index;
    float value;
    Writes expectedWrites;
};

template <typename Node> void storeAsChanged(Node& node, float value) {
    node.value = value;
    node.changed = 1;
}
// A node of the core, or of its gain computer, holds the value, its change flagged for the next tick.
template <typename Node> Writes storedIn(Node CoreState::*node) {
    return [node](CoreState& c, float value) { storeAsChanged(c.*node, value); };
}
template <typename Node> Writes storedIn(Node GainComputerState::*node) {
    return [node](CoreState& c, float value) { storeAsChanged(c.gainComputer.*node, value); };
}

const ApplyCase kApplyCases[] = {
    {"attack 10 ms", kAttack, 10.0f, [](CoreState& c, float) { c.attackRate.rate = {100.0, 100.0}; }},
    {"attack 0.5 ms", kAttack, 0.5f, [](CoreState& c, float) { c.attackRate.rate = {2000.0, 2000.0}; }},
    {"attack 50 ms", kAttack, 50.0f, [](CoreState& c, float) { c.attackRate.rate = {20.0, 20.0}; }},
    {"release 3000 ms", kRelease, 3000.0f,
     [](CoreState& c, float) { c.releaseRate.rate = {0.3333333432674408, 0.3333333432674408}; }},
    {"release 30 ms", kRelease, 30.0f,
     [](CoreState& c, float) { c.releaseRate.rate = {33.33333206176758, 33.33333206176758}; }},
    {"threshold -20 dB", kThreshold, -20.0f, storedIn(&GainComputerState::thresholdSmoother)},
    {"threshold already held", kThreshold, -50.0f, storedIn(&GainComputerState::thresholdSmoother)},
    {"post ratio 4", kPostThreshold, 4.0f, storedIn(&GainComputerState::postRatioSmoother)},
    {"pre ratio 0.5", kPreThreshold, 0.5f, storedIn(&GainComputerState::preRatioSmoother)},
    {"makeup 6 dB", kMakeup, 6.0f, storedIn(&CoreState::makeupSmoother)},
    {"sidechain on", kSidechain, 1.0f, storedIn(&CoreState::sidechainSwitch)},
    {"high pass 100 Hz", kHighPass, 100.0f,
     [](CoreState& c, float value) {
         c.detectorHighPass.fc = value;
         c.detectorHighPass.changed = 1;
     }},
    {"stereo link 50 %", kStereoLink, 50.0f, storedIn(&CoreState::stereoLink)},
    {"softness 12 dB", kSoftness, 12.0f, storedIn(&GainComputerState::softnessSmoother)},
    {"color -6 dB", kColor, -6.0f, storedIn(&GainComputerState::colorSmoother)},
    {"mix 50 %", kMix, 50.0f, storedIn(&CoreState::mix)},
};

} // namespace

// Every apply function writes its fields into all three variants and no other byte changes,
// before the first frame and while running (changed flags clear, histories full).
TEST(ApplyFunctions, WriteTheirFieldsInAllThreeVariantsAndNothingElse) {
    for (const bool running : {false, true}) {
        for (const ApplyCase& c : kApplyCases) {
            SCOPED_TRACE(std::string(c.name) + (running ? ", while running" : ", before the first frame"));
            auto p = makeProcessor(44100.0);
            if (running) {
                Channels ch = testSignal(700, 44100.0);
                renderAll(*p, ch);
            }
            ParameterList list = p->createParameterList();
            auto expected = snapshot(*p);
            forEachCore(*expected, [&c](CoreState& core) { c.expectedWrites(core, c.value); });
            list[static_cast<size_t>(c.index)].apply(c.value);
            EXPECT_TRUE(sameBytes(*p, *expected));
        }
    }
}
