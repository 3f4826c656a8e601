// auhost snapshot: the unit's editor drawn offscreen, as a host would show it, into a PNG file.

#include "AudioFile.h"
#include "Commands.h"
#include "EditorView.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

namespace {

constexpr char kHelp[] = R"(usage: auhost snapshot -o FILE.png [BUNDLE] [options]

Opens the unit's editor offscreen through its Cocoa view, as a host does, and writes what it
shows as a PNG image. With -i, the editor is open while IN renders through the unit, so its
meters and curve show the end of that render. FILE.png appears only once it is complete.

options:
  -o FILE.png            the image to write (its name ends in .png, in any case)
  --scale S              the editor's scale, 0.5 to 2 times the size it opens at (default 1),
                         set by dragging its corner
  --set NAME=VALUE       sets a parameter, as auhost render does; may be repeated
  -i IN                  renders IN (a mono or stereo file) through the unit first
  --seconds T            how much of IN to render, looping it if T is longer (default: all of it)

Each option but --set is given once at most.
Exit status: 0 done, 1 the unit failed, 2 bad input (nothing is written).
)";

constexpr double kMinScale = 0.5;
constexpr double kMaxScale = 2.0;
constexpr UInt32 kBlockFrames = 512;
// Long enough for several idle-timer rounds (20 ms) and display ticks (1/60 s).
constexpr double kSettleSeconds = 0.15;
// How long a settled editor may take to draw its next frame before the picture is taken anyway.
constexpr double kFrameWaitSeconds = 5.0;

// Lets the editor take what the unit sent it (the idle timer's rounds) and then draw a frame
// with it (a display tick), so the picture holds everything sent before the call.
void settle(NSView& view) {
    pumpRunLoop(kSettleSeconds);
    view.setNeedsDisplay(false);
    const CFAbsoluteTime end = CFAbsoluteTimeGetCurrent() + kFrameWaitSeconds;
    while (!view.needsDisplay() && CFAbsoluteTimeGetCurrent() < end) {
        if (CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.01, true) == kCFRunLoopRunFinished) {
            return; // no timer left to draw
        }
    }
}

// Renders `seconds` of `input`, looping it, in host blocks. What the editor shows afterwards
// depends on the signal alone, not on how fast the render runs against the wall clock: the run
// loop does not turn while the blocks render, so no idle round takes part of them; the editor
// then takes what it can, and the last block renders alone, so the meters end on its gain.
void renderLooped(const Unit& unit, const StereoAudio& input, double seconds, NSView& view) {
    RenderSession session(unit, input.sampleRate, kBlockFrames, false);
    auto remaining = static_cast<size_t>(std::llround(seconds * input.sampleRate));
    AudioLoop loop{&input};
    const auto render = [&](UInt32 frames) {
        loop.copyInto(session.main, frames);
        if (const OSStatus result = session.render(frames); result != noErr) {
            throw std::runtime_error("the unit fails to render (error " + std::to_string(result) + ")");
        }
        remaining -= frames;
    };
    while (remaining > kBlockFrames) {
        render(kBlockFrames);
    }
    settle(view);
    if (remaining > 0) {
        render(static_cast<UInt32>(remaining));
    }
    settle(view); // while the unit is live
}

cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// The view's bitmap as PNG file bytes.
std::string pngOf(const NSView& view) {
    const NSView::Bitmap bitmap = view.bitmap();
    if (bitmap.pixels == nullptr) {
        throw std::runtime_error("the editor's view shows nothing");
    }
    // The view's pixels are premultiplied ARGB words, as cairo's ARGB32.
    const std::unique_ptr<cairo_surface_t, void (*)(cairo_surface_t*)> surface(
        cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(bitmap.pixels)), CAIRO_FORMAT_ARGB32,
            bitmap.width, bitmap.height, bitmap.strideBytes),
        cairo_surface_destroy);
    std::string png;
    if (cairo_surface_write_to_png_stream(surface.get(), appendBytes, &png) != CAIRO_STATUS_SUCCESS) {
        throw std::runtime_error("cannot encode the editor's image as PNG");
    }
    return png;
}

int run(Arguments& arguments) {
    std::string output;
    std::string input;
    std::optional<double> seconds;
    double scale = 1.0;
    std::vector<Setting> settings;
    while (!arguments.empty()) {
        std::string value;
        if (arguments.takeOption("-o", output) || arguments.takeOption("-i", input) ||
            arguments.takeSetting(settings)) {
            continue;
        }
        if (arguments.takeOption("--scale", value)) {
            const std::optional<double> asked = plainNumber(value);
            if (!asked || *asked < kMinScale || *asked > kMaxScale) {
                throw InputError("--scale takes a number from 0.5 to 2, not \"" + value + "\"");
            }
            scale = *asked;
        } else if (arguments.takeOption("--seconds", value)) {
            seconds = plainNumber(value);
            if (!seconds || *seconds < 0.0 || *seconds > 3600.0) {
                throw InputError("--seconds takes a number of seconds from 0 to 3600, not \"" + value + "\"");
            }
        } else {
            arguments.takeBundle();
        }
    }
    if (output.empty()) {
        throw arguments.misuse("snapshot needs -o FILE.png");
    }
    checkOutputPath("-o", output, {{input, "input"}}, "output");
    if (lowerCase(std::filesystem::path(output).extension().string()) != ".png") {
        throw InputError("cannot write " + output +
                         ": snapshot writes PNG images only (give a name ending in .png)");
    }
    if (seconds && input.empty()) {
        throw InputError("--seconds needs -i IN");
    }
    const LoadedBundle bundle = arguments.openBundle();
    std::optional<StereoAudio> audio;
    if (!input.empty()) {
        audio = readWholeAudio(input, "input");
    }
    const Unit unit(bundle.component);
    applySettings(unit, readParameters(unit), settings);
    PendingFile image(output); // made now, so an unwritable place stops the run before any work

    EditorView editor(unit);
    if (scale != 1.0) {
        editor.dragCorner(scale); // from the size it opens at, as a user would
    }
    if (audio) {
        renderLooped(unit, *audio, seconds.value_or(static_cast<double>(audio->frames()) / audio->sampleRate),
                     editor.view());
    } else {
        settle(editor.view());
    }
    image.writeAll(pngOf(editor.view()));
    image.commit();
    const NSSize size = editor.view().frame();
    std::printf("%s: the editor at scale %g, %d x %d pixels\n", output.c_str(), scale,
                static_cast<int>(size.width), static_cast<int>(size.height));
    return 0;
}

} // namespace

const Command kSnapshotCommand{"snapshot", kHelp, run};
