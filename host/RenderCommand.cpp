// auhost render: one file through the unit, in host blocks, with settings, presets and a summary.

#include "AudioFile.h"
#include "Commands.h"
#include "Preset.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

// Upper bound for --block, and the size the session's feed buffers and the unit's maximum slice
// get through job.blockFrames.
constexpr UInt32 kMaxBlockFrames = 65536;
constexpr double kProgressFromSeconds = 30.0; // shorter files render too fast for a bar to help
constexpr double kGainWindowSeconds = 0.01;   // the summary's gain windows, as its help says

// Printed as the command's help; its promises (pre-roll, clipping report, exit statuses) describe
// behaviour implemented in renderFile and run below.
constexpr char kHelp[] = R"(usage: auhost render -i IN -o OUT [options]

Renders IN through the unit into OUT at IN's sample rate, in host blocks. IN is any mono or
stereo file libsndfile reads (a mono file feeds both channels). OUT is mono for a mono IN without
a stereo SC (the unit's two channels are then the same to the bit, and OUT holds them once), else
stereo, in the format its name's ending says (.wav, .aiff, .aifc, .flac, .ogg, .caf, ... as
libsndfile knows them), with IN's sample format where that format holds it (otherwise 32-bit
float, 24-bit or 16-bit, or what it takes); float WAVs have the extensible header. Integer
samples are rounded to the nearest step with no dither; they and the other sample types that stop
at full scale (mu-law, A-law, ALAC, ...) are clipped there, a warning counts the samples clipped,
and the summary's output levels and gain are then the unit's, from before the clipping. IN's
title, artist, comment, date and its other texts are copied where OUT's format holds them. OUT
appears only once it is complete. A file whose audio stops short of what its header says renders
what it holds, with a warning; an IN without audio writes an empty OUT, with a warning too (FLAC,
MP3 and Opus files cannot be empty: there it is refused).

Before IN, as a DAW does before playback, the unit runs on silence (on the sidechain too) until
its start-up ramps have reached the settings, and that output is dropped: from 50 ms to 3.2 s,
the longer the higher the makeup. So IN's first frames come out at the level of the rest. The
summary's times leave this pre-roll out.

options:
  -i IN                  the input file
  -o OUT                 the output file (not IN or SC)
  --sidechain SC         feeds SC to the sidechain bus (same rate and length as IN), which the
                         detector hears while "Sidechain" is on (a warning says when it is off)
  --set NAME=VALUE       sets a parameter, by name (any case) or ID, to a number in its unit, with
                         or without its unit label ("Threshold=-30 dB"), a time also in s or ms
                         and a frequency in Hz or kHz ("Release=0.5 s"), a ratio also as N:1
                         ("Post-Threshold=4:1"), or to one of its texts in any case
                         ("Sidechain=on"); may be repeated
  --preset FILE          restores an .aupreset (XML or binary) before the --set values
  --save-preset FILE     writes the unit's state after rendering as an .aupreset, named after FILE
                         (not IN, SC or OUT)
  --block N              host block size in frames, 1 to 65536 (default 512)
  --bundle DIR           the component bundle (default: the build's bundle)

The summary's gain is the output's level over the input's in 10 ms windows of the signal.
Each option but --set is given once at most.
Exit status: 0 done, 1 the unit failed, 2 bad input (nothing is written).
)";

// Two decimals with the unit, e.g. 3.456 becomes "3.46 s".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f s", value);
    return text;
}

// A saved preset is named after its file, as a Mac host names a user preset.
std::string savedPresetName(const std::string& path) {
    // The file name without folder or last extension, so "presets/Drum Bus.aupreset" names the
    // preset "Drum Bus".
    return std::filesystem::path(path).stem().string();
}

// "\"Drum Bus\"", or "no name"; a name holding control characters is escaped as an error line
// escapes quoted input, so it cannot break the summary's lines.
std::string presetNameText(const std::string& name) {
    return name.empty() ? "no name" : oneLine(quoted(name));
}

std::string channelText(int channels) {
    return channels == 1 ? "mono" : "stereo";
}

