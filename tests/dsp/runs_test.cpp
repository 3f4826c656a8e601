// The shortcuts a run of frames takes against the frame-by-frame steps they replace: all of them at once
// in long scenes rendered both ways, and on their own the countdown of a node whose ticks find nothing
// to do, the constant-input interpolator's repeated cycle, and a smoother at rest. Each must leave
// exactly the state and the outputs of the frames it stands for.

#include "Scenes.h"
#include "StateFields.h"

#include <gtest/gtest.h>
#include <pmmintrin.h>
#include <xmmintrin.h>

#include <optional>
#include <sstream>
#include <string>

using namespace dsptest;

namespace {

bool sameBranch(const HalfBandBranchState& a, const HalfBandBranchState& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool samePair(StereoPair a, StereoPair b) {
    return sameBits(a.left, b.left) && sameBits(a.right, b.right);
}

// A field visitor over one state that compares each number's bytes with the same field of another state
// of the same type, and keeps the name of the first that differs.
class FirstDifference {
  public:
    FirstDifference(const void* visited, const void* other)
        : visited_(static_cast<const unsigned char*>(visited)),
          other_(static_cast<const unsigned char*>(other)) {}

    template <typename T> void number(const T& value) {
        if (found_) {
            return;
        }
        const unsigned char* mine = reinterpret_cast<const unsigned char*>(&value);
        const unsigned char* theirs = other_ + (mine - visited_);
        if (std::memcmp(mine, theirs, sizeof(T)) != 0) {
            T otherValue;
            std::memcpy(&otherValue, theirs, sizeof(T));
            std::ostringstream text;
            text.precision(17);
            text << path() << ": " << +value << " against " << +otherValue;
            found_ = text.str();
        }
    }
    void enter(std::string_view name) { path_.push_back("." + std::string(name)); }
    void enterElement(size_t index) { path_.push_back("[" + std::to_string(index) + "]"); }
    void leave() { path_.pop_back(); }

    const std::optional<std::string>& found() const { return found_; }

  private:
    std::string path() const {
        std::string joined;
        for (const std::string& part : path_) {
            joined += part;
        }
        return joined.substr(1);
    }

    const unsigned char* visited_;
    const unsigned char* other_;
    std::vector<std::string> path_;
    std::optional<std::string> found_;
};

// The first output sample of the latest render call that differs, as "channel c, frame n".
std::optional<std::string> firstDifferentOutput(const SceneRender& a, const SceneRender& b) {
    for (size_t n = a.callOffset(); n < a.callOffset() + a.callFrames(); ++n) {
        for (int c = 0; c < 4; ++c) {
            if (!sameBits(a.channels().out[c][n], b.channels().out[c][n])) {
                std::ostringstream text;
                text.precision(17);
                text << "output channel " << c << ", frame " << n << ": " << a.channels().out[c][n]
                     << " against " << b.channels().out[c][n];
                return text.str();
            }
        }
    }
    return std::nullopt;
}

// The stress scenes of the shortcuts, beside the hash scenes.
const Scene kShortcutScenes[] = {
    {"96000 sidechain falls silent and comes back", 96000.0, 21, kFallsSilent, kOn, false, 0.0},
    {"44100 sidechain falls silent, toggled", 44100.0, 22, kFallsSilent, kToggling, false, 0.0},
    {"192000 sidechain stops being the main input", 192000.0, 23, kStopsBeingMain, kOn, false, 0.0},
    {"48000 sidechain stops being the main input, toggled", 48000.0, 24, kStopsBeingMain, kToggling, false,
     0.0},
    {"96000 every parameter while settled", 96000.0, 25, kSeparate, kToggling, false, 0.0, kAllWhileSettled},
    {"44100 calls end around the ticks", 44100.0, 26, kSeparate, kToggling, false, 0.0, kAllWhileSettled,
     256},
    {"48000 calls end around the ticks", 48000.0, 27, kFallsSilent, kToggling, false, 0.0, kRandom, 278},
    {"96000 calls end around the half-rate core's ticks", 96000.0, 28, kStopsBeingMain, kToggling, false, 0.0,
     kAllWhileSettled, 556},
};

// Denormals flushed to zero, as the plug-in renders, for as long as it lives: then a filter's state
// that decays after its input falls silent reaches +0 exactly, as the silent sidechain's shortcut needs.
class FlushedDenormals {
  public:
    FlushedDenormals() {
        _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
        _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    }
    ~FlushedDenormals() { _mm_setcsr(saved_); }

  private:
    unsigned saved_ = _mm_getcsr();
};

} // namespace

// Each scene rendered by the run path and frame by frame, with denormals kept and flushed: after every
// render call the outputs and every field of the state must be the same.
TEST(Runs, RunPathLeavesWhatFrameByFrameLeaves) {
    std::vector<Scene> scenes(std::begin(kHashScenes), std::end(kHashScenes));
    scenes.insert(scenes.end(), std::begin(kShortcutScenes), std::end(kShortcutScenes));
    for (const bool flushed : {false, true}) {
        std::optional<FlushedDenormals> flush;
        if (flushed) {
            flush.emplace();
        }
        for (const Scene& scene : scenes) {
            SCOPED_TRACE(std::string(scene.name) + (flushed ? ", denormals flushed" : ""));
            SceneRender runs(scene);
            SceneRender frames(scene);
            while (!runs.done()) {
                runs.renderNextCall([](main__Processor& p, const RenderBuffers& b) { p.render(b); });
                frames.renderNextCall(renderFrameByFrame);
                const ProcessorState& a = runs.processor().state;
                const ProcessorState& b = frames.processor().state;
                FirstDifference field(&a, &b);
                visitField(field, "graph", a.graph); // the nodes' fields before the stream buffers
                visitValue(field, a);
                const std::optional<std::string> output = firstDifferentOutput(runs, frames);
                ASSERT_FALSE(output || field.found())
                    << "render call " << runs.call() - 1 << " (frames " << runs.callOffset() << " to "
                    << runs.callOffset() + runs.callFrames() - 1
                    << "), run path against frame by frame: " << output.value_or("outputs the same") << "; "
                    << field.found().value_or("state the same");
            }
        }
    }
}

TEST(Runs, IdleCountdownAdvancesAsFrameByFrameTicks) {
    for (const int32_t period : {1, 2, 7, 256, 1114}) {
        for (int32_t countdown = 1; countdown <= period; countdown += std::max(1, period / 5)) {
            for (const uint32_t frames : {0u, 1u, 2u, 6u, 127u, 128u, 1024u, 3000u}) {
                SCOPED_TRACE(testing::Message() << period << " " << countdown << " " << frames);
                int32_t stepped = countdown;
                for (uint32_t k = 0; k < frames; ++k) {
                    if (isControlTick(1, stepped)) {
                        stepped = period;
                    }
                }
                int32_t advanced = countdown;
                advanceIdleCountdown(advanced, period, frames);
                EXPECT_EQ(advanced, stepped);
            }
        }
    }
}

// From a fresh filter (no cycle yet), and from a settled one at both phases of its cycle, for run lengths
// that end on either phase.
TEST(Runs, ConstantInputInterpolatorRepeatsItsCycleAndEndsInTheSteppedState) {
    const StereoPair rate{2000.0, 1000.0 / 30.0};
    for (const int warmUp : {0, 1, 5, 2000, 2001}) {
        for (const uint32_t frames : {1u, 2u, 3u, 4u, 5u, 77u, 128u}) {
            SCOPED_TRACE(testing::Message() << warmUp << " warm-up frames, run of " << frames);
            HalfBandState stepped{};
            for (int k = 0; k < warmUp; ++k) {
                interpolateHalfBand2x(stepped, rate);
            }
            HalfBandState run = stepped;
            StereoPair out[kRunFrames][2];
            upsampleHalfBandConstant(run, rate, out, frames);
            for (uint32_t k = 0; k < frames; ++k) {
                interpolateHalfBand2x(stepped, rate);
                ASSERT_TRUE(samePair(out[k][0], stepped.slot[0]) && samePair(out[k][1], stepped.slot[1]))
                    << "frame " << k;
            }
            stepped.index = 2; // the follower takes both samples
            EXPECT_TRUE(sameBranch(run.branchA, stepped.branchA));
            EXPECT_TRUE(sameBranch(run.branchB, stepped.branchB));
            EXPECT_TRUE(samePair(run.slot[0], stepped.slot[0]) && samePair(run.slot[1], stepped.slot[1]));
            EXPECT_EQ(run.index, stepped.index);
        }
    }
}

// A ramp that ends inside the run, a change waiting for a tick, and a smoother long at rest.
TEST(Runs, SmootherRunWritesEveryFrameAndLeavesTheSteppedState) {
    struct Case {
        const char* name;
        int settleFrames; // frames stepped after the first value before the change
        float change;     // NAN for none
    };
    const Case cases[] = {{"ramp ends inside the run", 300, -20.0f},
                          {"change waits for the next tick", 10, -45.0f},
                          {"long at rest", 3000, NAN}};
    for (const Case& c : cases) {
        for (const uint32_t frames : {1u, 50u, 128u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", run of " << frames);
            RampedParameterState stepped{};
            stepped.value = -50.0f;
            for (int k = 0; k < c.settleFrames; ++k) {
                smooth(stepped, 48000.0, kThresholdSmoother);
            }
            if (!std::isnan(c.change)) {
                stepped.value = c.change;
                stepped.changed = 1;
            }
            RampedParameterState run = stepped;
            StereoPair out[kRunFrames];
            const uint32_t restFrom = rampUntilRest(run, 48000.0, kThresholdSmoother, out, frames);
            for (uint32_t k = 0; k < frames; ++k) {
                const StereoPair v = smooth(stepped, 48000.0, kThresholdSmoother);
                const StereoPair& fromRun = k < restFrom ? out[k] : run.current; // at rest: held
                ASSERT_TRUE(samePair(fromRun, v)) << "frame " << k;
            }
            EXPECT_EQ(run.countdown, stepped.countdown);
            EXPECT_EQ(run.stepsLeft, stepped.stepsLeft);
            EXPECT_EQ(run.changed, stepped.changed);
            EXPECT_EQ(run.initialised, stepped.initialised);
            EXPECT_TRUE(samePair(run.current, stepped.current) && samePair(run.target, stepped.target) &&
                        samePair(run.increment, stepped.increment));
        }
    }
}
