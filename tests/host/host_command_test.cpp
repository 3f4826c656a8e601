// auhost run as a user runs it: every subcommand on small generated files, the outputs read back
// with libsndfile, the errors checked for their exit code, their one line and the files left alone.

#include "../support/ExpectedParameters.h"
#include "AudioChecks.h"
#include "EditorGrid.h"

#include <CoreFoundation/CoreFoundation.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <random>
#include <spawn.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <tuple>
#include <unistd.h>

namespace fs = std::filesystem;

// Declared here so that run can pass the test process's own environment to each auhost child
// through posix_spawn.
extern char** environ;

namespace {

// The result of one auhost run. exitCode stays -1 only when posix_spawn itself fails. A child
// killed by a signal reports 128 plus the signal number, as a shell does, so signal 11 gives 139.
// out and err are the child's whole stdout and stderr, read back from files after it exits.
struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Reads the file's bytes unchanged, because binary mode turns off newline translation. A file that
// cannot be opened gives an empty string, since the iterator range over an unopened stream is
// empty, so callers can compare contents without checking first.
std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

// The temporary stream is flushed and closed at the end of the statement. The file is therefore
// complete before the next line reads it or hands it to auhost. Any existing file is truncated.
void writeText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Splits on '\n' and keeps no empty piece for a final newline: "a\nb\n" gives {"a", "b"}, and ""
// gives {}. The tests rely on this when they check that lines(err).size() is 1, meaning exactly
// one line of error.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        result.push_back(line);
    }
    return result;
}

// The columns of a table row: the pieces between runs of two or more blanks.
std::vector<std::string> columns(const std::string& line) {
    // Example: "  3  Post-Threshold  Generic" gives {"3", "Post-Threshold", "Generic"}. A single
    // blank inside a cell, as in "High Pass" or "Custom (dB)", does not split it.
    std::vector<std::string> result;
    size_t position = line.find_first_not_of(' ');
    while (position != std::string::npos) {
        // Only a double blank ends a cell. A cell with no double blank after it runs to the end of
        // the line.
        const size_t gap = line.find("  ", position);
        result.push_back(
            line.substr(position, gap == std::string::npos ? std::string::npos : gap - position));
        // Skips the whole run of blanks to the next cell. Trailing blanks leave npos here, which
        // ends the loop without adding an empty cell.
        position = gap == std::string::npos ? gap : line.find_first_not_of(' ', gap);
    }
    return result;
}

// The parameter values of an .aupreset's data block.
std::vector<double> presetValues(const fs::path& path) {
    // The property list is parsed from raw bytes, so an XML or a binary .aupreset both read. A
    // file that does not parse gives an empty vector, which no expected value list equals.
    const std::string text = readText(path);
    CFDataRef data =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), static_cast<CFIndex>(text.size()));
    CFPropertyListRef list = CFPropertyListCreateWithData(nullptr, data, 0, nullptr, nullptr);
    CFRelease(data);
    std::vector<double> values;
    if (list == nullptr) {
        return values;
    }
    // A dictionary without "data" leaves block null, and the loop below then adds nothing.
    const auto block =
        static_cast<CFDataRef>(CFDictionaryGetValue(static_cast<CFDictionaryRef>(list), CFSTR("data")));
    // Whole 8-byte values only: a block of 47 bytes gives 5 values, and its last 7 bytes are
    // dropped. This matches how the preset-length test counts the values a short block sets.
    for (CFIndex offset = 0; block != nullptr && offset + 8 <= CFDataGetLength(block); offset += 8) {
        UInt64 bits = 0;
        // Assembles the eight bytes least significant first, the little-endian order that
        // dataBlock writes.
        for (int byte = 0; byte < 8; ++byte) {
            bits |= UInt64{CFDataGetBytePtr(block)[offset + byte]} << (8 * byte);
        }
        // Reinterprets the 64 bits as an IEEE double without any numeric conversion, so NaN and
        // infinities come back exactly as stored.
        values.push_back(std::bit_cast<double>(bits));
    }
    CFRelease(list);
    return values;
}

// tests/host/fixtures/drum-bus.aupreset with its data block replaced by `data`, as XML.
std::string fixtureWithData(const std::string& data) {
    // Builds a preset from the checked-in fixture so that name, version, type and every other key
    // stay as a real host wrote them, and only the parameter bytes vary between cases.
    const std::string text = readText(std::string(FIXTURE_DIR) + "/drum-bus.aupreset");
    CFDataRef bytes =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(text.data()), static_cast<CFIndex>(text.size()));
    const auto fixture =
        static_cast<CFDictionaryRef>(CFPropertyListCreateWithData(nullptr, bytes, 0, nullptr, nullptr));
    CFRelease(bytes);
    // The fixture is copied key by key into a mutable dictionary, because a parsed property list
    // is immutable.
    const CFIndex count = CFDictionaryGetCount(fixture);
    std::vector<const void*> keys(static_cast<size_t>(count));
    std::vector<const void*> values(static_cast<size_t>(count));
    CFDictionaryGetKeysAndValues(fixture, keys.data(), values.data());
    // The CFType callbacks retain every key and value placed in the copy. Releasing the parsed
    // fixture at the end therefore leaves the copy whole.
    CFMutableDictionaryRef preset = CFDictionaryCreateMutable(nullptr, count, &kCFTypeDictionaryKeyCallBacks,
                                                              &kCFTypeDictionaryValueCallBacks);
    for (size_t i = 0; i < keys.size(); ++i) {
        CFDictionarySetValue(preset, keys[i], values[i]);
    }
    CFDataRef block =
        CFDataCreate(nullptr, reinterpret_cast<const UInt8*>(data.data()), static_cast<CFIndex>(data.size()));
    // Replaces the fixture's own "data" entry. Every other key keeps the fixture's value.
    CFDictionarySetValue(preset, CFSTR("data"), block);
    // XML format, the form the tests elsewhere search as text (for example for "<key>data</key>").
    CFDataRef xml = CFPropertyListCreateData(nullptr, preset, kCFPropertyListXMLFormat_v1_0, 0, nullptr);
    // The bytes are copied into the string before xml is released.
    std::string result(reinterpret_cast<const char*>(CFDataGetBytePtr(xml)),
                       static_cast<size_t>(CFDataGetLength(xml)));
    // Releases the four objects this function created; the CFSTR constants are not released.
    for (CFTypeRef owned : {CFTypeRef(xml), CFTypeRef(block), CFTypeRef(preset), CFTypeRef(fixture)}) {
        CFRelease(owned);
    }
    return result;
}

// The little-endian bytes of the values, as a data block holds them.
std::string dataBlock(const std::vector<double>& values) {
    std::string bytes;
    for (const double value : values) {
        const auto bits = std::bit_cast<UInt64>(value);
        for (int byte = 0; byte < 8; ++byte) {
            bytes += static_cast<char>((bits >> (8 * byte)) & 0xFF);
        }
    }
    return bytes;
}

// The first line of `text` that starts with `label`, or "".
std::string lineStarting(const std::string& text, const std::string& label) {
    for (const std::string& line : lines(text)) {
        if (line.rfind(label, 0) == 0) {
            return line;
        }
    }
    return {};
}

// The project's version: the bundle's, and auhost's.
const std::string kVersion = "1.1.0";

// The parameters' initial values from the shared expectations, copied into a vector so they
// compare directly with presetValues' result.
constexpr auto kInitialValues = expected::initialValues();
// What a preset saved without any --set or --preset holds.
const std::vector<double> kDefaults(kInitialValues.begin(), kInitialValues.end());
// What tests/host/fixtures/drum-bus.aupreset holds.
constexpr auto kDrumBusValues =
    expected::perParameter<double>(10, 200, -20, 4, 1.25, 6, 1, 80, 50, 6, -3, 75);
// The fixture's twelve values in parameter order: Attack 10 through Mix 75.
const std::vector<double> kDrumBus(kDrumBusValues.begin(), kDrumBusValues.end());

// Alternating loud and quiet stretches of 100 ms (noise over a sine), so compression shows.
AudioData burstSignal(int sampleRate, size_t frames, unsigned seed) {
    AudioData audio;
    audio.sampleRate = sampleRate;
    audio.channels = 2;
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // One stretch is a tenth of a second in frames: 4410 at 44100 Hz, so frames 0 to 4409 are loud
    // and 4410 to 8819 quiet.
    const size_t stretch = static_cast<size_t>(sampleRate) / 10;
    for (size_t k = 0; k < frames; ++k) {
        // The levels 0.5 and 0.02 differ by a factor of 25, about 28 dB, enough for a compressor's
        // threshold to lie between them.
        const float level = (k / stretch) % 2 == 0 ? 0.5f : 0.02f;
        const auto tone = static_cast<float>(
            std::sin(2.0 * 3.141592653589793 * 220.0 * static_cast<double>(k) / sampleRate));
        audio.left.push_back(level * (0.5f * tone + 0.5f * noise(random)));
        audio.right.push_back(level * (0.5f * tone + 0.5f * noise(random)));
    }
    return audio;
}

// Each test gets its own empty folder, and run starts the auhost binary named by AUHOST with
// argument lists as a user would type them. Files written, run and checked all live in that
// folder.
class HostCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // Named after the process too, so runs of the tests side by side (other builds) keep apart.
        const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the suite and test names keep two concurrent runs apart and give each
        // test its own folder.
        dir = fs::path(::testing::TempDir()) /
              ("auhost-" + std::to_string(getpid()) + "-" + test->test_suite_name() + "-" + test->name());
        // Clears any leftover from an earlier run that used the same name, so files() starts from
        // an empty folder.
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs auhost with the arguments, waits for it and returns its exit code and output. stdout
    // and stderr go to files in the test folder rather than pipes, so a large output cannot block
    // the child while the parent waits.
    Outcome run(const std::vector<std::string>& arguments) {
        Outcome result;
        const fs::path out = dir / ".stdout";
        const fs::path err = dir / ".stderr";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 of the child are opened on the files, truncated, so each run's
        // output starts empty.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // argv[0] is the binary's own path, as a shell passes it.
        std::vector<std::string> all = {AUHOST};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        // posix_spawn takes non-const char* arguments. data() of each string in all provides them,
        // and all outlives the spawn.
        for (std::string& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, AUHOST, &actions, nullptr, argv.data(), environ) == 0) {
            int status = 0;
            waitpid(pid, &status, 0);
            // A normal exit gives its status code (0 or 2 in these tests). A crash gives 128 plus
            // the signal, so no crash can pass as exit code 2.
            result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        posix_spawn_file_actions_destroy(&actions);
        // Read only after waitpid, when the child has exited and both files are complete.
        result.out = readText(out);
        result.err = readText(err);
        // The capture files are removed so that files() compares only what the run itself left in
        // the folder.
        fs::remove(out);
        fs::remove(err);
        return result;
    }

    // EXPECT rather than ASSERT, so a failed write is reported with the file's name while the path
    // is still returned for the rest of the test.
    std::string write(const std::string& name, const AudioData& audio, int format) {
        const std::string path = (dir / name).string();
        EXPECT_TRUE(writeAudio(path, format, audio.sampleRate, audio.channels, audio.left, audio.right))
            << name;
        return path;
    }
    // Only joins the name to the folder; nothing is created.
    std::string path(const std::string& name) const { return (dir / name).string(); }

    // The files in the folder, so a test sees what a run left behind.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    // A bundle folder whose Info.plist is `infoPlist` and whose executable is the real one.
    std::string fakeBundle(const std::string& name, const std::string& infoPlist) {
        const fs::path contents = dir / name / "Contents";
        fs::create_directories(contents / "MacOS");
        writeText(contents / "Info.plist", infoPlist);
        fs::create_symlink(fs::path(BUNDLE_DIR) / "Contents/MacOS/Quorvaltimen",
                           contents / "MacOS/Quorvaltimen");
        return (dir / name).string();
    }

    fs::path dir;
};

// "render -i IN -o OUT" and the options after it.
std::vector<std::string> renderCommand(const std::string& input, const std::string& output,
                                       const std::vector<std::string>& options) {
    // The required input and output first, then the options in the order given.
    std::vector<std::string> command = {"render", "-i", input, "-o", output};
    command.insert(command.end(), options.begin(), options.end());
    return command;
}

// Exact float equality on both channels. The frames() > 0 term keeps two empty reads, such as two
// unreadable files, from counting as the same render.
bool sameSamples(const AudioData& a, const AudioData& b) {
    return a.left == b.left && a.right == b.right && a.frames() > 0;
}

// ---- help and commands

