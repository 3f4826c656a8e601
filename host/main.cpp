// auhost: a command-line Audio Unit host. It plays the part of a DAW for one component bundle:
// describes the unit, renders files through it, validates it and renders a demo.

#include "Commands.h"

#include <cstdio>
#include <cstring>
#include <exception>

namespace {

const char* const kHelp = R"(usage: auhost COMMAND [ARGUMENTS]

commands:
  info [BUNDLE]              the component's identity, channels, latency, tail and parameters
  render -i IN -o OUT ...    renders an audio file through the unit
  validate [BUNDLE]          checks the unit the way validation tools do
  demo OUTDIR                renders a built-in demo signal, plain and with the sidechain
  editor [BUNDLE]            shows the unit's editor in a window while audio plays through it
  snapshot -o FILE.png ...   draws the unit's editor offscreen into a PNG file

BUNDLE defaults to )" AUHOST_DEFAULT_BUNDLE R"(
"auhost COMMAND --help" describes each command.
)";

const Command* const kCommands[] = {&kInfoCommand, &kRenderCommand, &kValidateCommand,
                                    &kDemoCommand, &kEditorCommand, &kSnapshotCommand};

int run(const Command& command, Arguments& arguments) {
    if (arguments.helpAsked()) {
        std::fputs(command.help, stdout);
        if (command.moreHelp != nullptr) {
            command.moreHelp();
        }
        return 0;
    }
    try {
        return command.run(arguments);
    } catch (const InputError& error) {
        std::fprintf(stderr, "auhost %s: %s\n", command.name, oneLine(error.what()).c_str());
        return kExitBadInput;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "auhost %s: %s\n", command.name, oneLine(error.what()).c_str());
        return kExitFailure;
    }
}

} // namespace

bool Arguments::takeOption(const std::string& name, std::string& value) {
    if (empty()) {
        return false;
    }
    const std::string& argument = mArguments[mNext];
    if (argument.starts_with(name + "=")) {
        value = argument.substr(name.size() + 1);
        ++mNext;
        return true;
    }
    if (argument != name) {
        return false;
    }
    if (mNext + 1 >= mArguments.size()) {
        throw InputError(name + " needs a value");
    }
    value = mArguments[mNext + 1];
    mNext += 2;
    return true;
}

std::string Arguments::takePlain() {
    const std::string& argument = mArguments[mNext];
    if (argument.size() > 1 && argument.front() == '-') {
        throw InputError("unknown option " + argument);
    }
    ++mNext;
    return argument;
}

bool Arguments::takeSetting(std::vector<Setting>& settings) {
    std::string value;
    if (!takeOption("--set", value)) {
        return false;
    }
    const size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw InputError("--set takes NAME=VALUE, not \"" + value + "\"");
    }
    settings.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    return true;
}

void Arguments::takeBundle() {
    if (!mBundle.empty()) {
        throw misuse(mCommand + " takes one BUNDLE, not also \"" + takePlain() + "\"");
    }
    mBundle = takePlain();
}

LoadedBundle Arguments::openBundle() const {
    return loadBundle(mBundle.empty() ? defaultBundlePath() : mBundle);
}

InputError Arguments::misuse(const std::string& text) const {
    return InputError(text + " (see auhost " + mCommand + " --help)");
}

InputError Arguments::unexpected() {
    return misuse(mCommand + " takes no argument \"" + takePlain() + "\"");
}

bool Arguments::helpAsked() const {
    for (size_t i = mNext; i < mArguments.size(); ++i) {
        if (mArguments[i] == "--help" || mArguments[i] == "-h") {
            return true;
        }
    }
    return false;
}

std::string defaultBundlePath() {
    return AUHOST_DEFAULT_BUNDLE;
}

int main(int argc, char** argv) {
    if (argc < 2 || std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0 ||
        std::strcmp(argv[1], "help") == 0) {
        std::fputs(kHelp, argc < 2 ? stderr : stdout);
        return argc < 2 ? kExitBadInput : 0;
    }
    for (const Command* command : kCommands) {
        if (std::strcmp(argv[1], command->name) == 0) {
            Arguments arguments(command->name, std::vector<std::string>(argv + 2, argv + argc));
            return run(*command, arguments);
        }
    }
    std::fprintf(stderr, "auhost: %s\n",
                 oneLine(std::string("unknown command \"") + argv[1] + "\" (see auhost --help)").c_str());
    return kExitBadInput;
}
