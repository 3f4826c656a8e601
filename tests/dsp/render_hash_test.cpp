// Long renders against recorded hashes: any change to the processor's arithmetic, to the order of its
// work or to the state it leaves after a render call shows here as a changed hash. The scenes (Scenes.h)
// cover the host rates of all three variants and an odd one, block sizes from 1 to 4096, all twelve
// parameters moving through the parameter list, the sidechain off, on and toggled with a separate, silent or
// duplicated signal, a sample-rate change without a reset, and NaN and infinite input samples.
//
// The hashes are FNV-1a 64 over the bytes of: the four output channels; every field of all three
// variants' states and of the output selectors after each render call, and the stream buffers at the
// end; the chosen variant's published curve values after each render call. Fields are hashed one by
// one, so padding never counts.

#include "Scenes.h"
#include "StateFields.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <type_traits>

using namespace dsptest;

namespace {

// A field visitor that adds every number's bytes.
class Fnv1a {
  public:
    template <typename T> void number(const T& value) {
        static_assert(std::is_arithmetic_v<T>);
        const auto bytes = std::bit_cast<std::array<unsigned char, sizeof(T)>>(value);
        for (unsigned char b : bytes) {
            hash_ = (hash_ ^ b) * 0x100000001b3ull;
        }
    }
    void enter(std::string_view) {}
    void enterElement(size_t) {}
    void leave() {}
    uint64_t value() const { return hash_; }

  private:
    uint64_t hash_ = 0xcbf29ce484222325ull;
};

struct SceneHashes {
    uint64_t outputs; // the four output channels
    uint64_t state;   // the graph after every render call, then the stream buffers
    uint64_t curve;   // the chosen variant's published curve values after every render call
};

struct RecordedScene {
    const char* name; // as in kHashScenes, in the same order
    SceneHashes expected;
};

// clang-format off
const RecordedScene kRecorded[] = {
    {"44100 sidechain off", {0x322c6e4c609b7316, 0x10c7d725988c97af, 0x25c3c9c1430ab955}},
    {"48000 separate sidechain", {0x97f890c62923c0b0, 0xcb515e4aa047ff5c, 0x3bcfeeef0d06f361}},
    {"96000 silent sidechain", {0x6d53d8685935a871, 0x4adf2f9a9057cb69, 0xa904cd9ad8aff769}},
    {"192000 sidechain toggled", {0x24f269c903efa9de, 0x5594327b8538dbe1, 0xc71bbd93aaa19d6d}},
    {"48002 sidechain equal to main", {0x332d01d898ccf898, 0x900c11f626c2b1b2, 0x57984e6b8bf1c309}},
    {"44100 silent sidechain toggled", {0xd69638e89cd9b688, 0xeae2e410752ab94b, 0x4b00131a24f0d1d5}},
    {"96000 then 88200 without a reset", {0xac715ce7f3276bdb, 0x89797de2e2f2582e, 0x36810f3655e55cd5}},
    {"48000 non-finite input", {0xee48b259db839634, 0xc5ee0f4d2a6ca0c0, 0x25565bb870990965}},
};
// clang-format on

SceneHashes renderScene(const Scene& scene) {
    SceneRender r(scene);
    main__Processor& p = r.processor();
    Fnv1a state;
    Fnv1a curve;
    while (!r.done()) {
        r.renderNextCall([](main__Processor& processor, const RenderBuffers& b) { processor.render(b); });
        visitValue(state, p.state.graph);
        const CoreState& chosen = *cores(p, p.chosenVariant());
        for (const double& slot : chosen.gainComputer.lastCurveValues) {
            curve.number(loadCurveValue(slot));
        }
    }
    visitValue(state, p.state.mainInput);
    visitValue(state, p.state.sidechainInput);
    visitValue(state, p.state.audioOutput);
    visitValue(state, p.state.gainOutput);
    state.number(p.state.framePosition);
    Fnv1a outputs;
    for (const std::vector<double>& channel : r.channels().out) {
        for (double v : channel) {
            outputs.number(v);
        }
    }
    return {outputs.value(), state.value(), curve.value()};
}

} // namespace

// The reference hashes were recorded from the frame-by-frame processor; a faster one must match them.
TEST(RenderHash, LongRendersMatchTheRecordedHashes) {
    static_assert(std::size(kRecorded) == std::size(kHashScenes));
    for (size_t i = 0; i < std::size(kHashScenes); ++i) {
        const Scene& scene = kHashScenes[i];
        const SceneHashes& expected = kRecorded[i].expected;
        ASSERT_STREQ(scene.name, kRecorded[i].name);
        SCOPED_TRACE(scene.name);
        const SceneHashes got = renderScene(scene);
        EXPECT_EQ(got.outputs, expected.outputs) << "outputs";
        EXPECT_EQ(got.state, expected.state) << "state";
        EXPECT_EQ(got.curve, expected.curve) << "curve values";
        if (std::memcmp(&got, &expected, sizeof got) != 0) {
            std::printf("%-34s 0x%016" PRIx64 ", 0x%016" PRIx64 ", 0x%016" PRIx64 "\n", scene.name,
                        got.outputs, got.state, got.curve);
        }
    }
}