// Accepts only whole numbers in range: "512" gives 512, while "0", "70000" and "1.5" throw
// InputError quoting the text as typed.
UInt32 parseBlock(const std::string& text) {
    const std::optional<double> value = plainNumber(text);
    if (!value || *value < 1 || *value > kMaxBlockFrames || *value != std::floor(*value)) {
        throw InputError("--block takes a number of frames from 1 to " + std::to_string(kMaxBlockFrames) +
                         ", not \"" + text + "\"");
    }
    return static_cast<UInt32>(*value);
}

// "input in.wav stops short of its header: ..." for a file that holds fewer frames than its
// header gives, or "".
std::string cutShortNote(const AudioFileReader& file, const char* role) {
    // frames() counts what the file really holds; when it is not below headerFrames() the header
    // is honest and no note is made.
    if (file.headerFrames() <= file.frames()) {
        return {};
    }
    return std::string(role) + " " + file.path() + " stops short of its header: it holds " +
           std::to_string(file.frames()) + " of the " + std::to_string(file.headerFrames()) +
           " frames the header gives, and these are rendered";
}

// Parameters whose values are off their defaults or that `settings` name, with the unit's texts;
// one at its default says so ("Mix Wet (default)").
std::vector<std::string> settingsShown(const Unit& unit, const std::vector<Parameter>& parameters,
                                       const std::vector<Setting>& settings) {
    std::vector<std::string> shown;
    for (const Parameter& parameter : parameters) {
        const AudioUnitParameterValue value = unit.parameter(parameter.id);
        // An exact float comparison, so a value a preset or --set moved by any amount counts as
        // changed.
        const bool isDefault = value == parameter.info.defaultValue;
        // A parameter named by any --set is shown even when the value set equals its default, so
        // the summary confirms every request.
        const bool named = std::any_of(settings.begin(), settings.end(), [&](const Setting& setting) {
            return findParameter(parameters, setting.first) == &parameter;
        });
        if (isDefault && !named) {
            continue;
        }
        shown.push_back(parameter.name + " " + valueWithUnit(unit, parameter, value) +
                        (isDefault ? " (default)" : ""));
    }
    return shown;
}

// One-line percentage bar on stderr, redrawn in place with carriage returns; it is only created
// when stderr is a terminal and the file lasts at least kProgressFromSeconds.
class ProgressBar {
  public:
    explicit ProgressBar(int64_t total) : mTotal(total) {}
    ~ProgressBar() {
        if (mShown >= 0) {
            // Blanks 60 columns and returns to the line start, so warnings printed after the bar
            // do not run into it; nothing is cleared if the bar never drew.
            std::fprintf(stderr, "\r%*s\r", 60, "");
        }
    }
    void update(int64_t done) {
        // Integer percent of frames done; with no total it shows 100. Redrawing only when the
        // percent changes limits output to about a hundred writes.
        const int percent = mTotal > 0 ? static_cast<int>(100 * done / mTotal) : 100;
        if (percent == mShown) {
            return;
        }
        mShown = percent;
        // 40 columns of bar: 57 percent gives 22 '#' and 18 '.'.
        const int filled = percent * 40 / 100;
        std::fprintf(stderr, "\rrendering [%s%s] %3d%%",
                     std::string(static_cast<size_t>(filled), '#').c_str(),
                     std::string(static_cast<size_t>(40 - filled), '.').c_str(), percent);
        std::fflush(stderr);
    }

  private:
    int64_t mTotal;
    int mShown = -1;
};