TEST_F(HostCommand, EveryCommandDescribesItselfAndUnknownOnesAreRefused) {
    // Each subcommand's help must start with its usage line, fit 100 columns and be the same text
    // whether asked for by "X --help" or "help X".
    for (const std::string command : {"info", "render", "validate", "demo", "editor", "snapshot"}) {
        const Outcome help = run({command, "--help"});
        EXPECT_EQ(help.exitCode, 0) << command;
        // rfind with position 0 returns 0 only when the text starts with the usage line.
        EXPECT_EQ(help.out.rfind("usage: auhost " + command, 0), 0u) << help.out;
        for (const std::string& line : lines(help.out)) {
            EXPECT_LE(line.size(), 100u) << command << ": " << line; // fits a terminal as it is printed
        }
        const Outcome asked = run({"help", command});
        EXPECT_EQ(asked.exitCode, 0) << command;
        EXPECT_EQ(asked.out, help.out) << command;
    }
    EXPECT_EQ(run({"--help"}).exitCode, 0);
    // "help" alone prints the same overview as "--help".
    EXPECT_EQ(run({"help"}).out, run({"--help"}).out);
    const Outcome version = run({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, "auhost " + kVersion + "\n");
    // No subcommand at all is a usage error, exit code 2.
    const Outcome none = run({});
    EXPECT_EQ(none.exitCode, 2);
    // An unknown command, help for an unknown command, help for two commands, and a top-level flag
    // followed by more words. Each must give exit code 2, one line on stderr and nothing on
    // stdout.
    for (const std::vector<std::string>& refused : {std::vector<std::string>{"bounce"},
                                                    {"help", "bounce"},
                                                    {"help", "render", "info"},
                                                    {"--version", "render"},
                                                    {"--help", "render"},
                                                    {"-h", "x"}}) {
        const Outcome result = run(refused);
        EXPECT_EQ(result.exitCode, 2) << refused.back();
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
        EXPECT_EQ(result.out, "");
    }
}

// ---- info

TEST_F(HostCommand, InfoGivesTheIdentityChannelsLatencyAndTail) {
    // info without a bundle argument reads the built bundle, as the last check of this test shows.
    const Outcome info = run({"info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_EQ(info.err, "");
    // The type, subtype and manufacturer codes, the version text and a number in parentheses,
    // expected identically in the Info.plist line and the class info line.
    const std::string identity = "aufx iJ5V Vstr, version " + kVersion + " (65792)";
    EXPECT_NE(
        info.out.find("Info.plist  \"Vostri: Quorvaltimen\": " + identity + ", factory Quorvaltimen_Factory"),
        std::string::npos)
        << info.out;
    EXPECT_NE(info.out.find("class info  " + identity), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("identifier  com.vostri.audiounit.Quorvaltimen"), std::string::npos);
    EXPECT_NE(info.out.find("channels    2-2, 2-2"), std::string::npos);
    EXPECT_NE(info.out.find("buses       input 2 (2 ch, 2 ch), output 1 (2 ch)"), std::string::npos);
    EXPECT_NE(info.out.find("latency     0 s"), std::string::npos);
    // 0.5 s at 44100 Hz is 22050 frames, the count the line states.
    EXPECT_NE(info.out.find("tail time   0.5 s (22050 frames at 44100 Hz)"), std::string::npos);
    // The default bundle is the one named explicitly.
    EXPECT_EQ(run({"info", BUNDLE_DIR}).out, info.out);
}

TEST_F(HostCommand, InfoListsEveryParameterWithUnitRangeDefaultTextAndClump) {
    const Outcome info = run({"info"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // Each row is ID, name, unit, minimum, maximum, default, the default's display text and clump
    // name, as columns() splits a printed row.
    const std::vector<std::vector<std::string>> expected = {
        {"0", "Attack", "Generic", "0.5", "50", "0.5", "\"0.5 ms\"", "Main"},
        {"1", "Release", "Generic", "30", "3000", "30", "\"30 ms\"", "Main"},
        {"2", "Threshold", "Custom (dB)", "-50", "0", "-50", "\"-50\"", "Main"},
        {"3", "Post-Threshold", "Generic", "0.5", "20", "20", "\"20.0\"", "Ratios"},
        {"4", "Pre-Threshold", "Generic", "0.5", "1.5", "1", "\"1.0\"", "Ratios"},
        {"5", "Makeup", "Custom (dB)", "-6", "50", "0", "\"0\"", "Utility"},
        {"6", "Sidechain", "Boolean", "0", "1", "0", "\"Off\"", "Detector"},
        {"7", "High Pass", "Generic", "1", "500", "1", "\"1 Hz\"", "Detector"},
        {"8", "Stereo Link", "Custom (%)", "0", "100", "0", "\"0\"", "Detector"},
        {"9", "Softness", "Custom (dB)", "0", "24", "0", "\"0\"", "Knee"},
        {"10", "Color", "Custom (dB)", "-24", "24", "0", "\"0\"", "Knee"},
        {"11", "Mix", "Generic", "0", "100", "100", "\"Wet\"", "Utility"},
    };
    const std::vector<std::string> out = lines(info.out);
    // The table starts after its heading row, whose text begins with three blanks and "ID  name".
    const auto header =
        std::find_if(out.begin(), out.end(), [](const std::string& l) { return l.find("   ID  name") == 0; });
    ASSERT_NE(header, out.end()) << info.out;
    EXPECT_NE(info.out.find("parameters  " + std::to_string(expected::kParameterCount) + "\n"),
              std::string::npos);
    std::vector<std::vector<std::string>> rows;
    std::map<std::string, std::string> flags;
    // After the heading, lines with "flags: " belong to the row just read and are keyed by its
    // name (column 1). "value strings: " lines are skipped, and every other line is a parameter
    // row. So the table must be the last part of info's output.
    for (auto line = header + 1; line != out.end(); ++line) {
        if (line->find("flags: ") != std::string::npos) {
            // Takes the text after "flags: ", whose seven characters are skipped.
            flags[rows.back()[1]] = line->substr(line->find("flags: ") + 7);
        } else if (line->find("value strings: ") == std::string::npos) {
            rows.push_back(columns(*line));
        }
    }
    EXPECT_EQ(rows, expected);
    // Every parameter that printed flags must be readable, writable and in a clump.
    for (const auto& [name, text] : flags) {
        EXPECT_NE(text.find("Readable, Writable"), std::string::npos) << name;
        EXPECT_NE(text.find("Has Clump"), std::string::npos) << name;
    }
    // The time, ratio and frequency parameters use a logarithmic scale, and Threshold (dB) does
    // not.
    for (const char* logarithmic : {"Attack", "Release", "Post-Threshold", "Pre-Threshold", "High Pass"}) {
        EXPECT_NE(flags[logarithmic].find("Display Logarithmic"), std::string::npos) << logarithmic;
    }
    EXPECT_EQ(flags["Threshold"].find("Display Logarithmic"), std::string::npos);
    // The one switch lists its texts as value strings, Off and On in that order.
    EXPECT_NE(flags["Sidechain"].find("Values Have Strings"), std::string::npos);
    EXPECT_NE(info.out.find("value strings: \"Off\", \"On\""), std::string::npos);
}

TEST_F(HostCommand, RenderHelpListsTheParametersWithTheirRangesAndTexts) {
    // The help of render ends with a table of the parameters of the default bundle.
    const Outcome help = run({"render", "--help"});
    ASSERT_EQ(help.exitCode, 0) << help.err;
    const std::vector<std::vector<std::string>> expected = {
        {"0", "Attack", "0.5 to 50", "\"0.5 ms\" to \"50 ms\"", "\"0.5 ms\""},
        {"1", "Release", "30 to 3000", "\"30 ms\" to \"3.00 s\"", "\"30 ms\""},
        {"2", "Threshold", "-50 to 0 dB", "\"-50\" to \"0\"", "\"-50\""},
        {"3", "Post-Threshold", "0.5 to 20", "\"0.5\" to \"20.0\"", "\"20.0\""},
        {"4", "Pre-Threshold", "0.5 to 1.5", "\"0.5\" to \"1.5\"", "\"1.0\""},
        {"5", "Makeup", "-6 to 50 dB", "\"-6.0\" to \"50\"", "\"0\""},
        {"6", "Sidechain", "0 to 1", "\"Off\", \"On\"", "\"Off\""},
        {"7", "High Pass", "1 to 500", "\"1 Hz\" to \"500 Hz\"", "\"1 Hz\""},
        {"8", "Stereo Link", "0 to 100 %", "\"0\" to \"100\"", "\"0\""},
        {"9", "Softness", "0 to 24 dB", "\"0\" to \"24\"", "\"0\""},
        {"10", "Color", "-24 to 24 dB", "\"-24\" to \"24\"", "\"0\""},
        {"11", "Mix", "0 to 100", "\"Dry\" to \"Wet\"", "\"Wet\""},
    };
    const std::vector<std::string> out = lines(help.out);
    // The table's title names the bundle's path exactly.
    const auto header = std::find(out.begin(), out.end(), "parameters of " + std::string(BUNDLE_DIR) + ":");
    ASSERT_NE(header, out.end()) << help.out;
    ASSERT_EQ(columns(*(header + 1)), (std::vector<std::string>{"ID", "name", "range", "texts", "default"}));
    std::vector<std::vector<std::string>> rows;
    // Every line after the column headings is a row, so the table must close the help text.
    for (auto line = header + 2; line != out.end(); ++line) {
        rows.push_back(columns(*line));
    }
    EXPECT_EQ(rows, expected);
}

TEST_F(HostCommand, AnUnreadableBundleIsOneLineAndExitCodeTwo) {
    // Three bundles below are the real Info.plist with one change each, so each case breaks just
    // one thing.
    const std::string realPlist = readText(fs::path(BUNDLE_DIR) / "Contents/Info.plist");
    std::string wrongFactory = realPlist;
    // 20 is the length of "Quorvaltimen_Factory": the factory name is replaced by one the
    // executable does not export.
    wrongFactory.replace(wrongFactory.find("Quorvaltimen_Factory"), 20, "Missing_Factory");
    std::string noComponents = realPlist;
    // 26 is the length of "<key>AudioComponents</key>": the key is renamed so the plist declares
    // no component.
    noComponents.replace(noComponents.find("<key>AudioComponents</key>"), 26, "<key>Other</key>");
    // A bundle folder with nothing inside, neither Info.plist nor executable.
    fs::create_directories(dir / "Empty.component");
    const std::string bundles[] = {
        path("Missing.component"),
        path("Empty.component"),
        fakeBundle("Garbage.component", "<plist><dict><key>x</dict>"),
        fakeBundle("WrongFactory.component", wrongFactory),
        fakeBundle("NoComponents.component", noComponents),
    };
    // Five bundles times three commands, 15 runs. Each must give exit code 2 and one error line
    // that starts with "auhost " and the command's name.
    for (const std::string& bundle : bundles) {
        for (const std::vector<std::string>& command : {std::vector<std::string>{"info", bundle},
                                                        {"validate", bundle},
                                                        {"demo", path("out"), "--bundle", bundle}}) {
            const Outcome result = run(command);
            EXPECT_EQ(result.exitCode, 2) << command[0] << " " << bundle;
            EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
            EXPECT_EQ(result.err.rfind("auhost " + command[0] + ": ", 0), 0u) << result.err;
        }
    }
}

// ---- render

TEST_F(HostCommand, RenderKeepsTheInputsFormatChannelsRateAndLength) {
    // One case per container and encoding, at different rates and channel counts. Frame counts
    // such as 7777, 4097 and 513 are not multiples of any power-of-two block, so the last block is
    // partial.
    struct Case {
        const char* name;
        int format;
        int sampleRate;
        int channels;
        size_t frames;
    } cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, 10000},
        {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 48000, 1, 7777},
        {"float.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 96000, 2, 4097},
        {"pcm32.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_32, 22050, 2, 513},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioData audio = burstSignal(c.sampleRate, c.frames, 1);
        // burstSignal always makes two channels, so the mono case is set after it.
        audio.channels = c.channels;
        const std::string input = write(c.name, audio, c.format);
        const std::string output = path(std::string("out-") + c.name);
        const Outcome render = run({"render", "-i", input, "-o", output});
        ASSERT_EQ(render.exitCode, 0) << render.err;
        const AudioData rendered = readAudio(output);
        EXPECT_EQ(rendered.format, c.format);
        EXPECT_EQ(rendered.channels, c.channels);
        EXPECT_EQ(rendered.sampleRate, c.sampleRate);
        EXPECT_EQ(rendered.frames(), c.frames);
        EXPECT_TRUE(allFinite(rendered));
        for (const char* line : {"input     ", "settings  defaults", "output    ", "peak      in ",
                                 "RMS       in ", "time      "}) {
            // A newline is put before the output, so the first summary line also counts as a line
            // start, and each label must begin a line rather than appear inside one.
            EXPECT_NE(("\n" + render.out).find(std::string("\n") + line), std::string::npos) << line << "\n"
                                                                                             << render.out;
        }
        // The timing line compares render speed with real time.
        EXPECT_NE(render.out.find("realtime"), std::string::npos);
    }
}

// The summary's gain: each 10 ms window's output level over its input level, windows of a silent
// input left out. A steady 1 kHz tone at -6 dBFS stays below a 0 dB threshold, so the unit's gain
// is its makeup; with "Mix" at 0 the output is the (filtered) input. The unit has run before the
// file, so the first window is at the level of the others. Where no window tells a gain, the
// summary says why.
TEST_F(HostCommand, RenderSummaryTellsTheGainOverTenMillisecondWindows) {
    struct Case {
        const char* name;
        float amplitude;
        std::vector<std::string> settings;
        // NaN marks the three cases that expect the summary's explanation in place of numbers.
        double meanDb;         // NaN: no gain to tell
        int frames = 96000;    // at 48000 Hz
        const char* none = ""; // what the summary says in place of a gain
    };
    // The "makeup" case expects 6 dB, written as the amplitude ratio 1.9952623, since 20 ×
    // log10(1.9952623) ≈ 6.0. 479 frames is one short of the 480 that make 10 ms at 48000 Hz, and
    // 0 frames is a file with no audio.
    const Case cases[] = {
        {"dry", 0.5f, {"--set", "Mix=0"}, 0.0},
        {"makeup", 0.5f, {"--set", "Threshold=0", "--set", "Makeup=6"}, 20.0 * std::log10(1.9952623)},
        {"silence", 0.0f, {}, std::nan(""), 96000, "none (silent input)"},
        {"shorter than a window", 0.5f, {}, std::nan(""), 479, "none (the input is shorter than a window)"},
        {"no audio", 0.5f, {}, std::nan(""), 0, "none (no audio)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AudioData tone;
        tone.sampleRate = 48000;
        tone.channels = 2;
        // A 1 kHz sine at the case's amplitude on both channels; amplitude 0.5 is about -6 dBFS.
        for (int k = 0; k < c.frames; ++k) {
            const auto v =
                static_cast<float>(c.amplitude * std::sin(2.0 * 3.141592653589793 * 1000.0 * k / 48000.0));
            tone.left.push_back(v);
            tone.right.push_back(v);
        }
        const std::string input = write(std::string(c.name) + ".wav", tone, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const Outcome render =
            run(renderCommand(input, path(std::string("out-") + c.name + ".wav"), c.settings));
        ASSERT_EQ(render.exitCode, 0) << render.err;
        const size_t at = render.out.find("\ngain      ");
        ASSERT_NE(at, std::string::npos) << render.out;
        // The line runs from after the newline to the next newline, without either.
        const std::string line = render.out.substr(at + 1, render.out.find('\n', at + 1) - at - 1);
        if (std::isnan(c.meanDb)) {
            EXPECT_EQ(line,
                      "gain      " + std::string(c.none) + " over 10 ms windows (output over input level)");
            continue;
        }
        double mean = 0.0;
        double lowest = 0.0;
        // Both numbers must parse, or the format has changed.
        ASSERT_EQ(std::sscanf(line.c_str(), "gain      mean %lf dB, lowest %lf dB over 10 ms windows", &mean,
                              &lowest),
                  2)
            << line;
        // The mean may be off by 0.2 dB. The lowest window must be within 0.5 dB of the expected
        // gain, so a low first window fails.
        EXPECT_NEAR(mean, c.meanDb, 0.2) << line;
        EXPECT_GT(lowest, c.meanDb - 0.5) << line;
    }
}

// The largest magnitude of either channel over frames [first, first + count).
float peakOver(const AudioData& audio, size_t first, size_t count) {
    float peak = 0.0f;
    // The upper end is capped at the audio's length, so a window past the end is shortened rather
    // than read out of range.
    for (size_t k = first; k < std::min(first + count, audio.frames()); ++k) {
        peak = std::max({peak, std::fabs(audio.left[k]), std::fabs(audio.right[k])});
    }
    return peak;
}

// Before the file the unit runs on silence until its start-up ramps have reached the settings,
// so the file's first frames come out as the same frames would later: a click at frame 0 as loud
// as the one 4 s later (past the longest ramp, the makeup's to +50 dB), and a file of one frame
// as that frame of a longer file.
TEST_F(HostCommand, TheFilesFirstFramesComeOutAtTheLevelOfTheRest) {
    constexpr int kRate = 44100;
    // 4 s after the start: 176400 frames at 44100 Hz.
    constexpr size_t kLater = 4 * kRate;
    // Writes the samples to in.wav on both channels, renders them to out.wav with the settings and
    // reads the result back. A render that changes the length is reported.
    const auto render = [this](const std::vector<float>& samples, std::vector<std::string> settings) {
        AudioData clicks;
        clicks.sampleRate = kRate;
        clicks.channels = 2;
        clicks.left = clicks.right = samples;
        const Outcome result = run(renderCommand(write("in.wav", clicks, SF_FORMAT_WAV | SF_FORMAT_FLOAT),
                                                 path("out.wav"), settings));
        EXPECT_EQ(result.exitCode, 0) << result.err;
        const AudioData output = readAudio(path("out.wav"));
        EXPECT_EQ(output.frames(), samples.size());
        return output;
    };
    struct Case {
        const char* name;
        float click;
        std::vector<std::string> settings;
    };
    const Case cases[] = {
        {"defaults", 0.5f, {}},
        {"uncompressed", 0.5f, {"--set", "Threshold=0"}},
        {"makeup +50 dB", 0.001f, {"--set", "Threshold=0", "--set", "Makeup=50"}},
        {"half dry, blocks of 7", 0.5f, {"--set", "Mix=50", "--set", "Makeup=-6", "--block", "7"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 4.5 s of silence with a click at frame 0 and another at 4 s, so the second click also
        // has 0.5 s after it.
        std::vector<float> samples(kLater + kRate / 2, 0.0f);
        samples[0] = samples[kLater] = c.click;
        const AudioData output = render(samples, c.settings);
        // The first 1000 frames after each click are compared in dB and must agree within 0.1 dB.
        EXPECT_NEAR(20.0 * std::log10(peakOver(output, 0, 1000)),
                    20.0 * std::log10(peakOver(output, kLater, 1000)), 0.1);
    }
    // Only the click at 4 s, which is also the last frame. Threshold=0 keeps the 0.5 click (about
    // -6 dBFS) below the threshold.
    std::vector<float> lateClick(kLater + 1, 0.0f);
    lateClick[kLater] = 0.5f;
    const float later = render(lateClick, {"--set", "Threshold=0"}).left.at(kLater);
    // A file of one frame must come out as that frame at the end of the longer file.
    const float alone = render({0.5f}, {"--set", "Threshold=0"}).left.at(0);
    EXPECT_NEAR(20.0 * std::log10(std::fabs(alone)), 20.0 * std::log10(std::fabs(later)), 0.1);
}

// A file's samples as libsndfile gives them as ints, interleaved: an integer sample in the top bits.
std::vector<int> integerSamples(const std::string& path) {
    // Zeroed SF_INFO, as libsndfile requires for reading.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) {
        return {};
    }
    // sf_read_int scales every format to the full 32-bit range, so a 16-bit sample s reads as s <<
    // 16 and an 8-bit one as s << 24.
    std::vector<int> samples(static_cast<size_t>(info.frames * info.channels));
    // Trimmed to what was actually read, so a short read shows up as a size mismatch.
    samples.resize(
        static_cast<size_t>(sf_read_int(file, samples.data(), static_cast<sf_count_t>(samples.size()))));
    sf_close(file);
    return samples;
}

// Integer output is the float render rounded to the nearest step (half away from zero) and
// clipped at full scale, with no dither: an integer input and the same samples as floats render
// alike but for that. A warning counts the samples beyond full scale, and the summary says that
// its output levels are from before the clipping; a float file clips nothing and is not warned of.
TEST_F(HostCommand, IntegerOutputIsTheFloatRenderRoundedToTheNearestStepAndItsClippingIsCounted) {
    struct Case {
        const char* name;
        int format;
        int bits;
        // The sample format as it must appear in the clipping warning.
        const char* sampleFormat; // as libsndfile names it
    };
    const Case cases[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, "Signed 16 bit PCM"},
        {"pcm24.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 24, "Signed 24 bit PCM"},
        {"pcm32.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_32, 32, "Signed 32 bit PCM"},
        {"u8.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 8, "Unsigned 8 bit PCM"},
    };
    // Loud stretches driven past full scale, quiet ones in between.
    const std::vector<std::string> settings = {"--set", "Threshold=0", "--set", "Makeup=12"};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same seed as the quiet file below, so both renders start from the same signal.
        const std::string input = write(c.name, burstSignal(44100, 20000, 23), c.format);
        // The integer input's decoded values written as floats, so both renders see the same
        // numbers and differ only in how the output is stored.
        const std::string asFloat = write("float.wav", readAudio(input), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const std::string output = path(std::string("out-") + c.name);
        const Outcome integer = run(renderCommand(input, output, settings));
        ASSERT_EQ(integer.exitCode, 0);
        const Outcome floating = run(renderCommand(asFloat, path("out-float.wav"), settings));
        ASSERT_EQ(floating.exitCode, 0);
        EXPECT_EQ(floating.err, ""); // a float file holds what lies beyond full scale
        EXPECT_EQ(lineStarting(floating.out, "peak ").find("clip"), std::string::npos);
        const AudioData reference = readAudio(path("out-float.wav"));
        ASSERT_EQ(readAudio(path(std::string("out-") + c.name)).format, c.format);
        const std::vector<int> written = integerSamples(path(std::string("out-") + c.name));
        ASSERT_EQ(written.size(), 2 * reference.frames());
        // Full scale in integer steps: 2^15 = 32768 for 16 bits, 128 for 8.
        const double steps = std::ldexp(1.0, c.bits - 1);
        size_t wrong = 0;
        size_t clipped = 0;
        for (size_t k = 0; k < written.size(); ++k) {
            const double sample = (k % 2 == 0 ? reference.left : reference.right)[k / 2];
            // std::round rounds halves away from zero, and the clamp gives the integer range,
            // [-32768, 32767] for 16 bits. Example: 1.2 × 32768 = 39321.6 rounds to 39322 and
            // becomes 32767, a clipped sample. -1.0 gives -32768 exactly and is not clipped.
            const double step = std::clamp(std::round(sample * steps), -steps, steps - 1.0);
            clipped += step != std::round(sample * steps) ? 1 : 0;
            // The expected step moved into the top bits, as sf_read_int returns it, and compared
            // exactly: any dither or other rounding counts as wrong.
            wrong += written[k] != static_cast<int>(static_cast<int64_t>(step) << (32 - c.bits)) ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0u) << "of " << written.size();
        // Ensures the settings really clip in this format; otherwise the warning checks below
        // would prove nothing.
        ASSERT_GT(clipped, 0u);
        // One line says how many samples clipped; the summary's levels are the unit's, before that.
        const std::string floatPeak = lineStarting(floating.out, "peak ");
        // The count must match the samples counted above, and the peak quoted is the float run's
        // output peak, the text after "out ".
        EXPECT_EQ(integer.err, "auhost render: warning: " + std::to_string(clipped) +
                                   " output samples are clipped at full scale in " + output + " (" +
                                   c.sampleFormat + "); the unit's output peaks at " +
                                   floatPeak.substr(floatPeak.find("out ") + 4) + "\n");
        EXPECT_EQ(lineStarting(integer.out, "peak "), floatPeak + " before clipping");
        EXPECT_EQ(lineStarting(integer.out, "RMS "), lineStarting(floating.out, "RMS ") + " before clipping");
        const std::string floatGain = lineStarting(floating.out, "gain ");
        // The float run's gain line ends in ")"; the integer run's has " before clipping" inserted
        // before it.
        EXPECT_EQ(lineStarting(integer.out, "gain "),
                  floatGain.substr(0, floatGain.size() - 1) + " before clipping)");
    }
    // Below full scale nothing is said.
    const std::string quiet =
        write("quiet.wav", burstSignal(44100, 20000, 23), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Outcome unclipped = run({"render", "-i", quiet, "-o", path("out-quiet.wav")});
    ASSERT_EQ(unclipped.exitCode, 0);
    EXPECT_EQ(unclipped.err, "");
}

// Mu-law and A-law take floats, which libsndfile encodes as they come, beyond full scale too (into
// noise): the file holds the render clipped at full scale, and the clipped samples are counted.
TEST_F(HostCommand, AMuLawOrALawFileHoldsTheRenderClippedAtFullScale) {
    const std::vector<std::string> settings = {"--set", "Threshold=0", "--set", "Makeup=12"};
    // For each law encoding, the law-coded render is compared with the float render of the same
    // decoded input.
    for (const int subtype : {SF_FORMAT_ULAW, SF_FORMAT_ALAW}) {
        SCOPED_TRACE(subtype);
        const std::string input = write("law.wav", burstSignal(44100, 20000, 23), SF_FORMAT_WAV | subtype);
        const std::string asFloat = write("float.wav", readAudio(input), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const Outcome law = run(renderCommand(input, path("out-law.wav"), settings));
        ASSERT_EQ(law.exitCode, 0) << law.err;
        ASSERT_EQ(run(renderCommand(asFloat, path("out-float.wav"), settings)).exitCode, 0);
        const AudioData reference = readAudio(path("out-float.wav"));
        const AudioData written = readAudio(path("out-law.wav"));
        ASSERT_EQ(written.format, SF_FORMAT_WAV | subtype);
        ASSERT_EQ(written.frames(), reference.frames());
        size_t clipped = 0;
        float worst = 0.0f; // an 8-bit code's step near full scale is about 1/32
        // Pairs each channel of the law file with the same channel of the float render.
        for (const auto& [ours, theirs] :
             {std::pair{&written.left, &reference.left}, {&written.right, &reference.right}}) {
            for (size_t k = 0; k < ours->size(); ++k) {
                // Samples the float render puts beyond ±1 are the ones the law file must hold
                // clipped.
                clipped += std::fabs((*theirs)[k]) > 1.0f ? 1 : 0;
                // The largest distance between the decoded law sample and the float render clamped
                // to ±1.
                worst = std::max(worst, std::fabs((*ours)[k] - std::clamp((*theirs)[k], -1.0f, 1.0f)));
            }
        }
        ASSERT_GT(clipped, 0u);
        // Just above 1/32 = 0.03125, the step the comment above gives; a sample outside the range
        // would land far off.
        EXPECT_LT(worst, 0.035f);
        // Only the start is checked, since the rest names the file and its format.
        EXPECT_EQ(law.err.rfind("auhost render: warning: " + std::to_string(clipped) +
                                    " output samples are clipped at full scale in ",
                                0),
                  0u)
            << law.err;
    }
}

// The format tag of a WAV file's fmt chunk (0xFFFE for the extensible header), or 0.
int wavFormatTag(const std::string& bytes) {
    const size_t fmt = bytes.find("fmt ");
    // Not RIFF, no "fmt " chunk, or too few bytes for the tag all give 0, which no expected tag
    // equals.
    if (bytes.compare(0, 4, "RIFF") != 0 || fmt == std::string::npos || fmt + 10 > bytes.size()) {
        return 0;
    }
    // The tag sits 8 bytes after the chunk id, after the 4-byte id and 4-byte size, little-endian:
    // bytes 01 00 give 1, and FE FF give 0xFFFE.
    return static_cast<unsigned char>(bytes[fmt + 8]) | static_cast<unsigned char>(bytes[fmt + 9]) << 8;
}

TEST_F(HostCommand, TheOutputFormatFollowsTheOutputNamesEndingWithTheInputsSampleFormat) {
    struct Case {
        const char* input;
        int inputFormat;
        int channels;
        const char* output;
        int outputFormat;
        const char* lost;             // the input's sample format when the output's cannot hold it
        bool stereoSidechain = false; // heard, so that a mono input comes out stereo
    };
    // Endings in any case select the container: .AIF and .aifc both give AIFF. The input's sample
    // format is kept where the container has it (24-bit FLAC to 24-bit WAV, 16-bit WAV to 16-bit
    // AIFF). A float AIFF written to .wav becomes the extensible WAV. FLAC gets 24-bit, and Ogg
    // gets Vorbis, with a note of what was lost.
    const Case cases[] = {
        {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 2, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, ""},
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, "out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_24,
         "32 bit float"},
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, "out.AIF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, ""},
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, "out.aifc", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, ""},
        {"in.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS,
         "Signed 16 bit PCM"},
        {"in.aiff", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 2, "out.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, ""},
        {"in.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_32, 2, "out.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_32, ""},
        // GSM 6.10 holds one channel only: a mono output, but not a stereo one.
        {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, "out.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, ""},
        {"gsm.wav", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, "out.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT,
         "GSM 6.10", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.output);
        // 0.5 s at 8000 Hz.
        AudioData audio = burstSignal(8000, 4000, 2);
        audio.channels = c.channels;
        const std::string input = write(c.input, audio, c.inputFormat);
        std::vector<std::string> command = {"render", "-i", input, "-o", path(c.output)};
        if (c.stereoSidechain) {
            // Sized to the frame count the written input reads back with, so the sidechain has the
            // input's length, which render requires.
            const std::string sidechain = write("sc.wav", burstSignal(8000, readAudio(input).frames(), 3),
                                                SF_FORMAT_WAV | SF_FORMAT_PCM_16);
            // Only a stereo sidechain that is heard makes a mono input come out stereo.
            command.insert(command.end(), {"--sidechain", sidechain, "--set", "Sidechain=On"});
        }
        const Outcome render = run(command);
        ASSERT_EQ(render.exitCode, 0) << render.err;
        const AudioData rendered = readAudio(path(c.output));
        EXPECT_EQ(rendered.format, c.outputFormat);
        // The output has as many frames as the input file reads back with.
        EXPECT_EQ(rendered.frames(), readAudio(input).frames());
        const std::string output = lineStarting(render.out, "output ");
        const std::string note = std::string(" (this format does not hold the input's ") + c.lost + ")";
        // The note appears exactly when the case names a lost sample format.
        EXPECT_EQ(output.ends_with(note), *c.lost != '\0') << output;
        // SF_FORMAT_TYPEMASK keeps the container and drops the sample encoding.
        if ((c.outputFormat & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAVEX) {
            EXPECT_EQ(wavFormatTag(readText(path(c.output))), 0xFFFE); // what sox wants of a float WAV
        }
    }
}

// The texts libsndfile carries (title, artist, comment, date, ...) go from the input to the output
// wherever the output's format holds them; which it holds, libsndfile says for a file it writes.
TEST_F(HostCommand, TheInputsTitleArtistAndOtherTextsAreCopiedWhereTheOutputHoldsThem) {
    const std::map<int, std::string> texts = {
        {SF_STR_TITLE, "Take 3"},    {SF_STR_COPYRIGHT, "(c) 2026 Us"}, {SF_STR_SOFTWARE, "a recorder"},
        {SF_STR_ARTIST, "The Band"}, {SF_STR_COMMENT, "room mics"},     {SF_STR_DATE, "2026-12-15"},
        {SF_STR_ALBUM, "Live"},      {SF_STR_LICENSE, "CC BY"},         {SF_STR_TRACKNUMBER, "3"},
        {SF_STR_GENRE, "Jazz"}};
    const AudioData audio = burstSignal(44100, 3000, 24);
    const std::string input = path("in.wav");
    ASSERT_TRUE(
        writeAudio(input, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, 2, audio.left, audio.right, texts));
    // The WAV may not hold every text given, so the texts read back are what the rest compares
    // against.
    const std::map<int, std::string> inputTexts = readAudio(input).strings; // what the WAV holds of them
    ASSERT_EQ(inputTexts.at(SF_STR_TITLE), "Take 3");
    struct Case {
        const char* output;
        int format; // as the output is written
    };
    for (const Case& c : {Case{"out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                          Case{"out.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16},
                          Case{"out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16},
                          Case{"out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS}}) {
        SCOPED_TRACE(c.output);
        // The texts written directly in the output format and read back show what that format
        // holds. render's output must carry exactly those, no more and no fewer.
        const std::string probe = path(std::string("probe-") + c.output);
        ASSERT_TRUE(writeAudio(probe, c.format, 44100, 2, audio.left, audio.right, inputTexts));
        const std::map<int, std::string> held = readAudio(probe).strings;
        // Every format here holds at least the title, so no case compares two empty maps.
        EXPECT_EQ(held.count(SF_STR_TITLE), 1u);
        const Outcome render = run({"render", "-i", input, "-o", path(c.output)});
        ASSERT_EQ(render.exitCode, 0) << render.err;
        EXPECT_EQ(readAudio(path(c.output)).strings, held);
    }
}

// A file whose audio stops before its header says renders what libsndfile reads of it, with one
// line of warning, in every container whose header gives the length; a WAV written as a stream,
// its data size unknown (0xFFFFFFFF), is no such file.
TEST_F(HostCommand, AFileCutShortRendersWithAWarning) {
    const AudioData audio = burstSignal(44100, 1000, 25);
    struct Container {
        const char* name;
        int format;
        // Bytes per stereo frame: 2 × 2 for 16-bit, 2 × 4 for float, 2 × 3 for 24-bit.
        size_t frameBytes;
    };
    const Container containers[] = {
        {"pcm16.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 4},
        {"float.wav", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 8},
        {"pcm16.rf64", SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 4},
        {"pcm24.w64", SF_FORMAT_W64 | SF_FORMAT_PCM_24, 6},
        {"pcm16.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 4},
        {"float.aifc", SF_FORMAT_AIFF | SF_FORMAT_FLOAT, 8},
        {"pcm16.caf", SF_FORMAT_CAF | SF_FORMAT_PCM_16, 4},
    };
    struct Case {
        std::string input;
        bool warned;
    };
    std::vector<Case> cases;
    for (const Container& c : containers) {
        // The audio is the last of each file: cutting its end cuts the audio.
        const std::string full = write(std::string("full-") + c.name, audio, c.format);
        const std::string bytes = readText(full);
        const std::string cut = path(std::string("cut-") + c.name);
        // Drops the last 500 frames' bytes, so the header still claims 1000 frames and the file
        // holds 500.
        writeText(cut, bytes.substr(0, bytes.size() - 500 * c.frameBytes));
        cases.push_back({full, false});
        cases.push_back({cut, true});
    }
    const std::string bytes = readText(path("full-pcm16.wav"));
    // Finds the data chunk; its size field takes the 4 bytes after the id.
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    // 8 bytes for id and size, then 2001 bytes: 500 whole frames of 4 bytes and 1 byte of the
    // next. The partial frame is not counted, so 500 frames are held.
    writeText(dir / "cut-odd.wav", bytes.substr(0, data + 8 + 2001));
    cases.push_back({path("cut-odd.wav"), true});
    std::string streamed = bytes;
    // The size field becomes 0xFFFFFFFF. The file is complete, so all 1000 frames are read and no
    // warning is expected.
    streamed.replace(data + 4, 4, "\xff\xff\xff\xff");
    writeText(dir / "streamed.wav", streamed);
    cases.push_back({path("streamed.wav"), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        const Outcome render = run({"render", "-i", c.input, "-o", path("out.wav")});
        ASSERT_EQ(render.exitCode, 0) << render.err;
        // The warning's count is what libsndfile reads, so the expected text is built from it.
        const size_t held = readAudio(c.input).frames();
        // A warning is expected exactly when fewer than the 1000 written frames are read.
        EXPECT_EQ(held < 1000, c.warned);
        EXPECT_EQ(readAudio(path("out.wav")).frames(), held);
        EXPECT_EQ(render.err, c.warned ? "auhost render: warning: input " + c.input +
                                             " stops short of its header: it holds " + std::to_string(held) +
                                             " of the 1000 frames the header gives, and these are rendered\n"
                                       : "");
    }
}

// An input without audio is written as an empty file of its format, as other audio tools do, and
// one line says so, as it may be a slip; the file cut short to nothing gets the cut-short line only.
TEST_F(HostCommand, AnInputWithNoAudioIsWrittenEmptyWithAWarning) {
    struct Case {
        const char* name;
        int format;
    };
    for (const Case& c : {Case{"empty.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16},
                          Case{"empty.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24}}) {
        SCOPED_TRACE(c.name);
        // An AudioData with no samples in either channel, so the file is a valid header with an
        // empty data part.
        const std::string input = write(c.name, AudioData{44100, 2, 0, {}, {}, {}}, c.format);
        const std::string output = path(std::string("out-") + c.name);
        const Outcome render = run({"render", "-i", input, "-o", output});
        ASSERT_EQ(render.exitCode, 0) << render.err;
        EXPECT_EQ(render.err, "auhost render: warning: input " + input + " holds no audio: " + output +
                                  " is written empty\n");
        const AudioData written = readAudio(output);
        EXPECT_EQ(written.format, c.format);
        EXPECT_EQ(written.channels, 2);
        EXPECT_EQ(written.frames(), 0u);
    }
    // A FLAC, MP3 or Opus file without audio is one libsndfile cannot read back: refused, nothing written.
    for (const char* ending : {"flac", "mp3", "opus"}) {
        SCOPED_TRACE(ending);
        const std::string output = path(std::string("out-empty.") + ending);
        const Outcome refused = run({"render", "-i", path("empty.wav"), "-o", output});
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.err.rfind("auhost render: input " + path("empty.wav") + " holds no audio, and " +
                                        output + " cannot be written empty in its format (",
                                    0),
                  0u)
            << refused.err;
        // The refusal comes before anything is created at the output path.
        EXPECT_FALSE(fs::exists(output));
    }
    const std::string bytes =
        readText(write("full.wav", burstSignal(44100, 100, 26), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    // Cut right after the data chunk's id and size: the header says 100 frames, and 0 are there.
    writeText(dir / "cut.wav", bytes.substr(0, bytes.find("data") + 8));
    const Outcome cut = run({"render", "-i", path("cut.wav"), "-o", path("out.wav")});
    ASSERT_EQ(cut.exitCode, 0) << cut.err;
    // A file cut to nothing gets only the cut-short line, not also the no-audio line.
    EXPECT_EQ(cut.err,
              "auhost render: warning: input " + path("cut.wav") +
                  " stops short of its header: it holds 0 of the 100 frames the header gives, and these "
                  "are rendered\n");
}

// Neither the audio, the image nor the saved preset may be written over a file the run reads, or
// the saved preset over the audio; a link or another spelling of the name counts too.
TEST_F(HostCommand, AnOutputOrSavedPresetThatIsOneOfTheRunsFilesIsRefusedBeforeAnythingIsWritten) {
    const std::string input = write("in.wav", burstSignal(44100, 3000, 15), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string sidechain =
        write("sc.wav", burstSignal(44100, 3000, 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Stands for an output file already on disk; its contents are checked to stay unchanged.
    const std::string earlier = path("earlier.wav"); // an output of an earlier run
    writeText(earlier, "an earlier output");
    // A symbolic link and a hard link to the input: both reach the same file under another name.
    fs::create_symlink(input, dir / "link.wav");
    fs::create_hard_link(input, dir / "hard.wav");
    fs::create_symlink(earlier, dir / "earlier-link.wav");
    // The three files' bytes before any run, compared after each refused run.
    const std::map<std::string, std::string> before = {
        {input, readText(input)}, {sidechain, readText(sidechain)}, {earlier, readText(earlier)}};
    // Every command names an input, a sidechain, an output and a preset to save, so each role is
    // in play at once.
    const auto render = [&](const std::string& output, const std::string& preset) {
        return std::vector<std::string>{"render", "-i",   input,           "--sidechain", sidechain,
                                        "-o",     output, "--save-preset", preset};
    };
    const std::string saved = path("saved.aupreset");
    const std::string out = path("out.wav");
    // The exact refusal lines, for -o and for --save-preset, naming the role the clashing file
    // has.
    const auto refusedOutput = [](const std::string& output, const char* role) {
        return "auhost render: -o " + output + " is the " + role + " file: name another output\n";
    };
    const auto refusedPreset = [](const std::string& preset, const char* role) {
        return "auhost render: --save-preset " + preset + " is the " + role +
               " file: name another preset file\n";
    };
    struct Case {
        const char* what;
        std::vector<std::string> command;
        std::string error;
    };
    // Each case clashes in one way: the same path, the same path with "/./" inside, a symbolic
    // link or a hard link. For the preset, the clash may be with the output that is still to be
    // written.
    const Case cases[] = {
        {"output: the input", render(input, saved), refusedOutput(input, "input")},
        {"output: the input, spelled another way", render((dir / "." / "in.wav").string(), saved),
         refusedOutput((dir / "." / "in.wav").string(), "input")},
        {"output: a link to the input", render(path("link.wav"), saved),
         refusedOutput(path("link.wav"), "input")},
        {"output: a hard link to the input", render(path("hard.wav"), saved),
         refusedOutput(path("hard.wav"), "input")},
        {"output: the sidechain", render(sidechain, saved), refusedOutput(sidechain, "sidechain")},
        {"preset: the input", render(out, input), refusedPreset(input, "input")},
        {"preset: a hard link to the input", render(out, path("hard.wav")),
         refusedPreset(path("hard.wav"), "input")},
        {"preset: the sidechain, spelled another way", render(out, (dir / "." / "sc.wav").string()),
         refusedPreset((dir / "." / "sc.wav").string(), "sidechain")},
        {"preset: the output yet to be written", render(out, out), refusedPreset(out, "output")},
        {"preset: the output yet to be written, spelled another way",
         render(out, (dir / "." / "out.wav").string()),
         refusedPreset((dir / "." / "out.wav").string(), "output")},
        {"preset: a link to an existing output", render(earlier, path("earlier-link.wav")),
         refusedPreset(path("earlier-link.wav"), "output")},
        {"snapshot: the input",
         {"snapshot", "-o", input, "-i", input},
         "auhost snapshot: -o " + input + " is the input file: name another output\n"},
        {"snapshot: a link to the input",
         {"snapshot", "-o", path("link.wav"), "-i", input},
         "auhost snapshot: -o " + path("link.wav") + " is the input file: name another output\n"},
    };
    // Before each run the folder is listed, so a run that created any file, even an empty one,
    // fails the check.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> names = files();
        const Outcome result = run(c.command);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(result.err, c.error);
        EXPECT_EQ(result.out, "");
        for (const auto& [file, bytes] : before) {
            EXPECT_EQ(readText(file), bytes) << file;
        }
        EXPECT_EQ(files(), names);
    }
    // Another preset name beside the same files is taken.
    const Outcome fine = run(render(out, saved));
    EXPECT_EQ(fine.exitCode, 0) << fine.err;
    // The accepted run saved the defaults, since it set nothing.
    EXPECT_EQ(presetValues(saved), kDefaults);
}

// The switch and the sidechain file disagreeing is a likely slip: either way a line says what the
// detector hears.
TEST_F(HostCommand, ASidechainSwitchAndFileThatDisagreeAreWarnedOf) {
    const std::string input = write("in.wav", burstSignal(44100, 3000, 17), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string sidechain =
        write("sc.wav", burstSignal(44100, 3000, 18), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string hearsSilence =
        "auhost render: warning: \"Sidechain\" is on but no --sidechain file is given: "
        "the detector hears silence\n";
    const std::string unheard = "auhost render: warning: --sidechain " + sidechain +
                                " is given but \"Sidechain\" is off: the detector hears the input, not the "
                                "sidechain\n";
    // The fixture turns "Sidechain" on, so loading it alone already warns.
    const std::string fixture = std::string(FIXTURE_DIR) + "/drum-bus.aupreset"; // "Sidechain" on
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string warning;
    };
    // Warnings depend on the final switch value after --preset and --set in order, and on whether
    // a sidechain file is given. The switch being on with no file, or off with a file, each warns;
    // the other two combinations say nothing.
    const Case cases[] = {
        {"switched on", {"--set", "Sidechain=On"}, hearsSilence},
        {"on from a preset", {"--preset", fixture}, hearsSilence},
        {"on with a sidechain file", {"--set", "Sidechain=On", "--sidechain", sidechain}, ""},
        {"off", {"--preset", fixture, "--set", "Sidechain=Off"}, ""},
        {"a sidechain file while off", {"--sidechain", sidechain}, unheard},
        {"a sidechain file, switched off after a preset",
         {"--preset", fixture, "--set", "Sidechain=Off", "--sidechain", sidechain},
         unheard},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome result = run(renderCommand(input, path("out.wav"), c.options));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, c.warning);
    }
}

// The unit makes the same two channels of a mono input, to the bit, whatever the settings, also
// with a mono sidechain: the render of its twin, the mono signal on both channels of a stereo
// file, shows them. So a mono input is written mono, the channel once. A stereo sidechain can
// tell the channels apart, and then the output is stereo.
TEST_F(HostCommand, AMonoInputIsWrittenMonoAsTheTwoSameChannelsTheUnitMakesOfIt) {
    // A mono signal and its twin: the same samples on both channels of a stereo file.
    AudioData mono = burstSignal(44100, 20000, 3);
    mono.channels = 1;
    AudioData twin = mono;
    twin.channels = 2;
    twin.right = twin.left;
    // A mono sidechain with its own seed, so it differs from the input.
    AudioData monoSidechain = burstSignal(44100, 20000, 9);
    monoSidechain.channels = 1;
    const std::string monoPath = write("mono.wav", mono, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string twinPath = write("twin.wav", twin, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string sidechainPath = write("sc-mono.wav", monoSidechain, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    struct Case {
        const char* what;
        std::vector<std::string> options;
    };
    // Defaults, a busy set of settings that includes partial stereo link and dry signal, and a
    // heard mono sidechain. In none of them may the two channels come out different.
    const Case cases[] = {
        {"defaults", {}},
        {"half linked, with a knee, colour and some dry signal",
         {"--set", "Threshold=-30", "--set", "Post-Threshold=4", "--set", "Stereo Link=50", "--set",
          "Softness=6", "--set", "Color=3", "--set", "Mix=60", "--set", "High Pass=80"}},
        {"a mono sidechain heard", {"--sidechain", sidechainPath, "--set", "Sidechain=On"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Renders with the case's options, requires a clean run with no warning, and returns the
        // summary and the audio read back.
        const auto render = [&](const std::string& input, const std::string& output) {
            const Outcome result = run(renderCommand(input, path(output), c.options));
            EXPECT_EQ(result.exitCode, 0) << result.err;
            EXPECT_EQ(result.err, "");
            return std::pair{result.out, readAudio(path(output))};
        };
        const auto [summary, monoOut] = render(monoPath, "mono-out.wav");
        const AudioData twinOut = render(twinPath, "twin-out.wav").second;
        ASSERT_EQ(twinOut.channels, 2);
        // The unit itself gives the twin two identical channels.
        EXPECT_EQ(twinOut.left, twinOut.right);
        EXPECT_EQ(monoOut.channels, 1);
        // The mono file's channel matches the twin's render sample for sample.
        EXPECT_TRUE(sameSamples(monoOut, twinOut));
        EXPECT_NE(monoOut.left, mono.left); // processed, not passed through
        // The summary's output line reports a mono WAV.
        EXPECT_EQ(
            lineStarting(summary, "output ").rfind("output    " + path("mono-out.wav") + ": mono, WAV", 0),
            0u)
            << summary;
    }
    // A stereo sidechain heard, with its own seed: the detector's two channels differ, so the
    // output needs both.
    const Outcome heard =
        run({"render", "-i", monoPath, "-o", path("out.wav"), "--sidechain",
             write("sc.wav", burstSignal(44100, 20000, 10), SF_FORMAT_WAV | SF_FORMAT_FLOAT), "--set",
             "Sidechain=On"});
    ASSERT_EQ(heard.exitCode, 0) << heard.err;
    const AudioData stereo = readAudio(path("out.wav"));
    EXPECT_EQ(stereo.channels, 2);
    EXPECT_NE(stereo.left, stereo.right);
}

TEST_F(HostCommand, TheHostBlockSizeChangesNeitherTheResultNorTheGainItTells) {
    // 30011 frames is not a multiple of any block size tried, so each run ends with a partial
    // block.
    const std::string input = write("in.wav", burstSignal(48000, 30011, 4), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The run without --block is the reference for sample values and the gain line.
    const Outcome reference = run({"render", "-i", input, "-o", path("512.wav")});
    ASSERT_EQ(reference.exitCode, 0);
    const AudioData referenceAudio = readAudio(path("512.wav"));
    const std::string gain = lineStarting(reference.out, "gain ");
    ASSERT_NE(gain.find(" dB over 10 ms windows"), std::string::npos) << reference.out;
    // One frame, an odd size and a large one: all must give the same samples and the same gain
    // text as the reference.
    for (const std::string block : {"1", "37", "4096"}) {
        const Outcome render = run({"render", "-i", input, "-o", path(block + ".wav"), "--block", block});
        ASSERT_EQ(render.exitCode, 0) << block;
        EXPECT_TRUE(sameSamples(readAudio(path(block + ".wav")), referenceAudio)) << "--block " << block;
        EXPECT_EQ(lineStarting(render.out, "gain "), gain) << "--block " << block;
    }
}

TEST_F(HostCommand, LoudPartsAreTurnedDownMoreThanQuietOnes) {
    const AudioData input = burstSignal(44100, 88200, 5);
    const std::string inputPath = write("in.wav", input, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_EQ(run({"render", "-i", inputPath, "-o", path("out.wav")}).exitCode, 0);
    // Levels are measured over 441-frame windows, 10 ms at 44100 Hz.
    const GainByLevel gain = gainByLevel(input, readAudio(path("out.wav")), input, 441);
    // Loud windows must get at least 6 dB less gain than quiet ones at default settings.
    EXPECT_LT(gain.loudDb, gain.quietDb - 6.0)
        << "loud " << gain.loudDb << " dB, quiet " << gain.quietDb << " dB";
}

TEST_F(HostCommand, TheSidechainCountsOnlyWhenSwitchedOn) {
    // A steady input; the sidechain brings the bursts.
    AudioData steady = burstSignal(44100, 44100, 6);
    // Replaces the bursts with a steady sine at 0.2, so any change in gain comes from the
    // sidechain. burstSignal only provides the length and the layout.
    for (size_t k = 0; k < steady.frames(); ++k) {
        steady.left[k] = 0.2f * static_cast<float>(std::sin(0.05 * static_cast<double>(k)));
        steady.right[k] = steady.left[k];
    }
    const AudioData bursts = burstSignal(44100, 44100, 7);
    const std::string input = write("in.wav", steady, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string sidechain = write("sc.wav", bursts, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // A lower threshold and a steeper ratio than the defaults, so the bursts drive the compressor
    // hard.
    const std::vector<std::string> settings = {"--set", "Threshold=-30", "--set", "Post-Threshold=8"};
    const auto render = [&](const std::string& name, std::vector<std::string> extra) {
        std::vector<std::string> options = settings;
        options.insert(options.end(), extra.begin(), extra.end());
        EXPECT_EQ(run(renderCommand(input, path(name), options)).exitCode, 0) << name;
        return readAudio(path(name));
    };
    const AudioData without = render("without.wav", {});
    // A sidechain file given but switched off must change nothing.
    const AudioData off = render("off.wav", {"--sidechain", sidechain, "--set", "Sidechain=Off"});
    const AudioData on = render("on.wav", {"--sidechain", sidechain, "--set", "Sidechain=On"});
    EXPECT_TRUE(sameSamples(off, without));
    // The sidechain's bursts are passed where the other gain test passes the input itself, so the
    // steady input's gain is judged against the sidechain's loud and quiet stretches.
    const GainByLevel gain = gainByLevel(steady, on, bursts, 441);
    EXPECT_LT(gain.loudDb, gain.quietDb - 6.0)
        << "loud " << gain.loudDb << " dB, quiet " << gain.quietDb << " dB";
}

TEST_F(HostCommand, ParametersAreSetByNameIdOrTextAndSavedInThePreset) {
    const std::string input = write("in.wav", burstSignal(44100, 5000, 8), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // Names in any case, the ID "2", the text "on" for a switch, a name containing a blank, and
    // the "--set=NAME=VALUE" form with a unit.
    const Outcome render = run({"render",        "-i",
                                input,           "-o",
                                path("out.wav"), "--set",
                                "attack=10",     "--set",
                                "2=-20",         "--set",
                                "sidechain=on",  "--set",
                                "HIGH PASS=80",  "--set=Release=200 ms",
                                "--set",         "Mix=75",
                                "--set",         "Softness=0",
                                "--save-preset", path("saved.aupreset")});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    // ID order: Attack 10, Release 200, Threshold -20, Post-Threshold and Pre-Threshold at their
    // defaults 20 and 1, Makeup 0, Sidechain 1, High Pass 80, Stereo Link 0, Softness 0, Color 0,
    // Mix 75.
    EXPECT_EQ(presetValues(path("saved.aupreset")),
              (std::vector<double>{10, 200, -20, 20, 1, 0, 1, 80, 0, 0, 0, 75}));
    // A value set to its default is named too, so the setting is seen to be taken.
    EXPECT_EQ(lineStarting(render.out, "settings "),
              "settings  Attack 10 ms, Release 200 ms, Threshold -20 dB, Sidechain On, High Pass 80 Hz, "
              "Softness 0 dB (default), Mix 75 %");
    // "Wet" is Mix's default, 100, so it shows as the only setting and is marked "(default)".
    const Outcome atDefaults = run({"render", "-i", input, "-o", path("out.wav"), "--set", "Mix=Wet"});
    ASSERT_EQ(atDefaults.exitCode, 0) << atDefaults.err;
    EXPECT_EQ(lineStarting(atDefaults.out, "settings "), "settings  Mix Wet (default)");
    // The saved preset takes its name from its file name without the ending.
    EXPECT_EQ(lineStarting(render.out, "saved "), "saved     " + path("saved.aupreset") + ": \"saved\"");
}

// A value may carry the parameter's own unit label as the unit shows it, or that quantity's label
// of the other scale as the unit's texts use it too ("3.00 s" of a parameter in ms), in any case
// and with or without a blank; a ratio may be written N:1; a text the unit shows in place of a
// number is found in any case. Read the same way by every command that takes --set.
TEST_F(HostCommand, SetTakesTheParametersLabelAfterANumberAndItsTextsInAnyCase) {
    const std::string input = write("in.wav", burstSignal(44100, 3000, 22), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    struct Case {
        const char* setting;
        size_t index; // in the preset's values
        double value;
    };
    // Units of the other scale convert: "3 s" is 3000 ms, "0.005 s" is 5 ms, and "0.1 kHz" is 100
    // Hz. Ratios in N:1 form give N, also with blanks around the colon.
    const Case cases[] = {
        {"Threshold=-30 dB", 2, -30},
        {"Threshold=-30dB", 2, -30},
        {"Threshold= -30 DB ", 2, -30},
        {"Makeup=4.0 dB", 5, 4},
        {"Stereo Link=50 %", 8, 50},
        {"Stereo Link=50%", 8, 50},
        {"Attack=5 ms", 0, 5},
        {"Attack=5ms", 0, 5},
        {"Attack=5 MS", 0, 5},
        {"High Pass=80hz", 7, 80},
        {"Mix=50 %", 11, 50},
        {"Mix=dry", 11, 0},
        {"Mix=Dry", 11, 0},
        {"Mix=WET", 11, 100},
        {"Sidechain=ON", 6, 1},
        {"Release=3 s", 1, 3000},
        {"Release=2.5 s", 1, 2500},
        {"Release=0.5 s", 1, 500},
        {"Release=0.5s", 1, 500},
        {"Release=1.5S", 1, 1500},
        {"Attack=0.005 s", 0, 5},
        {"High Pass=0.1 kHz", 7, 100},
        {"Post-Threshold=4", 3, 4},
        {"Post-Threshold=4:1", 3, 4},
        {"Post-Threshold=2.5 : 1", 3, 2.5},
        {"Pre-Threshold=0.75:1", 4, 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        // Mix starts off its default, so that "Wet" shows as a change.
        const Outcome result = run({"render", "-i", input, "-o", path("out.wav"), "--set", "Mix=75", "--set",
                                    c.setting, "--save-preset", path("saved.aupreset")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Starts from the defaults with Mix at 75, then puts in the one expected value; every
        // other value must stay at its default.
        std::vector<double> expected = kDefaults;
        expected[11] = 75;
        expected[c.index] = c.value;
        EXPECT_EQ(presetValues(path("saved.aupreset")), expected);
    }
    // The editor's snapshot reads --set as render does.
    ASSERT_EQ(
        run({"snapshot", "-o", path("number.png"), "--set", "Threshold=-30", "--set", "Mix=0"}).exitCode, 0);
    const Outcome labelled =
        run({"snapshot", "-o", path("label.png"), "--set", "Threshold=-30 dB", "--set", "Mix=dry"});
    ASSERT_EQ(labelled.exitCode, 0) << labelled.err;
    // The same settings written two ways give byte-identical images.
    EXPECT_EQ(readText(path("label.png")), readText(path("number.png")));
}

// The unit clamps a preset's value outside its range, and stored presets may rely on that: the
// preset loads, with a word for each value clamped.
TEST_F(HostCommand, APresetValueOutsideItsRangeLoadsClampedWithAWarningNamingIt) {
    const std::string input = write("in.wav", burstSignal(44100, 3000, 23), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    struct Change {
        size_t index;
        double value;
        double used;
    };
    struct Case {
        const char* what;
        std::vector<Change> changes;
        std::vector<std::string> warned; // after "preset P holds "
    };
    // Values just outside or far outside the range, two at once and a switch set to 7. The last
    // case sits exactly on both ends of its range and must load with no warning.
    const Case cases[] = {
        {"above the range",
         {{0, 1000, 50}},
         {"1000 for Attack, outside its range 0.5 to 50: the unit uses 50"}},
        {"below the range",
         {{2, -80.5, -50}},
         {"-80.5 for Threshold, outside its range -50 to 0: the unit uses -50"}},
        {"two values",
         {{4, 3, 1.5}, {11, -1, 0}},
         {"3 for Pre-Threshold, outside its range 0.5 to 1.5: the unit uses 1.5",
          "-1 for Mix, outside its range 0 to 100: the unit uses 0"}},
        {"a switch", {{6, 7, 1}}, {"7 for Sidechain, outside its range 0 to 1: the unit uses 1"}},
        {"at the ends", {{0, 0.5, 0.5}, {1, 3000, 3000}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // values is what the preset file holds, and used is what the unit keeps after clamping, as
        // the saved preset shows.
        std::vector<double> values = kDefaults;
        std::vector<double> used = kDefaults;
        for (const Change& change : c.changes) {
            values[change.index] = change.value;
            used[change.index] = change.used;
        }
        const std::string preset = path("range.aupreset");
        // The fixture with only its data block replaced by the case's values.
        writeText(preset, fixtureWithData(dataBlock(values)));
        std::vector<std::string> command = {"render",
                                            "-i",
                                            input,
                                            "-o",
                                            path("out.wav"),
                                            "--preset",
                                            preset,
                                            "--save-preset",
                                            path("saved.aupreset")};
        if (used[6] > 0) { // "Sidechain" on: a sidechain to hear, so that no word is said of it
            command.insert(command.end(), {"--sidechain", input});
        }
        const Outcome result = run(command);
        EXPECT_EQ(result.exitCode, 0);
        std::string warnings;
        // One warning line per clamped value, in the order the case lists them, each naming the
        // preset file.
        for (const std::string& warning : c.warned) {
            warnings += "auhost render: warning: preset " + preset + " holds " + warning + "\n";
        }
        EXPECT_EQ(result.err, warnings);
        // The saved preset holds the clamped values, not the ones loaded.
        EXPECT_EQ(presetValues(path("saved.aupreset")), used);
    }
}

// The unit takes NaN and infinite input samples as silence; the summary leaves them out of the
// input's levels and says how many there were, and its gain stays a number.
TEST_F(HostCommand, NonFiniteInputSamplesAreLeftOutOfTheSummaryWithOneWarning) {
    const AudioData clean = burstSignal(48000, 9600, 24);
    struct Case {
        const char* what;
        int channels;
        std::vector<size_t> samples; // the frames of the left channel that NaN, +inf, -inf, NaN, ... take
        bool all;                    // every sample of both channels instead
    };
    const Case cases[] = {
        {"stereo, in loud and quiet stretches", 2, {100, 5000, 7000}, false},
        {"mono, one sample", 1, {300}, false},
        {"every sample", 2, {}, true},
    };
    // The bad samples cycle through NaN, +inf and -inf: the first listed frame gets NaN, the
    // second +inf, and so on.
    const float kinds[] = {NAN, INFINITY, -INFINITY};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AudioData audio = clean;
        audio.channels = c.channels;
        std::vector<size_t> samples = c.samples;
        if (c.all) {
            for (size_t k = 0; k < audio.frames(); ++k) {
                samples.push_back(k);
            }
        }
        for (size_t i = 0; i < samples.size(); ++i) {
            audio.left[samples[i]] = kinds[i % 3];
            // Both channels hold the bad value in a mono input, and in the every-sample case.
            if (c.channels == 1 || c.all) { // a mono file's one channel is in both
                audio.right[samples[i]] = kinds[i % 3];
            }
        }
        const std::string input = write("bad.wav", audio, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        // The same signal without bad samples and with the same channel count, to compare levels
        // with.
        AudioData reference = clean;
        reference.channels = c.channels;
        const std::string cleanInput = write("clean.wav", reference, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        const Outcome result = run({"render", "-i", input, "-o", path("out.wav")});
        ASSERT_EQ(result.exitCode, 0) << result.err;
        // Every sample of both channels in the "all" case, 2 × 9600 = 19200. Otherwise one per
        // listed frame: 3 in the stereo case, where only the left channel is bad, and 1 in the
        // mono case, whose file has one channel.
        const size_t count = c.all ? 2 * audio.frames() : samples.size();
        // The count uses the singular for exactly one sample.
        EXPECT_EQ(result.err, "auhost render: warning: input " + input + " holds " + std::to_string(count) +
                                  (count == 1 ? " sample that is" : " samples that are") +
                                  " not finite (NaN or infinite): the unit takes them as silence, and the "
                                  "input levels leave them out\n");
        EXPECT_TRUE(allFinite(readAudio(path("out.wav"))));
        const std::string peak = lineStarting(result.out, "peak ");
        const std::string rms = lineStarting(result.out, "RMS ");
        const std::string gain = lineStarting(result.out, "gain ");
        // With no finite input at all, both input levels are -inf and no window gives a gain.
        if (c.all) {
            EXPECT_EQ(peak.rfind("peak      in -inf dBFS, out ", 0), 0u) << peak;
            EXPECT_EQ(rms.rfind("RMS       in -inf dBFS, out ", 0), 0u) << rms;
            EXPECT_EQ(gain, "gain      none (silent input) over 10 ms windows (output over input level)");
            continue;
        }
        // A few samples out of thousands, none of them the peak: the clean file's levels.
        const Outcome cleanRender = run({"render", "-i", cleanInput, "-o", path("clean-out.wav")});
        ASSERT_EQ(cleanRender.exitCode, 0);
        double peakIn = 0.0;
        double cleanPeakIn = 0.0;
        double rmsIn = 0.0;
        double cleanRmsIn = 0.0;
        ASSERT_EQ(std::sscanf(peak.c_str(), "peak      in %lf dBFS", &peakIn), 1) << peak;
        ASSERT_EQ(
            std::sscanf(lineStarting(cleanRender.out, "peak ").c_str(), "peak      in %lf", &cleanPeakIn), 1);
        ASSERT_EQ(std::sscanf(rms.c_str(), "RMS       in %lf dBFS", &rmsIn), 1) << rms;
        ASSERT_EQ(std::sscanf(lineStarting(cleanRender.out, "RMS ").c_str(), "RMS       in %lf", &cleanRmsIn),
                  1);
        // The peak must match exactly. RMS may differ by 0.1 dB, since leaving out three samples
        // changes the mean square slightly.
        EXPECT_EQ(peakIn, cleanPeakIn);
        EXPECT_NEAR(rmsIn, cleanRmsIn, 0.1);
        double mean = 0.0;
        double lowest = 0.0;
        ASSERT_EQ(std::sscanf(gain.c_str(), "gain      mean %lf dB, lowest %lf dB", &mean, &lowest), 2)
            << gain;
        EXPECT_TRUE(std::isfinite(mean) && std::isfinite(lowest)) << gain;
        // The lowest window gain is finite and not far down, so no window holding a bad sample
        // reports a huge loss.
        EXPECT_GT(lowest, -100.0) << gain;
    }
}

// A preset's name is the preset's to choose: control characters in it, or in a file's name, are
// escaped as an error line escapes them, so the summary keeps one line per item.
TEST_F(HostCommand, NamesWithControlCharactersAreShownEscapedInTheSummary) {
    const std::string input = write("in.wav", burstSignal(44100, 3000, 25), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::string preset = readText(std::string(FIXTURE_DIR) + "/drum-bus.aupreset");
    // 25 is the length of "<string>Drum Bus</string>". The new name holds a newline and a tab.
    preset.replace(preset.find("<string>Drum Bus</string>"), 25, "<string>Drum\nBus\t2</string>");
    writeText(dir / "named.aupreset", preset);
    // A file name with a newline in it, which the saved line must also escape.
    const std::string saved = path("new\nline.aupreset");
    const Outcome result = run({"render", "-i", input, "-o", path("out.wav"), "--preset",
                                path("named.aupreset"), "--sidechain", input, "--save-preset", saved});
    ASSERT_EQ(result.exitCode, 0) << result.err;
    // The newline and the tab show as \n and \t inside the quotes.
    EXPECT_EQ(lineStarting(result.out, "preset "),
              "preset    " + path("named.aupreset") + ": \"Drum\\nBus\\t2\"");
    EXPECT_EQ(lineStarting(result.out, "saved "),
              "saved     " + path("new\\nline.aupreset") + ": \"new\\nline\"");
    EXPECT_EQ(lines(result.out).size(), 10u) << result.out; // input, sidechain, preset, ... saved
}

TEST_F(HostCommand, AnAupresetWrittenByAMacHostLoadsWithItsValues) {
    const std::string input = write("in.wav", burstSignal(44100, 20000, 9), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    const std::string fixture = std::string(FIXTURE_DIR) + "/drum-bus.aupreset";
    const Outcome render = run({"render", "-i", input, "-o", path("preset.wav"), "--preset", fixture,
                                "--save-preset", path("again.aupreset")});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    // The preset line quotes the name stored in the fixture.
    EXPECT_EQ(lineStarting(render.out, "preset "), "preset    " + fixture + ": \"Drum Bus\"");
    // Saving right after loading gives back the fixture's twelve values exactly.
    EXPECT_EQ(presetValues(path("again.aupreset")), kDrumBus);
    // Every parameter differs from its default, so every parameter is listed, with its display
    // text. Pre-Threshold's 1.25, for one, shows as 1.2.
    EXPECT_NE(
        render.out.find("settings  Attack 10 ms, Release 200 ms, Threshold -20 dB, Post-Threshold 4.0, "
                        "Pre-Threshold 1.2, Makeup 6.0 dB, Sidechain On, High Pass 80 Hz, Stereo Link 50 %, "
                        "Softness 6.0 dB, Color -3.0 dB, Mix 75 %\n"),
        std::string::npos)
        << render.out;
    // The preset's settings stand until a --set changes one.
    ASSERT_EQ(run({"render", "-i", input, "-o", path("changed.wav"), "--preset", fixture, "--set", "Mix=100",
                   "--save-preset", path("changed.aupreset")})
                  .exitCode,
              0);
    // Only Mix differs from the fixture.
    std::vector<double> changed = kDrumBus;
    changed[11] = 100;
    EXPECT_EQ(presetValues(path("changed.aupreset")), changed);
}

TEST_F(HostCommand, ASavedPresetRestoresTheSameSound) {
    const std::string input = write("in.wav", burstSignal(44100, 20000, 10), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // Two values changed from the defaults, and the preset saved from that run.
    ASSERT_EQ(run({"render", "-i", input, "-o", path("first.wav"), "--set", "Threshold=-35", "--set",
                   "Color=5", "--save-preset", path("saved.aupreset")})
                  .exitCode,
              0);
    const Outcome second =
        run({"render", "-i", input, "-o", path("second.wav"), "--preset", path("saved.aupreset")});
    ASSERT_EQ(second.exitCode, 0);
    // Named after its file, as a Mac host names a user preset.
    EXPECT_EQ(lineStarting(second.out, "preset "), "preset    " + path("saved.aupreset") + ": \"saved\"");
    // A run at defaults, to show that the preset really changed the sound.
    ASSERT_EQ(run({"render", "-i", input, "-o", path("default.wav")}).exitCode, 0);
    const AudioData first = readAudio(path("first.wav"));
    // Loading the saved preset gives the same samples as the run that saved it.
    EXPECT_TRUE(sameSamples(readAudio(path("second.wav")), first));
    EXPECT_FALSE(sameSamples(readAudio(path("default.wav")), first));
    // Written as a Mac host writes it: tabs, and base64 wrapped at 68 characters.
    const std::string saved = readText(path("saved.aupreset"));
    EXPECT_NE(saved.find("\t<key>name</key>\n\t<string>saved</string>\n"), std::string::npos) << saved;
    const size_t data = saved.find("\t<key>data</key>\n\t<data>\n");
    ASSERT_NE(data, std::string::npos) << saved;
    // The lines from "\t<key>data</key>" up to "\t</data>": the key, "\t<data>" and then the
    // base64 lines, each with a leading tab.
    const std::vector<std::string> base64 = lines(saved.substr(data, saved.find("\t</data>") - data));
    ASSERT_EQ(base64.size(), 4u) << saved; // 96 bytes: 128 characters in two lines
    EXPECT_EQ(base64[2].size(), 1u + 68u);
    EXPECT_EQ(base64[3].size(), 1u + 60u);
}

// A data block of another length than twelve values is taken as the unit takes it, with a word.
TEST_F(HostCommand, APresetDataBlockOfAnotherLengthIsTakenWithAWarningOfWhatItSets) {
    const std::string input = write("in.wav", burstSignal(44100, 3000, 19), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // The fixture's values, but with the switch off.
    std::vector<double> values = kDrumBus;
    values[6] = 0; // "Sidechain" off: no sidechain file here
    const std::string full = dataBlock(values);
    struct Case {
        size_t bytes;
        std::string warning; // after "holds N bytes of data, not 96: "
        size_t valuesSet;
    };
    // 0 bytes set nothing. 40 and 47 bytes both set 5 whole values, the 7 extra bytes being no
    // value. 88 bytes set 11 values. 104 bytes hold all 12 and 8 bytes more.
    const Case cases[] = {
        {0, "it sets no parameter", 0},
        {40, "it sets Attack to Pre-Threshold only; Makeup to Mix are not in it", 5},
        {47, "it sets Attack to Pre-Threshold only; Makeup to Mix are not in it", 5},
        {88, "it sets Attack to Color only; Mix is not in it", 11},
        {104, "all 12 values are taken, the last 8 bytes ignored", 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes);
        // The 96-byte block plus 8 zero bytes, then cut to the case's length; only the 104-byte
        // case keeps the extra bytes.
        std::string data = full + std::string(8, '\0');
        data.resize(c.bytes);
        const std::string preset = path("short.aupreset");
        writeText(preset, fixtureWithData(data));
        const Outcome result = run({"render", "-i", input, "-o", path("out.wav"), "--preset", preset,
                                    "--save-preset", path("saved.aupreset")});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.err, "auhost render: warning: preset " + preset + " holds " +
                                  std::to_string(c.bytes) + " bytes of data, not 96: " + c.warning + "\n");
        const std::vector<double> saved = presetValues(path("saved.aupreset"));
        // Whatever the block's length, the saved preset holds all twelve values.
        ASSERT_EQ(saved.size(), kDefaults.size());
        // The values the block held must come through unchanged; the rest are not compared.
        EXPECT_EQ(
            std::vector<double>(saved.begin(), saved.begin() + static_cast<std::ptrdiff_t>(c.valuesSet)),
            std::vector<double>(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(c.valuesSet)));
    }
    // Twelve whole values: no word.
    writeText(dir / "whole.aupreset", fixtureWithData(full));
    const Outcome whole =
        run({"render", "-i", input, "-o", path("out.wav"), "--preset", path("whole.aupreset")});
    EXPECT_EQ(whole.exitCode, 0);
    EXPECT_EQ(whole.err, "");
}

TEST_F(HostCommand, BadRenderInputIsOneLineExitCodeTwoAndWritesNothing) {
    const std::string input = write("in.wav", burstSignal(44100, 3000, 11), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string shortSidechain =
        write("short.wav", burstSignal(44100, 2999, 13), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string otherRate =
        write("rate.wav", burstSignal(48000, 3000, 14), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    {
        // libsndfile is called directly because AudioData holds two channels only: 300 floats are
        // 100 frames of three channels.
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 3;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* file = sf_open(path("three.wav").c_str(), SFM_WRITE, &info);
        const std::vector<float> frames(300, 0.1f);
        sf_writef_float(file, frames.data(), 100);
        sf_close(file);
    }
    writeText(dir / "text.wav", "this is not audio\n");
    const std::string fixturePath = std::string(FIXTURE_DIR) + "/drum-bus.aupreset";
    const std::string fixture = readText(fixturePath);
    std::string otherPlugin = fixture;
    // Swaps one ten-digit number of the fixture for another of the same length; this is the file
    // of the "a preset of another plug-in" case.
    otherPlugin.replace(otherPlugin.find("1766470998"), 10, "1483109208");
    writeText(dir / "other.aupreset", otherPlugin);
    // Half the fixture's bytes, an XML document cut off in the middle.
    writeText(dir / "broken.aupreset", fixture.substr(0, fixture.size() / 2));
    std::string noData = fixture;
    // 15 is the length of "<key>data</key>": the key is renamed, so the dictionary has no "data".
    noData.replace(noData.find("<key>data</key>"), 15, "<key>vstdata</key>");
    writeText(dir / "nodata.aupreset", noData);
    // The keys the unit requires, each left out or given as another type.
    struct KeyFault {
        const char* file;
        std::string from;
        std::string to;
    };
    const KeyFault keyFaults[] = {
        {"noname", "\t<key>name</key>\n\t<string>Drum Bus</string>\n", ""},
        {"intname", "<string>Drum Bus</string>", "<integer>3</integer>"},
        {"noversion", "\t<key>version</key>\n\t<integer>65792</integer>\n", ""},
        {"textversion", "<integer>65792</integer>", "<string>65792</string>"},
        {"realversion", "<integer>65792</integer>", "<real>1.1</real>"},
        {"textdata",
         fixture.substr(fixture.find("<data>"), fixture.find("</data>") + 7 - fixture.find("<data>")),
         "<string>data</string>"},
        {"notype", "\t<key>type</key>\n\t<integer>1635083896</integer>\n", ""},
    };
    // Every fault's text must be in the fixture; otherwise a case would run with the fixture
    // unchanged and test nothing.
    for (const KeyFault& fault : keyFaults) {
        std::string preset = fixture;
        ASSERT_NE(preset.find(fault.from), std::string::npos) << fault.file;
        preset.replace(preset.find(fault.from), fault.from.size(), fault.to);
        writeText(dir / (std::string(fault.file) + ".aupreset"), preset);
    }
    // Valid XML whose root is an array rather than a dictionary.
    writeText(dir / "array.aupreset", "<plist version=\"1.0\"><array/></plist>");
    fs::create_directories(dir / "folder");
    // A folder whose name has an audio ending, for the output-is-a-folder case.
    fs::create_directories(dir / "folder.wav");
    // A named pipe, which a preset must be refused as, since it is not a regular file.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    writeText(dir / "huge.aupreset", "");
    // 5 << 20 bytes is 5 MiB, above the 4 MiB the error names.
    fs::resize_file(dir / "huge.aupreset", 5u << 20); // sparse
    // One non-finite value at a time: +inf for Makeup (ID 5), -inf for Attack (ID 0) and NaN for
    // Threshold (ID 2), as the expected lines name them.
    for (const auto& [name, index, value] :
         {std::tuple{"inf", 5, INFINITY}, std::tuple{"-inf", 0, -INFINITY}, std::tuple{"nan", 2, NAN}}) {
        std::vector<double> values = kDrumBus;
        values[static_cast<size_t>(index)] = value;
        writeText(dir / (std::string(name) + ".aupreset"), fixtureWithData(dataBlock(values)));
    }

    const std::string out = path("out.wav");
    const std::vector<std::string> base = {"render", "-i", input, "-o", out};
    // The base command with the case's options appended, so each case changes one thing from a
    // valid command.
    const auto with = [&base](std::vector<std::string> extra) {
        std::vector<std::string> command = base;
        command.insert(command.end(), extra.begin(), extra.end());
        return command;
    };
    struct Case {
        const char* what;
        std::vector<std::string> command;
        std::string said = {}; // how the line ends, where it matters
    };
    // Each case differs from a valid render in one respect. Where the end of the error line is
    // fixed, said gives it; the others check only the one line and the exit code.
    const Case cases[] = {
        {"a missing input", {"render", "-i", path("none.wav"), "-o", out}, ": No such file or directory"},
        {"an input that is not audio",
         {"render", "-i", path("text.wav"), "-o", out},
         ": it is not audio in a format libsndfile reads"},
        {"an input that is a folder", {"render", "-i", path("folder"), "-o", out}, ": it is a folder"},
        {"an output of no format libsndfile knows",
         {"render", "-i", input, "-o", path("out.xyz")},
         "libsndfile writes no audio format of its name's ending (give .wav, .aiff, .flac, .ogg, ...)"},
        {"an output without an ending", {"render", "-i", input, "-o", path("out")}},
        {"an output format that cannot take the rate", {"render", "-i", input, "-o", path("out.opus")}},
        {"an output that is a folder",
         {"render", "-i", input, "-o", path("folder.wav")},
         "cannot write " + path("folder.wav") + ": it is a folder"},
        {"an output that is a folder without an ending",
         {"render", "-i", input, "-o", path("folder")},
         ": it is a folder"},
        {"a number with two signs", with({"--set", "Threshold=+-5"}),
         "\"+-5\" is not a value of Threshold: give a number (-50 to 0 dB)"},
        {"a number with a doubled sign", with({"--set", "Threshold=++5"})},
        {"a three-channel input", {"render", "-i", path("three.wav"), "-o", out}},
        {"no output named", {"render", "-i", input}},
        {"an unknown option", with({"--gain", "3"})},
        {"an unknown parameter", with({"--set", "Drive=3"})},
        {"an unknown parameter ID", with({"--set", "12=3"})},
        {"a value above the range", with({"--set", "Attack=60"})},
        {"a value below the range", with({"--set", "Threshold=-50.5"})},
        {"a value with its label above the range", with({"--set", "Attack=60 ms"}),
         "value 60 ms is out of range for Attack (0.5 to 50 ms)"},
        {"a number with another parameter's label", with({"--set", "Threshold=-30 %"}),
         "\"-30 %\" is not a value of Threshold: give a number (-50 to 0 dB)"},
        {"a number in seconds above the range", with({"--set", "Attack=0.1 s"}),
         "value 0.1 s is out of range for Attack (0.5 to 50 ms)"},
        {"a number with a word for its unit", with({"--set", "Release=0.5 sec"}),
         "\"0.5 sec\" is not a value of Release: give a number (30 to 3000 ms)"},
        {"a number with a label of another quantity", with({"--set", "Release=0.5 kHz"})},
        {"a text the parameter does not have", with({"--set", "Sidechain=Maybe"}),
         "\"Maybe\" is not a value of Sidechain: give a number (0 to 1) or one of \"Off\", \"On\""},
        {"a display text the parameter does not have", with({"--set", "Mix=wetter"}),
         "\"wetter\" is not a value of Mix: give a number (0 to 100 %) or one of \"Dry\", \"Wet\""},
        {"a text that reads as another value", with({"--set", "Mix=Dry run"})},
        {"a ratio not to 1", with({"--set", "Post-Threshold=4:2"}),
         "\"4:2\" is not a value of Post-Threshold: give a number (0.5 to 20) or a ratio N:1"},
        {"a ratio out of range", with({"--set", "Post-Threshold=30:1"}),
         "value 30:1 is out of range for Post-Threshold (0.5 to 20)"},
        {"a ratio for a parameter that is none", with({"--set", "Threshold=4:1"}),
         "\"4:1\" is not a value of Threshold: give a number (-50 to 0 dB)"},
        {"a setting without a value", with({"--set", "Attack"})},
        {"an option without its value", with({"--set"})},
        {"no block frames", with({"--block", "0"})},
        {"too many block frames", with({"--block", "70000"})},
        {"block frames that are no whole number", with({"--block", "512.5"})},
        {"block frames that are no number", with({"--block", "5x"})},
        {"a preset of another plug-in", with({"--preset", path("other.aupreset")})},
        {"a malformed preset", with({"--preset", path("broken.aupreset")})},
        {"a preset without state data", with({"--preset", path("nodata.aupreset")}),
         ": it has no \"data\" (data)"},
        {"a preset without a name", with({"--preset", path("noname.aupreset")}),
         ": it has no \"name\" (a string)"},
        {"a preset whose name is a number", with({"--preset", path("intname.aupreset")}),
         ": its \"name\" is an integer, not a string"},
        {"a preset without a version", with({"--preset", path("noversion.aupreset")}),
         ": it has no \"version\" (an integer)"},
        {"a preset whose version is a text", with({"--preset", path("textversion.aupreset")}),
         ": its \"version\" is a string, not an integer"},
        {"a preset whose version is a real number", with({"--preset", path("realversion.aupreset")}),
         ": its \"version\" is a real number, not an integer"},
        {"a preset whose data is a text", with({"--preset", path("textdata.aupreset")}),
         ": its \"data\" is a string, not data"},
        {"a preset without a type", with({"--preset", path("notype.aupreset")}),
         ": it has no \"type\" (an integer)"},
        {"a preset that is no dictionary", with({"--preset", path("array.aupreset")})},
        {"a missing preset", with({"--preset", path("none.aupreset")})},
        {"a preset that is a folder", with({"--preset", path("folder")}), ": it is a folder"},
        {"a preset that is a device", with({"--preset", "/dev/zero"}), ": it is not a regular file"},
        {"a preset that is an endless device", with({"--preset", "/dev/urandom"}),
         ": it is not a regular file"},
        {"a preset that is a pipe", with({"--preset", path("pipe")}), ": it is not a regular file"},
        {"a preset larger than a few MB", with({"--preset", path("huge.aupreset")}),
         ": it is larger than 4 MiB"},
        {"a preset holding +inf", with({"--preset", path("inf.aupreset")}),
         " holds +inf for Makeup, which the unit does not take"},
        {"a preset holding -inf", with({"--preset", path("-inf.aupreset")}),
         " holds -inf for Attack, which the unit does not take"},
        {"a preset holding NaN", with({"--preset", path("nan.aupreset")}),
         " holds nan for Threshold, which the unit does not take"},
        {"a sidechain of another length", with({"--sidechain", shortSidechain})},
        {"a sidechain at another rate", with({"--sidechain", otherRate})},
        {"a missing sidechain", with({"--sidechain", path("none.wav")}), ": No such file or directory"},
        {"an unreadable bundle", with({"--bundle", path("none.component")})},
        {"a preset to save in a missing folder", with({"--save-preset", path("no/such/folder/x.aupreset")})},
        {"a preset to save that is a folder", with({"--save-preset", path("folder")}), ": it is a folder"},
        {"the input given twice", with({"-i", input}), ": -i is given twice (see auhost render --help)"},
        {"the output given twice, the same", with({"-o", out})},
        {"a block size given twice", with({"--block", "64", "--block", "64"})},
        {"the bundle given twice", with({"--bundle", BUNDLE_DIR, "--bundle=" BUNDLE_DIR})},
        {"a preset given twice", with({"--preset", fixturePath, "--preset", fixturePath})},
        {"a sidechain given twice", with({"--sidechain", input, "--sidechain", input})},
    };
    // Written at the output path before every case, so a run that writes or truncates the output
    // even partly is caught.
    const std::string marker = "an earlier OUT that a failed run must leave alone";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeText(out, marker);
        const std::vector<std::string> before = files();
        const Outcome result = run(c.command);
        EXPECT_EQ(result.exitCode, 2);
        // The error is a single line and starts with "auhost render: ".
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
        EXPECT_EQ(result.err.rfind("auhost render: ", 0), 0u) << result.err;
        // An empty said checks only that the line ends in a newline.
        EXPECT_TRUE(result.err.ends_with(c.said + "\n")) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(readText(out), marker);
        EXPECT_EQ(files(), before); // no partial file left behind
    }
    // A missing folder cannot be listed, so only the exit code and the single line are checked
    // here.
    const Outcome missingFolder = run({"render", "-i", input, "-o", path("no/such/folder/out.wav")});
    EXPECT_EQ(missingFolder.exitCode, 2);
    EXPECT_EQ(lines(missingFolder.err).size(), 1u) << missingFolder.err;
}

// An error line quotes at most about 60 characters of what it refuses, newlines escaped.
TEST_F(HostCommand, ErrorLinesQuoteAShortPieceOfTheInputOnOneLine) {
    const std::string input = write("in.wav", burstSignal(44100, 3000, 20), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    // A value far longer than any line should quote.
    const std::string digits(100000, '7');
    std::string accents; // 60 characters of two bytes each: cut between characters, never inside one
    for (int i = 0; i < 60; ++i) {
        // U+00E9 takes two bytes in UTF-8, so 60 of them are 120 bytes. The value of 120 such
        // characters must be cut after the 60th character, not after 60 bytes.
        accents += "\u00e9";
    }
    std::string preset = readText(std::string(FIXTURE_DIR) + "/drum-bus.aupreset");
    // 24 is the length of "<integer>65792</integer>": the version becomes an integer 100000 digits
    // long.
    preset.replace(preset.find("<integer>65792</integer>"), 24, "<integer>" + digits + "</integer>");
    writeText(dir / "long.aupreset", preset);
    // The same preset with the long number replaced by digits around a newline.
    preset.replace(preset.find(digits), digits.size(), "12\n34");
    writeText(dir / "newline.aupreset", preset);
    // A path of more than 200 characters that does not exist; its first 60 characters are quoted.
    const std::string longPath = path(std::string(200, 'x') + ".wav"); // missing
    const std::string output = path("out.wav");
    struct Case {
        const char* what;
        std::vector<std::string> options; // after -o OUT, and -i IN unless they name the input
        std::string quoted;               // what the line quotes
    };
    const Case cases[] = {
        {"a long missing input path", {"-i", longPath}, longPath.substr(0, 60) + "..."},
        {"a long missing sidechain path", {"--sidechain", longPath}, longPath.substr(0, 60) + "..."},
        {"a long missing preset path", {"--preset", longPath}, longPath.substr(0, 60) + "..."},
        {"a long value", {"--set", "Threshold=" + digits}, digits.substr(0, 60) + "..."},
        {"a value with a newline", {"--set", "Threshold=-1\n-2"}, "-1\\n-2"},
        {"a long value of two-byte characters", {"--set", "Threshold=" + accents + accents}, accents + "..."},
        {"a long parameter name", {"--set", digits + "=1"}, digits.substr(0, 60) + "..."},
        {"a long block size", {"--block", digits}, digits.substr(0, 60) + "..."},
        {"an argument with a newline", {"x\ny"}, "x\\ny"},
        {"a long integer in a preset", {"--preset", path("long.aupreset")}, digits.substr(0, 60) + "..."},
        {"an integer with a newline in a preset", {"--preset", path("newline.aupreset")}, "12\\n34"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> command = {"render", "-o", output};
        // Cases that name -i themselves replace the input; the others get the valid one.
        if (c.options.front() != "-i") {
            command.insert(command.end(), {"-i", input});
        }
        command.insert(command.end(), c.options.begin(), c.options.end());
        const Outcome result = run(command);
        EXPECT_EQ(result.exitCode, 2);
        ASSERT_EQ(lines(result.err).size(), 1u) << result.err;
        // Even with 100000-character arguments, the whole line stays under 300 bytes.
        EXPECT_LT(result.err.size(), 300u) << result.err;
        // The expected piece appears within double quotes.
        EXPECT_NE(result.err.find("\"" + c.quoted + "\""), std::string::npos) << result.err;
    }
}

// ---- validate

TEST_F(HostCommand, TheBuiltBundlePassesEveryValidationCheck) {
    // With no bundle named, the built bundle is validated.
    const Outcome validate = run({"validate"});
    EXPECT_EQ(validate.exitCode, 0) << validate.out << validate.err;
    const std::vector<std::string> out = lines(validate.out);
    ASSERT_GE(out.size(), 3u);
    // The first line names the bundle, and the last line gives the totals.
    EXPECT_EQ(out.front().rfind("validating " + std::string(BUNDLE_DIR), 0), 0u) << out.front();
    int passed = 0;
    // Every line between the first and the last must be a PASS line.
    for (auto line = out.begin() + 1; line + 1 != out.end(); ++line) {
        EXPECT_EQ(line->rfind("PASS  ", 0), 0u) << *line;
        passed += line->rfind("PASS  ", 0) == 0 ? 1 : 0;
    }
    // The totals match the PASS lines counted, with nothing failed.
    EXPECT_EQ(out.back(), std::to_string(passed) + " passed, 0 failed");
    // The checks that must be among them, by name.
    for (const char* check :
         {"open and close, factory road", "open and close, legacy entry road",
          "illegal channel configurations", "render at 44100 Hz", "render at 192000 Hz",
          "maximum frames per slice", "parameter fuzzing while rendering", "restore of garbage states",
          "many instances at once", "render in place", "Cocoa view"}) {
        EXPECT_NE(validate.out.find(std::string("PASS  ") + check), std::string::npos) << check;
    }
}

// ---- demo

TEST_F(HostCommand, TheDemoWritesItsInputsAndTwoCompressedRenders) {
    // The folder does not exist yet; demo creates it.
    const Outcome demo = run({"demo", path("demo")});
    ASSERT_EQ(demo.exitCode, 0) << demo.err;
    EXPECT_EQ(demo.err, "");
    const std::vector<std::string> out = lines(demo.out);
    ASSERT_EQ(out.size(), 5u) << demo.out;
    // The five summary lines in order: input, sidechain, settings, then the two renders.
    const char* starts[] = {"input ", "sidechain ", "settings ", "plain ", "sidechain on "};
    for (size_t i = 0; i < out.size(); ++i) {
        EXPECT_EQ(out[i].rfind(starts[i], 0), 0u) << out[i];
    }
    EXPECT_NE(out[3].find("realtime"), std::string::npos);
    // The shared check of the demo folder finds no problem.
    EXPECT_EQ(demoProblems(path("demo")), std::vector<std::string>{});
    const AudioData plain = readAudio(path("demo/demo-plain.wav"));
    // The render with the sidechain on differs from the plain one.
    EXPECT_FALSE(sameSamples(plain, readAudio(path("demo/demo-sidechain-on.wav"))));
    // The same demo again renders the same.
    ASSERT_EQ(run({"demo", path("again")}).exitCode, 0);
    EXPECT_TRUE(sameSamples(readAudio(path("again/demo-plain.wav")), plain));
}

TEST_F(HostCommand, TheDemoNeedsOneFolder) {
    // No folder, two folders, or an unknown option after the folder each give exit code 2 and one
    // error line.
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"demo"}, {"demo", path("a"), path("b")}, {"demo", path("x"), "--loud"}}) {
        const Outcome result = run(command);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
    }
    writeText(dir / "file", "a file where the folder should be");
    // A path that is an existing file cannot be the demo's folder.
    EXPECT_EQ(run({"demo", path("file")}).exitCode, 2);
}

// ---- the editor: snapshot and window

// The width and height a PNG file's header gives; {0, 0} for anything else.
std::pair<int, int> pngSize(const std::string& bytes) {
    // The eight-byte PNG file signature.
    const std::string signature = "\x89PNG\r\n\x1a\n";
    // 24 bytes reach through the IHDR chunk's width and height: 8 for the signature, 4 for the
    // chunk length, 4 for its type, then 4 each for width and height.
    if (bytes.size() < 24 || bytes.compare(0, 8, signature) != 0 || bytes.compare(12, 4, "IHDR") != 0) {
        return {0, 0};
    }
    // A four-byte big-endian integer, as PNG stores numbers.
    const auto word = [&bytes](size_t at) {
        int value = 0;
        for (size_t i = 0; i < 4; ++i) {
            value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
        }
        return value;
    };
    return {word(16), word(20)};
}

TEST_F(HostCommand, ASnapshotIsAPngOfTheEditorAtTheScaleItWasDraggedTo) {
    struct Case {
        const char* scale;
        std::pair<int, int> size;
    };
    // The size in whole pixels at a scale.
    const auto at = [](double scale) {
        // Truncates toward zero, so at 0.5 or 1.5 an odd editor size drops its half pixel.
        return std::make_pair(static_cast<int>(scale * kEditorWidth),
                              static_cast<int>(scale * kEditorHeight));
    };
    for (const Case& c : {Case{"1", at(1.0)}, Case{"0.5", at(0.5)}, Case{"1.5", at(1.5)}}) {
        SCOPED_TRACE(c.scale);
        // The ".PNG" ending in capitals is accepted as well.
        const std::string image = path(c.scale == std::string("1") ? "editor.png" : "editor.PNG");
        const Outcome snapshot = run({"snapshot", "-o", image, "--scale", c.scale});
        ASSERT_EQ(snapshot.exitCode, 0) << snapshot.err;
        EXPECT_EQ(pngSize(readText(image)), c.size);
        // A snapshot prints one line.
        EXPECT_EQ(lines(snapshot.out).size(), 1u) << snapshot.out;
    }
}

TEST_F(HostCommand, ASnapshotAfterRenderingShowsTheMetersAndTheSettings) {
    // 0.5 s of bursts at 48000 Hz.
    const std::string input = write("in.wav", burstSignal(48000, 24000, 21), SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    // An editor that has rendered nothing and has default settings.
    ASSERT_EQ(run({"snapshot", "-o", path("still.png")}).exitCode, 0);
    // 0.69 s ends in a quiet stretch of the bursts, where the meters show a gain above their floor.
    ASSERT_EQ(run({"snapshot", "-o", path("rendered.png"), "-i", input, "--seconds", "0.69"}).exitCode, 0);
    // The same still editor with one setting changed.
    ASSERT_EQ(run({"snapshot", "-o", path("set.png"), "--set", "Sidechain=On"}).exitCode, 0);
    const std::string still = readText(path("still.png"));
    // At the default scale, the image is the editor's size.
    EXPECT_EQ(pngSize(still), std::make_pair(kEditorWidth, kEditorHeight));
    // Both rendering and a setting change the image.
    EXPECT_NE(readText(path("rendered.png")), still);
    EXPECT_NE(readText(path("set.png")), still);
    // The same snapshots again are the same images, bit for bit, however fast the render runs.
    ASSERT_EQ(run({"snapshot", "-o", path("again.png")}).exitCode, 0);
    EXPECT_EQ(readText(path("again.png")), still);
    // The rendered snapshot repeats exactly too, so the meters show a state fixed by the input and
    // the seconds given, not by timing.
    ASSERT_EQ(run({"snapshot", "-o", path("rendered-again.png"), "-i", input, "--seconds", "0.69"}).exitCode,
              0);
    EXPECT_EQ(readText(path("rendered-again.png")), readText(path("rendered.png")));
}

TEST_F(HostCommand, BadSnapshotOrEditorArgumentsAreOneLineExitCodeTwoAndWriteNothing) {
    // The same valid input and other-rate file as the render errors use.
    const std::string input = write("in.wav", burstSignal(44100, 3000, 11), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string otherRate =
        write("rate.wav", burstSignal(48000, 3000, 14), SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    writeText(dir / "text.wav", "this is not audio\n");
    // A WAV with no audio, which snapshot and editor refuse as input and as sidechain.
    const std::string empty =
        write("empty.wav", AudioData{44100, 2, 0, {}, {}, {}}, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::string image = path("out.png");
    struct Case {
        const char* what;
        std::vector<std::string> command;
    };
    // snapshot and editor each refuse bad options, values, inputs and bundles. Scale must lie
    // between 0.5 and 2, --seconds needs an input, and the image must be named .png.
    const Case cases[] = {
        {"no image named", {"snapshot"}},
        {"a scale above 2", {"snapshot", "-o", image, "--scale", "2.5"}},
        {"a scale below 0.5", {"snapshot", "-o", image, "--scale", "0.4"}},
        {"a scale that is no number", {"snapshot", "-o", image, "--scale", "big"}},
        {"seconds without an input", {"snapshot", "-o", image, "--seconds", "2"}},
        {"negative seconds", {"snapshot", "-o", image, "-i", input, "--seconds", "-1"}},
        {"seconds that are no number", {"snapshot", "-o", image, "-i", input, "--seconds", "2s"}},
        {"a missing input", {"snapshot", "-o", image, "-i", path("none.wav")}},
        {"an input that is not audio", {"snapshot", "-o", image, "-i", path("text.wav")}},
        {"an input without audio", {"snapshot", "-o", image, "-i", empty}},
        {"an unknown parameter", {"snapshot", "-o", image, "--set", "Drive=3"}},
        {"a value above the range", {"snapshot", "-o", image, "--set", "Attack=60"}},
        {"a setting without a value", {"snapshot", "-o", image, "--set", "Attack"}},
        {"an unknown option", {"snapshot", "-o", image, "--gain", "3"}},
        {"two bundles", {"snapshot", "-o", image, BUNDLE_DIR, BUNDLE_DIR}},
        {"an unreadable bundle", {"snapshot", "-o", image, path("none.component")}},
        {"an image in a missing folder", {"snapshot", "-o", path("no/such/folder/out.png")}},
        {"an image named for another format", {"snapshot", "-o", path("out.jpg")}},
        {"an image named without an ending", {"snapshot", "-o", path("out")}},
        {"the image given twice", {"snapshot", "-o", image, "-o", image}},
        {"a scale given twice", {"snapshot", "-o", image, "--scale", "1", "--scale", "2"}},
        {"an editor input given twice", {"editor", "-i", input, "-i", input}},
        {"an editor input that is missing", {"editor", "-i", path("none.wav")}},
        {"an editor input that is not audio", {"editor", "-i", path("text.wav")}},
        {"an editor input without audio", {"editor", "-i", empty}},
        {"an editor sidechain without audio", {"editor", "-i", input, "--sidechain", empty}},
        {"an editor sidechain that is missing", {"editor", "-i", input, "--sidechain", path("none.wav")}},
        {"an editor sidechain at another rate", {"editor", "-i", input, "--sidechain", otherRate}},
        {"an editor option without its value", {"editor", "-i"}},
        {"an unknown editor option", {"editor", "--fullscreen"}},
        {"two editor bundles", {"editor", BUNDLE_DIR, BUNDLE_DIR}},
        {"an unreadable editor bundle", {"editor", path("none.component")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> before = files();
        const Outcome result = run(c.command);
        EXPECT_EQ(result.exitCode, 2);
        EXPECT_EQ(lines(result.err).size(), 1u) << result.err;
        // The error line starts with "auhost ", then the subcommand named first in the case.
        EXPECT_EQ(result.err.rfind("auhost " + c.command[0] + ": ", 0), 0u) << result.err;
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(files(), before); // no image, not even a partial one
    }
}

} // namespace
