// auhost: a command-line Audio Unit host. It plays the part of a DAW for one component bundle:
// describes the unit, renders files through it, validates it and renders a demo.

#include "Commands.h"

#include <cstdio>
#include <exception>

namespace {

// The usage text; AUHOST_DEFAULT_BUNDLE is joined in by string-literal concatenation, so that
// macro must expand to a string literal.
const char* const kHelp = R"(usage: auhost COMMAND [ARGUMENTS]

commands:
  info [BUNDLE]              the component's identity, channels, latency, tail and parameters
  render -i IN -o OUT ...    renders an audio file through the unit
  validate [BUNDLE]          checks the unit the way validation tools do
  demo OUTDIR                renders a built-in demo signal, plain and with the sidechain
  editor [BUNDLE]            shows the unit's editor in a window while audio plays through it
  snapshot -o FILE.png ...   draws the unit's editor offscreen into a PNG file

BUNDLE defaults to )" AUHOST_DEFAULT_BUNDLE R"(
"auhost COMMAND --help" or "auhost help COMMAND" describes each command; "auhost --version"
gives auhost's version.
)";

// Every command findCommand can reach; a command left out here is unknown to both "auhost NAME"
// and "auhost help NAME".
const Command* const kCommands[] = {&kInfoCommand, &kRenderCommand, &kValidateCommand,
                                    &kDemoCommand, &kEditorCommand, &kSnapshotCommand};

// Exact, case-sensitive match on the name; null when none matches, which callers turn into an
// unknown-command error.
const Command* findCommand(const std::string& name) {
    for (const Command* command : kCommands) {
        if (name == command->name) {
            return command;
        }
    }
    return nullptr;
}

int printHelp(const Command& command) {
    std::fputs(command.help, stdout);
    if (command.moreHelp != nullptr) {
        command.moreHelp();
    }
    return 0;
}

// "auhost: TEXT (see auhost --help)" on stderr, as one line; the exit code of bad input.
int usageError(const std::string& text) {
    std::fprintf(stderr, "auhost: %s\n", oneLine(text + " (see auhost --help)").c_str());
    return kExitBadInput;
}

int unknownCommand(const std::string& name) {
    return usageError("unknown command " + quoted(name));
}

// Help is looked for before the command runs, so "auhost render -o x --help" prints help instead
// of failing on its arguments. InputError is caught first, so bad input exits with kExitBadInput
// and any other exception with kExitFailure, each as one line that starts with the command's name.
int run(const Command& command, Arguments& arguments) {
    if (arguments.helpAsked()) {
        return printHelp(command);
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

// Like takeValue, but each option may appear once: a second "-o" throws through misuse, after its
// value has already been consumed.
bool Arguments::takeOption(const std::string& name, std::string& value) {
    if (!takeValue(name, value)) {
        return false;
    }
    if (!mTakenOptions.insert(name).second) {
        throw misuse(name + " is given twice");
    }
    return true;
}

// Accepts NAME=VALUE as one word or NAME and then a value word: "--set=a=1" gives "a=1" and
// advances one word, while "--set a=1" advances two. "--setx" does not match, and NAME as the last
// word throws.
bool Arguments::takeValue(const std::string& name, std::string& value) {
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

// A word must remain, since mArguments[mNext] is read unchecked. A word longer than one character
// that starts with '-' is an unknown option; a lone "-" passes as plain.
std::string Arguments::takePlain() {
    const std::string& argument = mArguments[mNext];
    if (argument.size() > 1 && argument.front() == '-') {
        throw InputError("unknown option " + argument);
    }
    ++mNext;
    return argument;
}

// Splits at the first '=': "gain=-3=x" gives name "gain" and value "-3=x". An empty value
// ("gain=") is kept; an empty name ("=3") or no '=' throws.
bool Arguments::takeSetting(std::vector<Setting>& settings) {
    std::string value;
    if (!takeValue("--set", value)) {
        return false;
    }
    const size_t equals = value.find('=');
    if (equals == std::string::npos || equals == 0) {
        throw InputError("--set takes NAME=VALUE, not \"" + value + "\"");
    }
    settings.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    return true;
}

// A second bundle is taken only to name it in the error; if it looks like an option, the
// unknown-option error from takePlain is thrown instead.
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

// The offending word is consumed so that its text can appear in the message.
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
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        std::fputs(kHelp, stderr);
        return kExitBadInput;
    }
    const std::string& first = words[0];
    const bool version = first == "--version";
    // "help" alone gives the general help. With a further word it falls to the per-command branch
    // below, so words[1] exists there.
    if (version || first == "--help" || first == "-h" || (first == "help" && words.size() == 1)) {
        if (words.size() > 1) {
            return usageError(first + " takes no argument " + quoted(words[1]));
        }
        if (version) {
            std::printf("auhost %s\n", AUHOST_VERSION);
        } else {
            std::fputs(kHelp, stdout);
        }
        return 0;
    }
    if (first == "help") {
        // The command is looked up before any extra word is checked, so "help bogus x" reports the
        // unknown command.
        const Command* command = findCommand(words[1]);
        if (command == nullptr) {
            return unknownCommand(words[1]);
        }
        if (words.size() > 2) {
            return usageError("help takes one COMMAND, not also " + quoted(words[2]));
        }
        return printHelp(*command);
    }
    const Command* command = findCommand(first);
    if (command == nullptr) {
        return unknownCommand(first);
    }
    // The command sees only the words after its own name.
    Arguments arguments(command->name, std::vector<std::string>(words.begin() + 1, words.end()));
    return run(*command, arguments);
}