// The parameters of the bundle's unit as --set takes them: ID, name, range, texts and default.
void printParameters(const std::string& bundlePath) {
    // A bundle that fails to load makes the help end with a one-line note instead of an error, so
    // the help itself still prints.
    std::optional<LoadedBundle> bundle;
    try {
        bundle = loadBundle(bundlePath);
    } catch (const InputError& error) {
        std::printf("\nThe parameters are listed here once the bundle opens: %s\n",
                    oneLine(error.what()).c_str());
        return;
    }
    const Unit unit(bundle->component);
    std::printf("\nparameters of %s:\n", bundlePath.c_str());
    std::printf("  %3s  %-16s %-16s %-24s %s\n", "ID", "name", "range", "texts", "default");
    for (const Parameter& parameter : readParameters(unit)) {
        // The unit's own text for a value, quoted, or "?" when the unit gives none.
        const auto text = [&](AudioUnitParameterValue value) {
            return quoted(valueText(unit, parameter.id, value).value_or("?"));
        };
        const std::string range =
            rangeText(parameter) + (parameter.unitName.empty() ? "" : " " + parameter.unitName);
        std::string texts;
        for (const std::string& valueString : parameter.valueStrings) {
            texts += texts.empty() ? "" : ", ";
            texts += quoted(valueString);
        }
        // A parameter without named values shows the unit's texts for its minimum and maximum
        // instead.
        if (texts.empty()) {
            texts = text(parameter.info.minValue) + " to " + text(parameter.info.maxValue);
        }
        std::printf("  %3u  %-16s %-16s %-24s %s\n", static_cast<unsigned>(parameter.id),
                    parameter.name.c_str(), range.c_str(), texts.c_str(),
                    text(parameter.info.defaultValue).c_str());
    }
}

} // namespace

