// Cost of main__Processor::render per host frame, beside the floor: the C-library calls the
// processor has to make for the same frames (per running rate variant and core frame: four tan,
// two log10, two exp10), on varying arguments.

#include "main__Processor.h"

#include <benchmark/benchmark.h>
#include <pmmintrin.h>
#include <xmmintrin.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <memory>
#include <random>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kBlockFrames = 512;
constexpr int kBlocksPerSignal = 64;
constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};

// Drum-like bursts over a quieter tone: loud enough to keep the compressor working.
std::vector<double> makeSignal(double sampleRate, int frames) {
    std::vector<double> signal(static_cast<size_t>(frames));
    std::mt19937 noise(7);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (int k = 0; k < frames; ++k) {
        const double t = k / sampleRate;
        const double burstPhase = std::fmod(t, 0.25);
        const double burst = std::exp(-burstPhase * 30.0) * uniform(noise) * 0.8;
        signal[static_cast<size_t>(k)] = burst + 0.2 * std::sin(2.0 * 3.141592653589793 * 220.0 * t);
    }
    return signal;
}

// How the host moves parameters between blocks.
enum class Automation {
    kNone,
    kLight, // every fourth block: threshold, makeup, softness and high-pass cutoff
    kHeavy, // every block: attack, release, threshold and post-threshold ratio
};

void renderBlocks(benchmark::State& state, double rate, int blockFrames, Automation automation) {
    auto processor = std::make_unique<main__Processor>();
    ParameterList parameters = processor->createParameterList();
    processor->initialise(rate);
    parameters[kThreshold].apply(-30.0f);
    parameters[kPostThreshold].apply(4.0f);
    parameters[kAttack].apply(5.0f);
    parameters[kRelease].apply(120.0f);

    const int totalFrames = kBlockFrames * kBlocksPerSignal;
    const std::vector<double> left = makeSignal(rate, totalFrames);
    const std::vector<double> right = makeSignal(rate * 1.01, totalFrames);
    std::vector<double> outputs(4 * static_cast<size_t>(blockFrames));
    const int blocksPerSignal = totalFrames / blockFrames;

    int block = 0;
    for (auto _ : state) {
        const size_t offset = static_cast<size_t>(block % blocksPerSignal) * static_cast<size_t>(blockFrames);
        if (automation == Automation::kHeavy) {
            const float sweep = static_cast<float>(block % 40);
            parameters[kAttack].apply(1.0f + sweep * 0.5f);
            parameters[kRelease].apply(60.0f + sweep * 5.0f);
            parameters[kThreshold].apply(-40.0f + sweep * 0.5f);
            parameters[kPostThreshold].apply(2.0f + sweep * 0.2f);
        } else if (automation == Automation::kLight && block % 4 == 0) {
            const float sweep = static_cast<float>(block % 40);
            parameters[kThreshold].apply(-40.0f + sweep * 0.5f);
            parameters[kMakeup].apply(sweep * 0.1f);
            parameters[kSoftness].apply(sweep * 0.2f);
            parameters[kHighPass].apply(20.0f + sweep);
        }
        double* out = outputs.data();
        RenderBuffers buffers{{&left[offset], &right[offset], &left[offset], &right[offset]},
                              {out, out + blockFrames, out + 2 * blockFrames, out + 3 * blockFrames},
                              nullptr,
                              0,
                              static_cast<uint32_t>(blockFrames)};
        processor->render(buffers);
        benchmark::DoNotOptimize(outputs.data());
        ++block;
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * blockFrames);
    state.counters["frames"] = blockFrames;
}

void BM_ProcessorRender(benchmark::State& state) {
    renderBlocks(state, kRates[state.range(0)], kBlockFrames, Automation::kLight);
}

void BM_ProcessorRenderHeavyAutomation(benchmark::State& state) {
    renderBlocks(state, kRates[state.range(0)], kBlockFrames, Automation::kHeavy);
}

// One frame per render call, as a host may call at the end of a buffer or when it splits blocks.
void BM_ProcessorRenderBlock1(benchmark::State& state) {
    renderBlocks(state, kRates[state.range(0)], 1, Automation::kNone);
}

