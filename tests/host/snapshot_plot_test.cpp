// The transfer-function plot of auhost snapshot: with no audio rendered it already shows the curve
// that the unit settles on, the curve a second of silence leaves.

#include "../support/EditorPlaces.h"
#include "AudioChecks.h"

#include <cairo.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The plot's square on the editor at scale 1, its frame line included, in whole pixels.
constexpr int kPlotLeft = static_cast<int>(kPlotSquare.left);
// Top moves up one pixel and right and bottom move out one, because the loops below treat each
// pair as a half-open range: x runs from kPlotLeft up to, but not including, kPlotRight.
constexpr int kPlotTop = static_cast<int>(kPlotSquare.top) - 1;
constexpr int kPlotRight = static_cast<int>(kPlotSquare.right) + 1;
constexpr int kPlotBottom = static_cast<int>(kPlotSquare.bottom) + 1;

using Image = std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)>;

// When the file is missing or unreadable, cairo returns an error surface rather than null, so
// callers check cairo_surface_status before reading pixels; the deleter frees either kind.
Image readPng(const fs::path& path) {
    return Image(cairo_image_surface_create_from_png(path.c_str()), cairo_surface_destroy);
}

// Rows lie stride bytes apart, which may be more than four times the width, so the row start comes
// from the stride; the pixel is read as one 32-bit word, with no bounds or format check.
uint32_t pixelAt(cairo_surface_t* image, int x, int y) {
    const unsigned char* row =
        cairo_image_surface_get_data(image) + y * cairo_image_surface_get_stride(image);
    return reinterpret_cast<const uint32_t*>(row)[x];
}

class SnapshotPlot : public ::testing::Test {
  protected:
    void SetUp() override {
        // Each process gets its own folder, named by process id, so parallel test processes do not
        // overwrite each other's images; TearDown removes the folder with everything in it.
        dir = fs::temp_directory_path() / ("quorvaltimen-snapshot-plot-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // auhost snapshot with the settings and options; the image it wrote.
    Image snapshot(const std::string& name, const std::vector<std::string>& settings,
                   const std::string& options = "") const {
        const fs::path image = dir / name;
        std::string command = std::string(AUHOST) + " snapshot -o " + image.string() + " " + options;
        for (const std::string& setting : settings) {
            command += " --set '" + setting + "'";
        }
        // A failed run is recorded but is not fatal; the PNG it did not write then shows up as an
        // error status in the asserts below.
        EXPECT_EQ(std::system((command + " >/dev/null").c_str()), 0) << command;
        return readPng(image);
    }

    fs::path dir;
};

TEST_F(SnapshotPlot, WithoutAudioThePlotIsTheOneASecondOfSilenceLeaves) {
    const fs::path silence = dir / "silence.wav";
    ASSERT_TRUE(writeAudio(silence.string(), SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000, 1,
                           std::vector<float>(48000, 0.f), {}));
    const std::vector<std::string> cases[] = {
        {},
        {"Threshold=-30", "Post-Threshold=4", "Pre-Threshold=1.5", "Softness=12", "Color=-3"},
    };
    for (const std::vector<std::string>& settings : cases) {
        SCOPED_TRACE(settings.empty() ? "the defaults" : settings.front());
        const Image still = snapshot("still.png", settings);
        const Image silent = snapshot("silent.png", settings, "-i " + silence.string());
        ASSERT_EQ(cairo_surface_status(still.get()), CAIRO_STATUS_SUCCESS);
        ASSERT_EQ(cairo_surface_status(silent.get()), CAIRO_STATUS_SUCCESS);
        int differing = 0;
        for (int y = kPlotTop; y < kPlotBottom; ++y) {
            for (int x = kPlotLeft; x < kPlotRight; ++x) {
                differing += pixelAt(still.get(), x, y) != pixelAt(silent.get(), x, y) ? 1 : 0;
            }
        }
        const int pixels = (kPlotRight - kPlotLeft) * (kPlotBottom - kPlotTop);
        // At most two pixels in a thousand may differ, using integer division: a 200 by 200
        // square, for example, has 40000 pixels and allows 80.
        EXPECT_LE(differing, pixels * 2 / 1000) << differing << " of " << pixels << " pixels differ";
    }
}

} // namespace