// The order here is deliberate: it checks paths and input files, sets the unit's state (preset,
// then --set), sets up rendering, pre-rolls silence, then reads, renders and writes block by
// block. Committing OUT and the saved preset comes last, so a failure anywhere leaves neither
// behind.
RenderReport renderFile(const LoadedBundle& bundle, const RenderJob& job) {
    const std::vector<NamedFile> inputs = {{job.input, "input"}, {job.sidechain, "sidechain"}};
    // The output and the saved preset must not be any file that is read, nor each other; this is
    // checked before any file is opened.
    checkOutputPath("-o", job.output, inputs, "output");
    if (!job.savePreset.empty()) {
        std::vector<NamedFile> written = inputs;
        written.push_back({job.output, "output"});
        checkOutputPath("--save-preset", job.savePreset, written, "preset file");
    }
    AudioFileReader input(job.input, "input");
    std::unique_ptr<AudioFileReader> sidechain;
    if (!job.sidechain.empty()) {
        sidechain = std::make_unique<AudioFileReader>(job.sidechain, "sidechain");
        checkSidechainRate(job.sidechain, sidechain->sampleRate(), input.sampleRate());
        // Frame counts must match exactly; each block's sidechain read is also checked in the
        // loop.
        if (sidechain->frames() != input.frames()) {
            throw InputError("sidechain " + job.sidechain + " has " + std::to_string(sidechain->frames()) +
                             " frames, the input " + std::to_string(input.frames()));
        }
    }
    // A mono input with no stereo sidechain comes out of the unit the same on both channels.
    const int channels =
        input.channels() == 1 && (sidechain == nullptr || sidechain->channels() == 1) ? 1 : 2;
    // The output format is chosen before the unit is loaded, so an empty input that the format
    // cannot store is refused without touching the unit.
    const int format = outputFormat(job.output, input.sampleRate(), input.format(), channels);
    if (input.frames() == 0 && !writesEmptyFiles(format)) {
        throw InputError("input " + job.input + " holds no audio, and " + job.output +
                         " cannot be written empty in its format (" + formatDescription(format) + ")");
    }
    RenderReport report;
    const Unit unit(bundle.component);
    const std::vector<Parameter> parameters = readParameters(unit);
    if (!job.preset.empty()) {
        // The data is checked before restoring so that a non-finite value stops the run first; its
        // length note is printed only once the unit has accepted the preset, and range notes need
        // the restored values.
        const CFOwned<CFDictionaryRef> preset = readPreset(job.preset, bundle.entry.description);
        const std::string note = checkPresetData(preset.get(), parameters, job.preset);
        restorePreset(unit, preset.get(), job.preset);
        if (!note.empty()) {
            printWarning(job.command, note);
        }
        for (const std::string& rangeNote : outOfRangeNotes(unit, preset.get(), parameters, job.preset)) {
            printWarning(job.command, rangeNote);
        }
        report.presetName = presetName(preset.get());
    }
    // After the preset, so --set values override the preset's.
    applySettings(unit, parameters, job.settings);
    if (const Parameter* sidechainSwitch = findParameter(parameters, "Sidechain")) {
        // Read after the preset and --set values are applied, so the warnings reflect the value
        // actually rendered with; any positive value counts as on.
        const bool on = unit.parameter(sidechainSwitch->id) > 0.0f;
        if (on && sidechain == nullptr) {
            printWarning(job.command,
                         "\"Sidechain\" is on but no --sidechain file is given: the detector hears silence");
        }
        if (!on && sidechain != nullptr) {
            printWarning(job.command, "--sidechain " + job.sidechain +
                                          " is given but \"Sidechain\" is off: the detector hears the input, "
                                          "not the sidechain");
        }
    }
    std::optional<PendingFile> presetFile;
    if (!job.savePreset.empty()) {
        presetFile.emplace(job.savePreset); // made now, so an unwritable place stops the run before rendering
    }
    // The session fixes the stream formats and the maximum block before the unit is initialised;
    // the sidechain bus is only connected when a file is given.
    RenderSession session(unit, input.sampleRate(), job.blockFrames, sidechain != nullptr);
    AudioFileWriter output(job.output, input.sampleRate(), format, channels, input.strings());
    // Keyed on the header being empty; an input whose header claims frames but holds none gets the
    // cut-short note instead.
    const std::string emptyNote =
        input.headerFrames() == 0
            ? "input " + job.input + " holds no audio: " + job.output + " is written empty"
            : "";
    for (const std::string& note :
         {cutShortNote(input, "input"), sidechain ? cutShortNote(*sidechain, "sidechain") : std::string(),
          emptyNote}) {
        if (!note.empty()) {
            printWarning(job.command, note);
        }
    }
    // Start-up time rounded up to whole frames, e.g. 0.05 s at 48000 Hz gives 2400 frames,
    // rendered and discarded before the clock starts.
    const auto preRollFrames =
        static_cast<int64_t>(std::ceil(startUpSeconds(unit, parameters) * input.sampleRate()));
    if (const OSStatus result = session.renderSilence(preRollFrames); result != noErr) {
        throw std::runtime_error("the unit fails to render the silence before the input (error " +
                                 std::to_string(result) + ")");
    }

    report.input = job.input;
    report.output = job.output;
    report.audioSeconds = static_cast<double>(input.frames()) / input.sampleRate();
    report.inputDescription = std::to_string(input.sampleRate()) + " Hz, " + channelText(input.channels()) +
                              ", " + seconds(report.audioSeconds) + ", " + formatDescription(input.format());
    report.outputDescription = channelText(channels) + ", " + formatDescription(format);
    // Compares only the sample-type bits of the two libsndfile formats; when they differ, the
    // summary names the input sample type the output could not keep.
    if ((format & SF_FORMAT_SUBMASK) != (input.format() & SF_FORMAT_SUBMASK)) {
        report.lostSampleFormat = sampleFormatName(input.format());
    }
    report.settings = settingsShown(unit, parameters, job.settings);
    // Window length in frames, e.g. 44100 Hz × 0.01 s gives 441.
    report.gain = WindowGainMeter(static_cast<size_t>(std::lround(input.sampleRate() * kGainWindowSeconds)));

    std::optional<ProgressBar> progress;
    if (job.progress && report.audioSeconds >= kProgressFromSeconds) {
        progress.emplace(input.frames());
    }
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    Clock::duration inUnit{};
    int64_t done = 0;
    for (;;) {
        // Fills the main feed directly with up to one host block; a mono input fills both
        // channels; 0 frames means the input is exhausted.
        const size_t frames =
            input.read(job.blockFrames, session.main.left.data(), session.main.right.data());
        if (frames == 0) {
            break;
        }
        if (sidechain != nullptr && sidechain->read(frames, session.sidechain.left.data(),
                                                    session.sidechain.right.data()) != frames) {
            throw InputError("sidechain " + job.sidechain + " ends before the input");
        }
        // Measured from the feed before rendering, which is exactly what pull hands the unit.
        report.inputLevel.add(session.main.left.data(), frames);
        report.inputLevel.add(session.main.right.data(), frames);
        const Clock::time_point before = Clock::now();
        // Only this call is timed into inUnit, so the summary can set the unit's own time against
        // the whole loop's.
        const OSStatus result = session.render(static_cast<UInt32>(frames));
        inUnit += Clock::now() - before;
        if (result != noErr) {
            throw std::runtime_error("the unit fails to render at frame " + std::to_string(done) +
                                     " (error " + std::to_string(result) + ")");
        }
        // The unit's output before the writer converts or clips it, which is why the summary says
        // "before clipping" when samples were clipped.
        report.outputLevel.add(session.left.data(), frames);
        report.outputLevel.add(session.right.data(), frames);
        report.gain.add(session.main.left.data(), session.main.right.data(), session.left.data(),
                        session.right.data(), frames);
        output.write(session.left.data(), session.right.data(), frames);
        done += static_cast<int64_t>(frames);
        // The event loop's turn between blocks: the unit's main-thread timers fire here.
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.0, false);
        if (progress) {
            progress->update(done);
        }
    }
    report.frames = done;
    // Clears the bar's line before any warning below is printed.
    progress.reset();
    // A mono file's samples feed both channels, so the meter saw each of them twice.
    const size_t nonFinite = report.inputLevel.nonFinite() / (input.channels() == 1 ? 2 : 1);
    if (nonFinite > 0) {
        printWarning(job.command, "input " + job.input + " holds " + std::to_string(nonFinite) +
                                      (nonFinite == 1 ? " sample that is" : " samples that are") +
                                      " not finite (NaN or infinite): the unit takes them as silence, "
                                      "and the input levels leave them out");
    }
    report.clippedSamples = output.clippedSamples();
    if (report.clippedSamples > 0) {
        const size_t clipped = report.clippedSamples;
        printWarning(job.command,
                     std::to_string(clipped) + (clipped == 1 ? " output sample is" : " output samples are") +
                         " clipped at full scale in " + job.output + " (" + sampleFormatName(format) +
                         "); the unit's output peaks at " + dbfsText(report.outputLevel.peakDb()));
    }
    // Written after rendering so it holds the state the unit ended in; written before OUT is
    // committed.
    if (presetFile) {
        presetFile->writeAll(presetText(unit, savedPresetName(job.savePreset)));
        presetFile->commit();
    }
    output.commit();
    // Measured from after the pre-roll, so it covers reading, rendering, writing and committing
    // the files.
    report.elapsedSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    report.unitSeconds = std::chrono::duration<double>(inUnit).count();
    return report;
}