// The floor: the same number of tan, log10 and exp10 calls that the processor's frames make.
void BM_LibraryFloor(benchmark::State& state) {
    const double rate = kRates[state.range(0)];
    const double tanBase = 2000.0 / (4.0 * rate);
    double sink = 0.0;
    uint64_t frame = 0;
    for (auto _ : state) {
        for (int k = 0; k < kBlockFrames; ++k, ++frame) {
            const int variants = 1 + (frame % 2 == 0 ? 1 : 0) + (frame % 4 == 0 ? 1 : 0);
            const double wobble = static_cast<double>(frame % 1024) * 1e-7;
            for (int v = 0; v < variants; ++v) {
                for (int t = 0; t < 4; ++t) {
                    sink += std::tan(tanBase * (1.0 + t * 0.01) + wobble);
                }
                sink += std::log10(0.05 + wobble) + std::log10(0.07 + wobble);
                sink += exp10(-1.5 - wobble) + exp10(-1.7 - wobble);
            }
        }
        benchmark::DoNotOptimize(sink);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kBlockFrames);
    state.counters["frames"] = kBlockFrames;
}

// Every case; with a fixed number of iterations each, so that a whole run of the program does a fixed
// amount of work and can be timed from outside, or else as many as Google Benchmark chooses.
void registerBenchmarks(int64_t iterations) {
    const auto fixed = [iterations](benchmark::internal::Benchmark* b) {
        if (iterations > 0) {
            b->Iterations(iterations);
        }
    };
    fixed(benchmark::RegisterBenchmark("BM_ProcessorRender", BM_ProcessorRender)
              ->DenseRange(0, 3)
              ->ArgName("rate"));
    fixed(benchmark::RegisterBenchmark("BM_ProcessorRenderHeavyAutomation", BM_ProcessorRenderHeavyAutomation)
              ->DenseRange(0, 3)
              ->ArgName("rate"));
    fixed(benchmark::RegisterBenchmark("BM_ProcessorRenderBlock1", BM_ProcessorRenderBlock1)
              ->Arg(1)
              ->ArgName("rate"));
    fixed(
        benchmark::RegisterBenchmark("BM_LibraryFloor", BM_LibraryFloor)->DenseRange(0, 3)->ArgName("rate"));
}

// Keeps each run's ns-per-frame figure for the summary lines.
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    SummaryReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}
    std::map<std::string, double> nsPerFrame;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.time_unit == benchmark::kNanosecond) {
                nsPerFrame[run.run_name.function_name + "/" + run.run_name.args] = run.GetAdjustedRealTime() / run.counters.at("frames");
            }
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // As in the plug-in's processing wrapper: denormals flushed to zero.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
    benchmark::Initialize(&argc, argv);
    // --iterations=N (after Google Benchmark's own flags are taken): N iterations of every case.
    int64_t iterations = 0;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--iterations=", 13) == 0) {
            iterations = std::atoll(argv[i] + 13);
        }
    }
    registerBenchmarks(iterations);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const std::pair<const char*, const char*> cases[] = {
        {"BM_ProcessorRender", ""},
        {"BM_ProcessorRenderHeavyAutomation", ", heavy automation"},
        {"BM_ProcessorRenderBlock1", ", block 1"},
    };
    for (const auto& [name, label] : cases) {
        for (int i = 0; i < static_cast<int>(std::size(kRates)); ++i) {
            const std::string arg = "/rate:" + std::to_string(i);
            const auto processor = reporter.nsPerFrame.find(name + arg);
            const auto floor = reporter.nsPerFrame.find("BM_LibraryFloor" + arg);
            if (processor == reporter.nsPerFrame.end() || floor == reporter.nsPerFrame.end()) {
                continue;
            }
            char line[160];
            std::snprintf(line, sizeof line,
                          "%.0f Hz%s: processor %.1f ns/frame, floor %.1f ns/frame, ratio %.2f", kRates[i],
                          label, processor->second, floor->second, processor->second / floor->second);
            std::cout << line << std::endl;
        }
    }
    benchmark::Shutdown();
    return 0;
}
