// `auhost editor` in a real window: a virtual X screen (Xvfb, which keeps its screen in a file),
// the pointer moved and pressed by xdotool as a user would, and the screen's pixels read back to
// see what the user sees: the editor's colours, the toggle reacting to the pointer and to a
// click, a knob drag, and the window following a corner drag. The host's printed parameter
// changes say what the unit heard.

#include "../support/EditorPlaces.h"
#include "ParameterDescriptor.h"
#include "XwdImage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace fs = std::filesystem;

extern char** environ;

namespace {

constexpr double kStartSeconds = 20.0; // for the screen, the window and the first drawing
constexpr double kChangeSeconds = 5.0; // for a reaction to the pointer
constexpr Rgb kOrange{255, 164, 0};

} // namespace

void PrintTo(const Rgb& c, std::ostream* out) {
    *out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

namespace {

// Whole pixels of the window: columns left to right and rows top to bottom, the last ones excluded.
struct Area {
    int left, top, right, bottom;
};

// The pointer hovers inside the "Sidechain" toggle's box, a few pixels in from its lower-left corner,
// below the text. Its picture hangs below and right of its tip, so the toggle's text is looked for in
// the box's rows well above the tip.
constexpr GridRect kToggleBox = knobBox(kSidechain);
constexpr int kPointerInset = 6;
constexpr int kPointerClearance = 8; // rows above the tip
constexpr int kToggleHoverX = static_cast<int>(kToggleBox.left) + kPointerInset;
constexpr int kToggleHoverY = static_cast<int>(kToggleBox.bottom) - kPointerInset;
constexpr Area kToggleText{static_cast<int>(kToggleBox.left) + 1, static_cast<int>(kToggleBox.top),
                           static_cast<int>(kToggleBox.right), kToggleHoverY - kPointerClearance};

// The frame lines looked for: the "Main" group's left edge, on its first cell's middle row, and the
// "Utility" group's right edge, on its second cell's.
constexpr int kMainFrameLeft = static_cast<int>(cellRect(kAttack).left);
constexpr int kMainFrameRow = static_cast<int>((cellRect(kAttack).top + cellRect(kAttack).bottom) / 2.f);
constexpr int kUtilityFrameRight = static_cast<int>(cellRect(kMix).right);
constexpr int kUtilityFrameRow = static_cast<int>((cellRect(kMix).top + cellRect(kMix).bottom) / 2.f);
constexpr int kFrameSlack = 3; // columns either side of a line where its antialiased pixels may fall

// The background in the gaps left of the plot and right of the last column, half-way down.
constexpr int kLeftGapX = static_cast<int>(kEditorSpacing / 2.f);
constexpr int kRightGapX = static_cast<int>(cellRect(kMix).right + kEditorSpacing / 2.f);
constexpr int kGapRow = kEditorHeight / 2;

std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

bool waitFor(double seconds, const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A child process; killed (SIGTERM, then SIGKILL) and reaped when it goes out of scope.
class Child {
  public:
    Child(const std::vector<std::string>& command, const std::map<std::string, std::string>& environment,
          const fs::path& out, const fs::path& err, int passedDescriptor = -1) {
        std::vector<std::string> variables;
        for (char** v = environ; *v != nullptr; ++v) {
            const std::string variable = *v;
            if (!environment.contains(variable.substr(0, variable.find('=')))) {
                variables.push_back(variable);
            }
        }
        for (const auto& [name, value] : environment) {
            variables.push_back(name + "=" + value);
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (passedDescriptor >= 0) {
            posix_spawn_file_actions_adddup2(&actions, passedDescriptor, 3);
        }
        std::vector<std::string> arguments = command;
        std::vector<char*> argv;
        for (std::string& argument : arguments) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& variable : variables) {
            envp.push_back(variable.data());
        }
        envp.push_back(nullptr);
        if (posix_spawnp(&mPid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) {
            mPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Child() {
        if (running()) {
            kill(mPid, SIGTERM);
            if (!waitFor(5.0, [this] { return !running(); })) {
                kill(mPid, SIGKILL);
                waitpid(mPid, nullptr, 0);
            }
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return mPid > 0; }
    bool running() {
        if (mPid <= 0 || mStatus) {
            return false;
        }
        int status = 0;
        if (waitpid(mPid, &status, WNOHANG) == mPid) {
            mStatus = status;
            return false;
        }
        return true;
    }
    // The exit code once it has ended within `seconds`; -1 if it has not.
    int wait(double seconds) {
        if (!waitFor(seconds, [this] { return !running(); }) || !mStatus) {
            return -1;
        }
        return WIFEXITED(*mStatus) ? WEXITSTATUS(*mStatus) : 128 + WTERMSIG(*mStatus);
    }
    // SIGTERM, then the exit code as wait() gives it.
    int terminate() {
        if (running()) {
            kill(mPid, SIGTERM);
        }
        return wait(5.0);
    }

  private:
    pid_t mPid = -1;
    std::optional<int> mStatus;
};

class EditorWindow : public testing::Test {
  protected:
    void SetUp() override {
        dir = fs::path(testing::TempDir()) / ("auhost-window-" + std::to_string(getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    void TearDown() override {
        host.reset();
        screenServer.reset();
        fs::remove_all(dir);
    }

    // Xvfb on a display it picks itself (-displayfd), its screen a file in dir. Left to itself the
    // server resets whenever its last client leaves (an xdotool search, an editor that ended), and a
    // client connecting during that reset is turned away; -noreset keeps it serving throughout.
    void startScreen() {
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        screenServer = std::make_unique<Child>(
            std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-fbdir",
                                     dir.string(), "-nolisten", "tcp", "-noreset"},
            std::map<std::string, std::string>{}, dir / "xvfb.out", dir / "xvfb.err", pipeEnds[1]);
        close(pipeEnds[1]);
        ASSERT_TRUE(screenServer->started()) << "Xvfb cannot be started (scripts/setup installs it)";
        std::string number;
        char c = 0;
        fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        const bool told = waitFor(kStartSeconds, [&] {
            while (read(pipeEnds[0], &c, 1) == 1) {
                if (c == '\n') {
                    return !number.empty();
                }
                number += c;
            }
            return !screenServer->running();
        });
        close(pipeEnds[0]);
        ASSERT_TRUE(told && screenServer->running())
            << "Xvfb gave no display number: " << readText(dir / "xvfb.err");
        display = ":" + number;
    }

    // The output of a command run on the screen's display; nullopt when it fails.
    std::optional<std::string> run(const std::vector<std::string>& command, double seconds = 15.0) {
        const fs::path out = dir / "tool.out";
        Child tool(command, {{"DISPLAY", display}}, out, dir / "tool.err");
        if (!tool.started() || tool.wait(seconds) != 0) {
            return std::nullopt;
        }
        return readText(out);
    }
    // The id of the editor's window once it shows, or "".
    std::string editorWindowWhenShown() {
        std::optional<std::string> found;
        waitFor(kStartSeconds, [&] {
            found = run({"xdotool", "search", "--onlyvisible", "--name", "Quorvaltimen"}, 5.0);
            return found && !found->empty();
        });
        return found ? found->substr(0, found->find('\n')) : std::string();
    }
    // xdotool's commands, acting on the window (its id stands in for "%W").
    bool xdotool(std::vector<std::string> commands) {
        commands.insert(commands.begin(), "xdotool");
        for (std::string& word : commands) {
            if (word == "%W") {
                word = windowId;
            }
        }
        return run(commands).has_value();
    }

    // The window's place and size on the screen, from xdotool.
    bool readGeometry() {
        const std::optional<std::string> shell = run({"xdotool", "getwindowgeometry", "--shell", windowId});
        std::istringstream lines(shell.value_or(""));
        std::map<std::string, int> values;
        for (std::string line; std::getline(lines, line);) {
            if (const size_t equals = line.find('='); equals != std::string::npos) {
                values[line.substr(0, equals)] = std::atoi(line.substr(equals + 1).c_str());
            }
        }
        windowX = values["X"];
        windowY = values["Y"];
        windowWidth = values["WIDTH"];
        windowHeight = values["HEIGHT"];
        return windowWidth > 0 && windowHeight > 0;
    }

    // The screen once `looksRight` holds for it, or the last one seen after `seconds`.
    std::optional<XwdImage> screenWhen(double seconds,
                                       const std::function<bool(const XwdImage&)>& looksRight) {
        std::optional<XwdImage> image;
        waitFor(seconds, [&] {
            std::string error;
            image = XwdImage::read((dir / "Xvfb_screen0").string(), &error);
            return image && looksRight(*image);
        });
        return image;
    }
    // The screen's pixel at a point of the window's content.
    Rgb windowPixel(const XwdImage& image, int x, int y) const { return image.at(windowX + x, windowY + y); }

    std::vector<std::string> printedLines() {
        std::vector<std::string> lines;
        std::istringstream text(readText(dir / "host.out"));
        for (std::string line; std::getline(text, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    bool printed(const std::string& start) {
        for (const std::string& line : printedLines()) {
            if (line.rfind(start, 0) == 0) {
                return true;
            }
        }
        return false;
    }

    fs::path dir;
    std::unique_ptr<Child> screenServer;
    std::unique_ptr<Child> host;
    std::string display;
    std::string windowId;
    int windowX = 0;
    int windowY = 0;
    int windowWidth = 0;
    int windowHeight = 0;
};

int differingPixels(const XwdImage& a, const XwdImage& b, int originX, int originY, const Area& area) {
    int count = 0;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            count += a.at(originX + x, originY + y) == b.at(originX + x, originY + y) ? 0 : 1;
        }
    }
    return count;
}

// Black, or a one-pixel black line's antialiased half over the orange.
bool dark(const Rgb& c) {
    return c.r + c.g + c.b < 300;
}

// Any dark pixel on row y between x0 and x1 of the window.
bool darkOnRow(const XwdImage& image, int originX, int originY, int x0, int x1, int y) {
    for (int x = x0; x <= x1; ++x) {
        if (dark(image.at(originX + x, originY + y))) {
            return true;
        }
    }
    return false;
}

// Under the address sanitizer the window system's libraries (X11, D-Bus) leave blocks to the
// process's end that the leak check cannot place, also when they fail to reach a display; the
// host's own code opens and closes the same editor leak-checked in the snapshot tests.
std::string sanitizerOptionsForTheWindowSystem() {
    const char* options = std::getenv("ASAN_OPTIONS");
    return std::string(options != nullptr ? options : "") + ":detect_leaks=0";
}

} // namespace

TEST_F(EditorWindow, AUserSeesTheEditorReactToThePointerAndDragsItToANewSize) {
    startScreen();
    ASSERT_FALSE(display.empty());
    host = std::make_unique<Child>(
        std::vector<std::string>{AUHOST, "editor"},
        std::map<std::string, std::string>{{"DISPLAY", display},
                                           {"SDL_AUDIODRIVER", "dummy"},
                                           {"ASAN_OPTIONS", sanitizerOptionsForTheWindowSystem()}},
        dir / "host.out", dir / "host.err");
    ASSERT_TRUE(host->started());
    windowId = editorWindowWhenShown();
    ASSERT_FALSE(windowId.empty()) << "no editor window: " << readText(dir / "host.err");
    ASSERT_TRUE(readGeometry());
    EXPECT_EQ(windowWidth, kEditorWidth);
    EXPECT_EQ(windowHeight, kEditorHeight);
    ASSERT_TRUE(xdotool({"mousemove", "0", "0"})); // the pointer's picture off the window

    // The editor as drawn: the orange background in the gaps right and left of the blocks, the
    // black frame lines of the "Main" group's left edge and the "Utility" group's right edge.
    const std::optional<XwdImage> shown = screenWhen(kStartSeconds, [&](const XwdImage& image) {
        return windowPixel(image, kRightGapX, kGapRow) == kOrange;
    });
    ASSERT_TRUE(shown.has_value()) << "the screen cannot be read";
    ASSERT_EQ(windowPixel(*shown, kRightGapX, kGapRow), kOrange) << readText(dir / "host.err");
    EXPECT_EQ(windowPixel(*shown, kLeftGapX, kGapRow), kOrange);
    EXPECT_TRUE(darkOnRow(*shown, windowX, windowY, kMainFrameLeft - kFrameSlack,
                          kMainFrameLeft + kFrameSlack, kMainFrameRow));
    EXPECT_TRUE(darkOnRow(*shown, windowX, windowY, kUtilityFrameRight - kFrameSlack,
                          kUtilityFrameRight + kFrameSlack, kUtilityFrameRow));

    // The pointer over the toggle changes its text's colour, and leaving gives it back.
    ASSERT_TRUE(xdotool(
        {"mousemove", "--window", "%W", std::to_string(kToggleHoverX), std::to_string(kToggleHoverY)}));
    const std::optional<XwdImage> hovered = screenWhen(kChangeSeconds, [&](const XwdImage& image) {
        return differingPixels(*shown, image, windowX, windowY, kToggleText) > 0;
    });
    EXPECT_GT(differingPixels(*shown, *hovered, windowX, windowY, kToggleText), 0) << "no hover colour";
    EXPECT_TRUE(printedLines().empty()) << "hovering changes nothing";

    // A click turns "Off" to "On": the unit hears it, and the text differs from "Off" also once
    // the pointer has left.
    ASSERT_TRUE(xdotool({"click", "1"}));
    EXPECT_TRUE(waitFor(kChangeSeconds, [&] { return printed("Sidechain = On"); }))
        << readText(dir / "host.out") << readText(dir / "host.err");
    ASSERT_TRUE(xdotool({"mousemove", "0", "0"}));
    const std::optional<XwdImage> on = screenWhen(kChangeSeconds, [&](const XwdImage& image) {
        return differingPixels(*hovered, image, windowX, windowY, kToggleText) > 0 &&
               differingPixels(*shown, image, windowX, windowY, kToggleText) > 0;
    });
    EXPECT_GT(differingPixels(*shown, *on, windowX, windowY, kToggleText), 0) << "still showing Off";

    // Dragging the "Attack" knob up from its centre, 20 pixels at a time, turns it up.
    const std::string knobX = std::to_string(static_cast<int>(knobCentre(kAttack).x));
    const auto knobRow = [](int up) { return std::to_string(static_cast<int>(knobCentre(kAttack).y) - up); };
    ASSERT_TRUE(
        xdotool({"mousemove", "--window", "%W",        knobX,      knobRow(0), "mousedown", "1",
                 "sleep",     "0.1",      "mousemove", "--window", "%W",       knobX,       knobRow(20),
                 "sleep",     "0.1",      "mousemove", "--window", "%W",       knobX,       knobRow(40),
                 "sleep",     "0.1",      "mouseup",   "1"}));
    EXPECT_TRUE(waitFor(kChangeSeconds, [&] { return printed("Attack = "); })) << readText(dir / "host.out");

    // The corner handle, pressed at its middle and dragged to 1.25 times that place by way of a point
    // half-way, scales the editor; the window follows.
    const int pressX = kEditorWidth - static_cast<int>(kCornerResizerSize / 2.f);
    const int pressY = kEditorHeight - static_cast<int>(kCornerResizerSize / 2.f);
    const int toX = static_cast<int>(1.25 * pressX);
    const int toY = static_cast<int>(1.25 * pressY);
    ASSERT_TRUE(xdotool({"mousemove",
                         "--window",
                         "%W",
                         std::to_string(pressX),
                         std::to_string(pressY),
                         "mousedown",
                         "1",
                         "sleep",
                         "0.1",
                         "mousemove",
                         "--window",
                         "%W",
                         std::to_string((pressX + toX) / 2),
                         std::to_string((pressY + toY) / 2),
                         "sleep",
                         "0.1",
                         "mousemove",
                         "--window",
                         "%W",
                         std::to_string(toX),
                         std::to_string(toY),
                         "sleep",
                         "0.1",
                         "mouseup",
                         "1"}));
    const double scale = std::min(static_cast<double>(toX) / pressX, static_cast<double>(toY) / pressY);
    const int expectedWidth = static_cast<int>(kEditorWidth * scale);
    const int expectedHeight = static_cast<int>(kEditorHeight * scale);
    EXPECT_TRUE(waitFor(kChangeSeconds,
                        [&] {
                            return readGeometry() && std::abs(windowWidth - expectedWidth) <= 1 &&
                                   std::abs(windowHeight - expectedHeight) <= 1;
                        }))
        << "window " << windowWidth << " x " << windowHeight << ", expected " << expectedWidth << " x "
        << expectedHeight;
    ASSERT_TRUE(xdotool({"mousemove", "0", "0"}));
    const auto scaled = [&](double logical) { return static_cast<int>(logical * scale); };
    const auto utilityFrameRight = [&](const XwdImage& image) {
        return darkOnRow(image, windowX, windowY, scaled(kUtilityFrameRight - kFrameSlack),
                         scaled(kUtilityFrameRight + kFrameSlack) + 1, scaled(kUtilityFrameRow));
    };
    const std::optional<XwdImage> larger = screenWhen(kChangeSeconds, [&](const XwdImage& image) {
        return windowPixel(image, scaled(kRightGapX), scaled(kGapRow)) == kOrange && utilityFrameRight(image);
    });
    EXPECT_EQ(windowPixel(*larger, scaled(kRightGapX), scaled(kGapRow)), kOrange);
    EXPECT_TRUE(utilityFrameRight(*larger));

    // Only the two edits were heard; SIGTERM ends the host cleanly.
    for (const std::string& line : printedLines()) {
        EXPECT_TRUE(line == "Sidechain = On" || line.rfind("Attack = ", 0) == 0) << line;
    }
    EXPECT_EQ(host->terminate(), 0) << readText(dir / "host.err");
}

TEST_F(EditorWindow, WithoutADisplayTheEditorSaysSoInOneLineAndEndsAtOnce) {
    // Nothing names a window system, or the one named cannot be reached.
    for (const std::string& x11 : {std::string(), std::string(":65000")}) {
        SCOPED_TRACE("DISPLAY=" + x11);
        Child editor({AUHOST, "editor"},
                     {{"DISPLAY", x11},
                      {"WAYLAND_DISPLAY", ""},
                      {"SDL_VIDEODRIVER", ""},
                      {"ASAN_OPTIONS", sanitizerOptionsForTheWindowSystem()}},
                     dir / "host.out", dir / "host.err");
        ASSERT_TRUE(editor.started());
        EXPECT_EQ(editor.wait(kStartSeconds), 2);
        const std::string err = readText(dir / "host.err");
        EXPECT_EQ(err.rfind("auhost editor: no display", 0), 0u) << err;
        EXPECT_NE(err.find("auhost snapshot"), std::string::npos) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(readText(dir / "host.out"), "");
    }
}

// Without a sound card the editor plays into nowhere and says so once, in one line; the audio
// library's own complaints stay off the terminal. An ALSA device that does not exist stands for a
// machine without a sound card, on any machine; SDL's dummy driver is the other road there.
TEST_F(EditorWindow, WithoutASoundCardTheEditorSaysInOneLineThatItPlaysIntoNowhere) {
    startScreen();
    ASSERT_FALSE(display.empty());
    const std::map<std::string, std::string> noCard[] = {{{"SDL_AUDIODRIVER", "alsa"}, {"AUDIODEV", "hw:99"}},
                                                         {{"SDL_AUDIODRIVER", "dummy"}}};
    for (std::map<std::string, std::string> environment : noCard) {
        SCOPED_TRACE(environment.begin()->second);
        environment["DISPLAY"] = display;
        environment["ASAN_OPTIONS"] = sanitizerOptionsForTheWindowSystem();
        host = std::make_unique<Child>(std::vector<std::string>{AUHOST, "editor"}, environment,
                                       dir / "host.out", dir / "host.err");
        ASSERT_TRUE(host->started());
        ASSERT_FALSE(editorWindowWhenShown().empty()) << "no editor window: " << readText(dir / "host.err");
        host->terminate();
        EXPECT_EQ(host->wait(kStartSeconds), 0); // all said
        EXPECT_EQ(
            readText(dir / "host.err"),
            "auhost editor: warning: no sound card to play on: the audio plays in real time into nowhere\n");
        host.reset();
    }
}