namespace {

// "mean -3.2 dB, lowest -11.9 dB"; "none (...)" saying why when no window tells a gain.
std::string gainText(const RenderReport& report) {
    // The checks run in order, so an empty input reads "no audio" rather than "shorter than a
    // window".
    const WindowGainMeter& gain = report.gain;
    if (report.frames == 0) {
        return "none (no audio)";
    }
    if (static_cast<size_t>(report.frames) < gain.windowFrames()) {
        return "none (the input is shorter than a window)";
    }
    if (gain.empty()) {
        return "none (silent input)";
    }
    char text[64];
    std::snprintf(text, sizeof text, "mean %.1f dB, lowest %.1f dB", gain.meanDb(), gain.lowestDb());
    return text;
}

} // namespace

std::string summaryLine(const RenderReport& report) {
    char text[320];
    // One-line form of the report; a text longer than the buffer is cut by snprintf. Realtime is
    // audio over wall time, e.g. 60 s of audio in 0.5 s gives "120x".
    std::snprintf(text, sizeof text, "peak %s -> %s, RMS %s -> %s, gain %s, %.3f s (%.0fx realtime)",
                  dbfsText(report.inputLevel.peakDb()).c_str(), dbfsText(report.outputLevel.peakDb()).c_str(),
                  dbfsText(report.inputLevel.rmsDb()).c_str(), dbfsText(report.outputLevel.rmsDb()).c_str(),
                  gainText(report).c_str(), report.elapsedSeconds,
                  report.audioSeconds / report.elapsedSeconds);
    return text;
}

