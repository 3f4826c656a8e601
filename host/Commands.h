#pragma once

// The subcommands of auhost, and the command-line reading they share.

#include "Bundle.h"
#include "Meters.h"
#include "RenderSession.h"
#include "Settings.h"
#include "Unit.h"

#include <set>
#include <string>
#include <utility>
#include <vector>

// The arguments after the subcommand's name, taken one by one, and the bundle they name.
class Arguments {
  public:
    Arguments(std::string command, std::vector<std::string> arguments)
        : mCommand(std::move(command)), mArguments(std::move(arguments)) {}

    bool empty() const { return mNext >= mArguments.size(); }
    // Takes "NAME VALUE" or "NAME=VALUE" when the next argument is that option, one that is
    // given once; InputError when the value is missing or the option was taken before.
    bool takeOption(const std::string& name, std::string& value);
    // The next plain argument; InputError when it is an unknown option.
    std::string takePlain();
    // Takes "--set NAME=VALUE" into settings; InputError when it is not of that form.
    bool takeSetting(std::vector<Setting>& settings);
    bool helpAsked() const;

    // Takes the next plain argument as the bundle; InputError when one is named already.
    void takeBundle();
    // Takes "--bundle DIR", for the commands whose plain arguments are other things.
    bool takeBundleOption() { return takeOption("--bundle", mBundle); }
    // The bundle named, or the build's bundle; InputError when it cannot be opened.
    LoadedBundle openBundle() const;

    // Bad use of the command: "TEXT (see auhost COMMAND --help)".
    InputError misuse(const std::string& text) const;
    // "COMMAND takes no argument "NEXT"" for the next argument.
    InputError unexpected();

  private:
    // takeOption for an option that may be repeated.
    bool takeValue(const std::string& name, std::string& value);

    std::string mCommand;
    std::vector<std::string> mArguments;
    size_t mNext = 0;
    std::set<std::string> mTakenOptions;
    std::string mBundle; // "" for the build's bundle
};

// The bundle auhost opens when none is named.
std::string defaultBundlePath();

// A subcommand: main answers "--help" with its help text (and moreHelp, when it has one), turns
// InputError into one line and exit code 2, any other failure into one line and exit code 1, and
// otherwise runs it on the arguments after its name.
struct Command {
    const char* name;
    const char* help;
    int (*run)(Arguments&);
    void (*moreHelp)() = nullptr; // printed after the help text
};

extern const Command kInfoCommand;
extern const Command kRenderCommand;
extern const Command kDemoCommand;
extern const Command kEditorCommand;
extern const Command kSnapshotCommand;
extern const Command kValidateCommand;

// One offline render of a file through the unit, as `auhost render` and `auhost demo` do it.
struct RenderJob {
    std::string input;
    std::string output;
    std::string sidechain;         // "" for none
    std::vector<Setting> settings; // parameter name or ID, value text
    std::string preset;            // .aupreset restored before the settings
    std::string savePreset;        // .aupreset written after rendering
    UInt32 blockFrames = 512;
    bool progress = false;          // a progress bar on stderr
    const char* command = "render"; // the command a warning on stderr names
};

struct RenderReport {
    std::string input;
    std::string output;
    std::string inputDescription;  // "48000 Hz, stereo, 60.00 s, WAV ..."
    std::string outputDescription; // "stereo, WAV ..."
    std::string lostSampleFormat;  // "32 bit float" when the output's format cannot hold the input's
    std::string presetName;        // the restored preset's name
    // "Threshold -20 dB" for each value off its default or given by --set ("Mix Wet (default)")
    std::vector<std::string> settings;
    LevelMeter inputLevel;
    LevelMeter outputLevel;
    WindowGainMeter gain{1};
    int64_t frames = 0;
    size_t clippedSamples = 0; // of the output, beyond full scale in a format that stops there
    double audioSeconds = 0.0;
    double elapsedSeconds = 0.0; // reading, rendering and writing
    double unitSeconds = 0.0;    // inside AudioUnitRender
};

// InputError for bad input (nothing is written then), std::runtime_error when the unit fails.
RenderReport renderFile(const LoadedBundle& bundle, const RenderJob& job);
// One line: the levels in and out and the speed.
std::string summaryLine(const RenderReport& report);
// The report's settings in one line, or "defaults".
std::string settingsText(const RenderReport& report);
