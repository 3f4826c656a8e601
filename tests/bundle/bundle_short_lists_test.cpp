// Lists a host hands the unit or gets back through the bundle: an input callback that fills fewer
// buffers than its bus has channels, and the requests the unit answers in place, whose size it
// writes back like every other property's.

#include "HostedUnit.h"
#include "LoadedBundle.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<HostedUnit> openUnit() {
    const BundleUnderTest& loaded = quorvaltimenBundle();
    EXPECT_EQ(loaded.error, "");
    return std::make_unique<HostedUnit>(openInstance(loaded.component));
}

// An input that plays its signal and then says it filled only `buffers` buffers.
struct ShortInput {
    StereoSignal signal = noise(21, 0.5, 4096);
    UInt32 buffers = 0;
    static OSStatus render(void* self, AudioUnitRenderActionFlags* flags, const AudioTimeStamp* time, UInt32 bus,
                           UInt32 frames, AudioBufferList* data) {
        auto* input = static_cast<ShortInput*>(self);
        StereoSignal::renderCallback(&input->signal, flags, time, bus, frames, data);
        data->mNumberBuffers = input->buffers;
        return noErr;
    }
};

struct ShortListCase {
    AudioUnitElement bus;
    UInt32 buffers;
};
std::string nameOf(const ShortListCase& c) {
    return std::string(c.bus == 0 ? "Main" : "Sidechain") + "With" + std::to_string(c.buffers);
}
void PrintTo(const ShortListCase& c, std::ostream* out) {
    *out << nameOf(c);
}

class BundleShortInputList : public testing::TestWithParam<ShortListCase> {};

} // namespace

// Refused like a list with a missing or short buffer, before anything is processed: the host's
// output keeps what it held. The unit renders as before once the input fills its list again.
TEST_P(BundleShortInputList, IsRefusedAndChangesNothing) {
    const auto [bus, buffers] = GetParam();
    auto unit = openUnit();
    StereoSignal main = noise(22, 0.5, 4096);
    ShortInput input{.buffers = buffers};
    ASSERT_EQ(unit->connect(main), noErr);
    ASSERT_EQ(unit->set(kAudioUnitProperty_SetRenderCallback, AURenderCallbackStruct{ShortInput::render, &input},
                        kAudioUnitScope_Input, bus),
              noErr);
    ASSERT_EQ(unit->initialize(44100.0, 512), noErr);

    std::vector<float> left(256, 7.0f), right(256, 7.0f);
    EXPECT_EQ(unit->render(256, left.data(), right.data()), kAudioUnitErr_InvalidPropertyValue);
    EXPECT_EQ(std::count(left.begin(), left.end(), 7.0f), 256);
    EXPECT_EQ(std::count(right.begin(), right.end(), 7.0f), 256);

    input.buffers = 2;
    EXPECT_EQ(unit->render(256, left.data(), right.data()), noErr);
}

INSTANTIATE_TEST_SUITE_P(Lists, BundleShortInputList,
                         testing::Values(ShortListCase{0, 0}, ShortListCase{0, 1}, ShortListCase{1, 0},
                                         ShortListCase{1, 1}),
                         [](const testing::TestParamInfo<ShortListCase>& info) { return nameOf(info.param); });

namespace {

UInt32 sizeGivenByInfo(HostedUnit& unit, AudioUnitPropertyID id) {
    UInt32 size = 0;
    EXPECT_EQ(AudioUnitGetPropertyInfo(unit.unit(), id, kAudioUnitScope_Global, 0, &size, nullptr), noErr) << id;
    return size;
}

// Asks for the request with room to spare after it; the size the unit wrote back.
template <typename Request> UInt32 sizeWrittenBack(HostedUnit& unit, AudioUnitPropertyID id, Request& request) {
    struct {
        Request request;
        char spare[64];
    } roomy{request, {}};
    UInt32 size = sizeof roomy;
    EXPECT_EQ(AudioUnitGetProperty(unit.unit(), id, kAudioUnitScope_Global, 0, &roomy, &size), noErr) << id;
    request = roomy.request;
    return size;
}

// The clump of the first parameter in a group.
UInt32 someClump(HostedUnit& unit) {
    for (const AudioUnitParameterID id : unit.parameterIds()) {
        const AudioUnitParameterInfo info = unit.parameterInfo(id);
        if ((info.flags & kAudioUnitParameterFlag_HasClump) != 0) {
            return info.clumpID;
        }
    }
    ADD_FAILURE() << "no parameter in a group";
    return 0;
}

} // namespace

// Each request the unit fills in place, asked with room to spare: the size written back is the one
// GetPropertyInfo gives.
TEST(BundleRequestSizes, AreWrittenBackAsForEveryOtherProperty) {
    auto unit = openUnit();
    float value = 10.0f;
    AudioUnitParameterStringFromValue text{0, &value, nullptr};
    EXPECT_EQ(sizeWrittenBack(*unit, kAudioUnitProperty_ParameterStringFromValue, text),
              sizeGivenByInfo(*unit, kAudioUnitProperty_ParameterStringFromValue));
    CFRelease(text.outString);

    AudioUnitParameterValueFromString parsed{0, CFSTR("10"), 0.0f};
    EXPECT_EQ(sizeWrittenBack(*unit, kAudioUnitProperty_ParameterValueFromString, parsed),
              sizeGivenByInfo(*unit, kAudioUnitProperty_ParameterValueFromString));

    AudioUnitParameterNameInfo clump{someClump(*unit), 0, nullptr};
    EXPECT_EQ(sizeWrittenBack(*unit, kAudioUnitProperty_ParameterClumpName, clump),
              sizeGivenByInfo(*unit, kAudioUnitProperty_ParameterClumpName));
    CFRelease(clump.outName);
}
