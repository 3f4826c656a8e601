#include "../support/ExpectedParameters.h"
#include "ParamChangeQueue.h"
#include "PeakSender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr int kParameters = expected::kParameterCount; // the plug-in's queue: a place for each
using Queue = ParamChangeQueue<kParameters>;

std::vector<int> drain(Queue& queue) {
    std::vector<int> taken;
    int index = 0;
    while (queue.pop(index)) {
        taken.push_back(index);
    }
    return taken;
}

// What the processing wrapper does per block: the mean absolute gain, summed in 32-bit float.
void sendBlock(PeakSender& sender, const double* gains, int frames) {
    if (frames == 0) {
        return;
    }
    float sum = 0.0f;
    for (int k = 0; k < frames; ++k) {
        sum = sum + std::fabs(static_cast<float>(gains[k]));
    }
    sender.sendBlockValue(sum / static_cast<float>(frames));
}

std::vector<MeterRecord> drain(PeakSender& sender) {
    std::vector<MeterRecord> records;
    sender.drain([&](const MeterRecord& r) { records.push_back(r); });
    return records;
}

} // namespace

TEST(ParamChangeQueue, TakesEveryParameterOnceInOrderOfArrival) {
    Queue queue;
    for (int i : {5, 2, 11, 0}) {
        EXPECT_TRUE(queue.push(i));
    }
    EXPECT_EQ(drain(queue), (std::vector<int>{5, 2, 11, 0}));
    EXPECT_TRUE(drain(queue).empty());
}

TEST(ParamChangeQueue, AnIndexAlreadyWaitingIsNotQueuedAgain) {
    Queue queue;
    EXPECT_TRUE(queue.push(3));
    EXPECT_FALSE(queue.push(3));
    EXPECT_FALSE(queue.push(3));
    EXPECT_EQ(drain(queue), std::vector<int>{3});
    EXPECT_TRUE(queue.push(3)) << "once taken, the index may wait again";
    EXPECT_EQ(drain(queue), std::vector<int>{3});
}

TEST(ParamChangeQueue, AQueuedChangeThenEveryParameterLeavesNoneOut) {
    // The host sets the last parameter ("Mix") before Initialize, which then queues every parameter.
    constexpr int kLast = kParameters - 1;
    Queue queue;
    queue.push(kLast);
    std::vector<int> order = {kLast};
    for (int i = 0; i < kParameters; ++i) {
        queue.push(i);
        if (i != kLast) {
            order.push_back(i);
        }
    }
    EXPECT_EQ(drain(queue), order);
}

TEST(ParamChangeQueue, WrapsAroundItsSlotsIndefinitely) {
    Queue queue;
    for (int round = 0; round < 40; ++round) {
        for (int i = 0; i < 7; ++i) {
            ASSERT_TRUE(queue.push((round + i) % kParameters));
        }
        const std::vector<int> taken = drain(queue);
        ASSERT_EQ(taken.size(), 7u);
        EXPECT_EQ(taken.front(), round % kParameters);
    }
}

// Producers store a value and push its index, as the framework does; the consumer pops and reads the
// value, as the processing wrapper does. Once everyone is done and the queue drained, the consumer
// must hold every parameter's final value: no change is lost.
TEST(ParamChangeQueue, NoChangeIsLostUnderConcurrentProducers) {
    Queue queue;
    std::array<std::atomic<double>, kParameters> hostValues{};
    std::array<double, kParameters> applied{};
    std::atomic<bool> producing{true};

    auto produce = [&](unsigned seed) {
        std::mt19937 random(seed);
        for (int n = 0; n < 20000; ++n) {
            const int index = static_cast<int>(random() % kParameters);
            hostValues[static_cast<size_t>(index)].store(static_cast<double>(random()));
            queue.push(index);
        }
    };
    std::thread consumer([&] {
        int index = 0;
        for (;;) {
            const bool producersDone = !producing.load(); // then this drain is the last one needed
            while (queue.pop(index)) {
                applied[static_cast<size_t>(index)] = hostValues[static_cast<size_t>(index)].load();
            }
            if (producersDone) {
                break;
            }
        }
    });
    std::thread first(produce, 1u);
    std::thread second(produce, 2u);
    first.join();
    second.join();
    producing.store(false);
    consumer.join();
    for (int i = 0; i < kParameters; ++i) {
        EXPECT_EQ(applied[static_cast<size_t>(i)], hostValues[static_cast<size_t>(i)].load()) << "parameter " << i;
    }
}

TEST(PeakSender, SendsTheBlockMeanOfAbsoluteGain) {
    PeakSender sender(13);
    const double gains[] = {0.5, -0.25, 0.75, 1.0};
    sendBlock(sender, gains, 4);
    const std::vector<MeterRecord> records = drain(sender);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].ctrlTag, 13);
    EXPECT_EQ(records[0].nChans, 1);
    EXPECT_EQ(records[0].chanOffset, 0);
    EXPECT_EQ(records[0].value, 0.625f);
}

TEST(PeakSender, AMeterFallingSilentGetsOneLastRecord) {
    PeakSender sender(14);
    const double silent[] = {1e-6, 1e-6};
    const double loud[] = {0.5, 0.5};
    struct Step {
        const double* gains;
        int frames;
        size_t expectedRecords;
    };
    const Step steps[] = {
        {silent, 2, 1}, // the previous value at construction is 1.0: the first block always sends
        {silent, 2, 0},
        {silent, 2, 0},
        {silent, 0, 0}, // no frames: nothing sent, the previous value stays silent
        {loud, 2, 1},
        {loud, 0, 0},   // no frames after a loud block
        {silent, 2, 1}, // still the last record after the loud block
        {silent, 2, 0},
    };
    for (size_t i = 0; i < std::size(steps); ++i) {
        sendBlock(sender, steps[i].gains, steps[i].frames);
        EXPECT_EQ(drain(sender).size(), steps[i].expectedRecords) << "step " << i;
    }
}

TEST(PeakSender, KeepsTheOldestSixtyFourWhenTheMainThreadFallsBehind) {
    PeakSender sender(13);
    for (int block = 0; block < 70; ++block) {
        const double gain = 0.01 * (block + 1);
        sendBlock(sender, &gain, 1);
    }
    const std::vector<MeterRecord> records = drain(sender);
    ASSERT_EQ(records.size(), 64u);
    EXPECT_EQ(records.front().value, static_cast<float>(0.01));
    EXPECT_EQ(records.back().value, static_cast<float>(0.64));
}
