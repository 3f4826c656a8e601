/*
 * Renders one 512-frame block of constant 0.5 input at 48 kHz through a fresh processor and checks
 * that the last sample of the first output channel is finite.
 */
#include "main__Processor.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

TEST(Smoke, RendersFinite) {
    auto p = std::make_unique<main__Processor>();
    p->initialise(48000.0);
    std::vector<double> in(512, 0.5), out(4 * 512);
    RenderBuffers b{{in.data(), in.data(), in.data(), in.data()},
                    {&out[0], &out[512], &out[1024], &out[1536]}, nullptr, 0, 512};
    p->render(b);
    EXPECT_TRUE(std::isfinite(out[511]));
}