// The parameters from settingsShown joined with ", ", or "defaults" when every parameter is at its
// default and none was named.
std::string settingsText(const RenderReport& report) {
    std::string text;
    for (const std::string& setting : report.settings) {
        text += (text.empty() ? "" : ", ") + setting;
    }
    return text.empty() ? "defaults" : text;
}

namespace {

void printParameterHelp() {
    printParameters(defaultBundlePath());
}

int run(Arguments& arguments) {
    RenderJob job;
    // Each take call consumes its option and value only on a match; anything that is neither an
    // option nor a --set setting throws.
    while (!arguments.empty()) {
        std::string value;
        if (arguments.takeOption("-i", job.input) || arguments.takeOption("-o", job.output) ||
            arguments.takeOption("--sidechain", job.sidechain) ||
            arguments.takeOption("--preset", job.preset) ||
            arguments.takeOption("--save-preset", job.savePreset) || arguments.takeBundleOption()) {
            continue;
        }
        if (arguments.takeOption("--block", value)) {
            job.blockFrames = parseBlock(value);
        } else if (!arguments.takeSetting(job.settings)) {
            throw arguments.unexpected();
        }
    }
    if (job.input.empty() || job.output.empty()) {
        throw arguments.misuse("render needs -i IN and -o OUT");
    }
    // Drawing the progress bar is decided by stderr being a terminal, so redirected output gets no
    // bar.
    job.progress = isatty(STDERR_FILENO) != 0;
    // The bundle is opened only after the arguments parse, so misuse is reported without loading
    // the unit.
    const LoadedBundle bundle = arguments.openBundle();
    const RenderReport report = renderFile(bundle, job);

    // Names the user or a preset chose are escaped (oneLine), so each item keeps one line.
    std::printf("input     %s: %s\n", oneLine(report.input).c_str(), report.inputDescription.c_str());
    if (!job.sidechain.empty()) {
        std::printf("sidechain %s\n", oneLine(job.sidechain).c_str());
    }
    if (!job.preset.empty()) {
        std::printf("preset    %s: %s\n", oneLine(job.preset).c_str(),
                    presetNameText(report.presetName).c_str());
    }
    std::printf("settings  %s\n", settingsText(report).c_str());
    std::printf("output    %s: %s%s\n", oneLine(report.output).c_str(), report.outputDescription.c_str(),
                report.lostSampleFormat.empty()
                    ? ""
                    : (" (this format does not hold the input's " + report.lostSampleFormat + ")").c_str());
    // The levels are the unit's output; where the file clipped it, they say so.
    const char* beforeClipping = report.clippedSamples > 0 ? " before clipping" : "";
    std::printf("peak      in %s, out %s%s\n", dbfsText(report.inputLevel.peakDb()).c_str(),
                dbfsText(report.outputLevel.peakDb()).c_str(), beforeClipping);
    std::printf("RMS       in %s, out %s%s\n", dbfsText(report.inputLevel.rmsDb()).c_str(),
                dbfsText(report.outputLevel.rmsDb()).c_str(), beforeClipping);
    std::printf("gain      %s over 10 ms windows (output over input level%s)\n", gainText(report).c_str(),
                beforeClipping);
    std::printf("time      %.3f s for %s of audio (%.3f s in the unit): %.1fx realtime\n",
                report.elapsedSeconds, seconds(report.audioSeconds).c_str(), report.unitSeconds,
                report.audioSeconds / report.elapsedSeconds);
    if (!job.savePreset.empty()) {
        std::printf("saved     %s: %s\n", oneLine(job.savePreset).c_str(),
                    presetNameText(savedPresetName(job.savePreset)).c_str());
    }
    return 0;
}

} // namespace

// Registers the subcommand with its name, help text, entry point, and the function that appends
// the parameter list to the help.
const Command kRenderCommand{"render", kHelp, run, printParameterHelp};
