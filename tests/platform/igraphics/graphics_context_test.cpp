#include "TestEditor.h"

#include <gtest/gtest.h>

namespace {

using namespace testeditor;

TEST(GraphicsContext, OpeningTheWindowRunsTheLayoutFunction) {
    FakeDelegate delegate;
    int layouts = 0;
    delegate.mLayoutFunc = [&](IGraphics*) { ++layouts; };
    OffscreenGraphics g(delegate, 100, 50, 60, 1.f);
    g.OpenWindow(nullptr);
    EXPECT_EQ(layouts, 1);
}

} // namespace
