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

// One apply function: the value given and the fields it must leave in every variant's core.
struct ApplyCase {
    const char* name;
    int index;
    float value;
    std::function<void(CoreState&)> expectedWrites;
};

const ApplyCase kApplyCases[] = {
    {"attack 10 ms", kAttack, 10.0f, [](CoreState& c) { c.attackRate.rate = {100.0, 100.0}; }},
    {"attack 0.5 ms", kAttack, 0.5f, [](CoreState& c) { c.attackRate.rate = {2000.0, 2000.0}; }},
    {"attack 50 ms", kAttack, 50.0f, [](CoreState& c) { c.attackRate.rate = {20.0, 20.0}; }},
    {"release 3000 ms", kRelease, 3000.0f,
     [](CoreState& c) { c.releaseRate.rate = {0.3333333432674408, 0.3333333432674408}; }},
    {"release 30 ms", kRelease, 30.0f,
     [](CoreState& c) { c.releaseRate.rate = {33.33333206176758, 33.33333206176758}; }},
    {"threshold -20 dB", kThreshold, -20.0f,
     [](CoreState& c) {
         c.gainComputer.thresholdSmoother.value = -20.0f;
         c.gainComputer.thresholdSmoother.changed = 1;
     }},
    {"threshold already held", kThreshold, -50.0f,
     [](CoreState& c) {
         c.gainComputer.thresholdSmoother.value = -50.0f;
         c.gainComputer.thresholdSmoother.changed = 1;
     }},
    {"post ratio 4", kPostThreshold, 4.0f,
     [](CoreState& c) {
         c.gainComputer.postRatioSmoother.value = 4.0f;
         c.gainComputer.postRatioSmoother.changed = 1;
     }},
    {"pre ratio 0.5", kPreThreshold, 0.5f,
     [](CoreState& c) {
         c.gainComputer.preRatioSmoother.value = 0.5f;
         c.gainComputer.preRatioSmoother.changed = 1;
     }},
    {"makeup 6 dB", kMakeup, 6.0f,
     [](CoreState& c) {
         c.makeupSmoother.value = 6.0f;
         c.makeupSmoother.changed = 1;
     }},
    {"sidechain on", kSidechain, 1.0f,
     [](CoreState& c) {
         c.sidechainSwitch.value = 1.0f;
         c.sidechainSwitch.changed = 1;
     }},
    {"high pass 100 Hz", kHighPass, 100.0f,
     [](CoreState& c) {
         c.detectorHighPass.fc = 100.0f;
         c.detectorHighPass.changed = 1;
     }},
    {"stereo link 50 %", kStereoLink, 50.0f,
     [](CoreState& c) {
         c.stereoLink.value = 50.0f;
         c.stereoLink.changed = 1;
     }},
    {"softness 12 dB", kSoftness, 12.0f,
     [](CoreState& c) {
         c.gainComputer.softnessSmoother.value = 12.0f;
         c.gainComputer.softnessSmoother.changed = 1;
     }},
    {"color -6 dB", kColor, -6.0f,
     [](CoreState& c) {
         c.gainComputer.colorSmoother.value = -6.0f;
         c.gainComputer.colorSmoother.changed = 1;
     }},
    {"mix 50 %", kMix, 50.0f,
     [](CoreState& c) {
         c.mix.value = 50.0f;
         c.mix.changed = 1;
     }},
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
            forEachCore(*expected, c.expectedWrites);
            list[static_cast<size_t>(c.index)].apply(c.value);
            EXPECT_TRUE(sameBytes(*p, *expected));
        }
    }
}
