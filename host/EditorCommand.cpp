// auhost editor: the unit's editor in a window, as a DAW shows it, while audio plays through the
// unit, so its meters and curve move. Parameter changes made in the editor are printed.

#include "AudioFile.h"
#include "Commands.h"
#include "DemoSignal.h"
#include "EditorView.h"

#include <AudioToolbox/AudioUnitUtilities.h>

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <optional>
#include <utility>

namespace {

// Printed as the command's help. The options it lists are the ones run parses.
constexpr char kHelp[] = R"(usage: auhost editor [BUNDLE] [-i IN] [--sidechain SC]

Opens the unit's editor through its Cocoa view, as a host does, and shows it in a window while
IN plays through the unit, looped, on the audio device (with none, it renders in real time into
nowhere, and one line says so). Each change of a parameter made in the editor is printed as one
line, "Sidechain = On". Closing the window, Ctrl-C or SIGTERM quits. The window opens on the X11
display DISPLAY names or the Wayland one WAYLAND_DISPLAY names; without either, auhost snapshot
draws the editor instead.

options:
  -i IN                  the audio to play: a mono or stereo file (default: the built-in demo,
                         with its beat pulse on the sidechain)
  --sidechain SC         feeds SC, looped, to the sidechain bus (at IN's sample rate)

Exit status: 0 done, 1 the unit or the window failed, 2 bad input or no display.
)";

// The number of frames per render call to the unit and per device request; Playback sizes its
// buffers to this value.
constexpr UInt32 kBlockFrames = 512;
constexpr double kRunLoopSlice = 0.004; // seconds of the main run loop between event checks

// The audio the device plays: the input and the sidechain looped through the unit.
class Playback {
  public:
    // mSession is built from mInput and mSidechain, which are declared before it and so are
    // already moved in. The two loops, declared after it, hold pointers to these members, which
    // ties them to this object's place in memory.
    Playback(const Unit& unit, StereoAudio input, std::optional<StereoAudio> sidechain)
        : mInput(std::move(input)), mSidechain(std::move(sidechain)),
          mSession(unit, mInput.sampleRate, kBlockFrames, mSidechain.has_value()) {
        mSession.left.resize(kBlockFrames); // so rendering never allocates
        mSession.right.resize(kBlockFrames);
    }

    int sampleRate() const { return mInput.sampleRate; }

    // The device's render thread: fills interleaved stereo frames.
    static void fill(void* self, Uint8* stream, int bytes) {
        // SDL hands over a byte count of interleaved 32-bit float stereo. For example, 4096 bytes
        // are 4096 / 8 = 512 frames.
        static_cast<Playback*>(self)->render(reinterpret_cast<float*>(stream),
                                             static_cast<size_t>(bytes) / (2 * sizeof(float)));
    }

  private:
    void render(float* interleaved, size_t frames) {
        // The device may ask for more than kBlockFrames at once. The request is therefore split
        // into blocks of at most 512 frames, and each block feeds the loops' next frames to the
        // unit.
        while (frames > 0) {
            const auto block = static_cast<UInt32>(std::min<size_t>(frames, kBlockFrames));
            mInputLoop.copyInto(mSession.main, block);
            if (mSidechain) {
                mSidechainLoop.copyInto(mSession.sidechain, block);
            }
            // A failed render yields silence for that block rather than whatever the session's
            // buffers held before.
            const bool rendered = mSession.render(block) == noErr;
            for (UInt32 k = 0; k < block; ++k) {
                interleaved[2 * k] = rendered ? mSession.left[k] : 0.0f;
                interleaved[2 * k + 1] = rendered ? mSession.right[k] : 0.0f;
            }
            interleaved += 2 * block;
            frames -= block;
        }
    }

    StereoAudio mInput;
    std::optional<StereoAudio> mSidechain;
    RenderSession mSession;
    AudioLoop mInputLoop{&mInput};
    // This pointer is null when there is no sidechain, and render then never uses this loop.
    AudioLoop mSidechainLoop{mSidechain ? &*mSidechain : nullptr};
};

// Prints each parameter value change the unit announces, with the unit's text for the value.
class ChangePrinter {
  public:
    ChangePrinter(const Unit& unit, const std::vector<Parameter>& parameters)
        : mUnit(unit), mParameters(parameters) {
        // The listener is tied to the main run loop. Its callbacks therefore arrive on the main
        // thread, and only while run's loop is inside CFRunLoopRunInMode.
        if (AUEventListenerCreate(heard, this, CFRunLoopGetMain(), kCFRunLoopDefaultMode, 0, 0, &mListener) !=
            noErr) {
            throw std::runtime_error("cannot listen to the unit's parameters");
        }
        AudioUnitEvent event{};
        event.mEventType = kAudioUnitEvent_ParameterValueChange;
        // The event covers any parameter of this unit in global scope.
        event.mArgument.mParameter = {unit.get(), kAUParameterListener_AnyParameter, kAudioUnitScope_Global,
                                      0};
        AUEventListenerAddEventType(mListener, nullptr, &event);
    }
    ~ChangePrinter() { AUListenerDispose(mListener); }
    ChangePrinter(const ChangePrinter&) = delete;
    ChangePrinter& operator=(const ChangePrinter&) = delete;

  private:
    static void heard(void* self, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value) {
        static_cast<ChangePrinter*>(self)->print(event->mArgument.mParameter.mParameterID, value);
    }
    void print(AudioUnitParameterID id, AudioUnitParameterValue value) const {
        // The unit announces numeric ids, so parameters are looked up by the id's decimal text.
        // Ids not in the list are skipped without output.
        const Parameter* parameter = findParameter(mParameters, std::to_string(id));
        if (parameter == nullptr) {
            return;
        }
        std::printf("%s = %s\n", parameter->name.c_str(), valueWithUnit(mUnit, *parameter, value).c_str());
        // Flushed at once so that each change shows up immediately, even when stdout is a pipe and
        // fully buffered.
        std::fflush(stdout);
    }

    // Both members are held by reference. In run, the unit and the parameter list are declared
    // before the printer, so they outlive it.
    const Unit& mUnit;
    const std::vector<Parameter>& mParameters;
    AUEventListenerRef mListener = nullptr;
};

// SDL's window, renderer and the streaming texture the view's pixels go to.
class Window {
  public:
    Window(const std::string& title, NSSize size) {
        mWindow =
            SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                             static_cast<int>(size.width), static_cast<int>(size.height), SDL_WINDOW_SHOWN);
        // A software renderer is used. A failure of either the window or the renderer ends up in
        // the same throw.
        mRenderer = mWindow != nullptr ? SDL_CreateRenderer(mWindow, -1, SDL_RENDERER_SOFTWARE) : nullptr;
        if (mRenderer == nullptr) {
            throw std::runtime_error(std::string("cannot open a window: ") + SDL_GetError());
        }
        // A cursor that fails to load stays null, and showCursor skips it.
        for (size_t i = 0; i < mCursors.size(); ++i) {
            mCursors[i] = SDL_CreateSystemCursor(kCursorShapes[i]);
        }
    }
    ~Window() {
        for (SDL_Cursor* cursor : mCursors) {
            SDL_FreeCursor(cursor);
        }
        if (mTexture != nullptr) {
            SDL_DestroyTexture(mTexture);
        }
        SDL_DestroyRenderer(mRenderer);
        SDL_DestroyWindow(mWindow);
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // The view asked for a new size.
    void resize(NSSize size) {
        SDL_SetWindowSize(mWindow, static_cast<int>(size.width), static_cast<int>(size.height));
    }

    void show(const NSView::Bitmap& bitmap) {
        if (bitmap.pixels == nullptr) {
            return;
        }
        // The streaming texture is remade only when the bitmap's size changes. Otherwise the
        // pixels are uploaded into the existing texture.
        if (bitmap.width != mTextureWidth || bitmap.height != mTextureHeight) {
            if (mTexture != nullptr) {
                SDL_DestroyTexture(mTexture);
            }
            mTexture = SDL_CreateTexture(mRenderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                         bitmap.width, bitmap.height);
            mTextureWidth = bitmap.width;
            mTextureHeight = bitmap.height;
        }
        // The upload uses the bitmap's own row stride, and the texture is then stretched over the
        // whole window.
        SDL_UpdateTexture(mTexture, nullptr, bitmap.pixels, bitmap.strideBytes);
        SDL_RenderClear(mRenderer);
        SDL_RenderCopy(mRenderer, mTexture, nullptr, nullptr);
        SDL_RenderPresent(mRenderer);
    }

    void showCursor(NSCursor::Shape shape) {
        const auto index = static_cast<size_t>(shape);
        // Out-of-range shapes and unloaded cursors are ignored. The cursor is set only when it
        // differs from the current one, since this runs on every pass of the loop.
        if (index < mCursors.size() && mCursors[index] != nullptr && mCursors[index] != SDL_GetCursor()) {
            SDL_SetCursor(mCursors[index]);
        }
    }

  private:
    // In the order of NSCursor::Shape.
    static constexpr SDL_SystemCursor kCursorShapes[] = {SDL_SYSTEM_CURSOR_ARROW, SDL_SYSTEM_CURSOR_HAND,
                                                         SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_SIZENS,
                                                         SDL_SYSTEM_CURSOR_SIZEWE};
    SDL_Window* mWindow = nullptr;
    SDL_Renderer* mRenderer = nullptr;
    SDL_Texture* mTexture = nullptr;
    int mTextureWidth = 0;
    int mTextureHeight = 0;
    std::array<SDL_Cursor*, std::size(kCursorShapes)> mCursors{};
};

// alsa-lib, which SDL loads to reach a sound card, prints its own errors on stderr ("ALSA lib
// ..."), eight lines when there is no card. Its error handler is set to one that says nothing,
// through the library as SDL loads it, so building needs none of its headers. It stays loaded, as
// SDL keeps it.
void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

void silenceAlsa() {
    using SetHandler = int (*)(void (*)(const char*, int, const char*, int, const char*, ...));
    // If the library or its symbol is missing, nothing happens and ALSA's messages stay as they
    // are.
    if (void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL)) {
        if (const auto setHandler = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
            setHandler(quietAlsaError);
        }
    }
}

// The audio device, or SDL's dummy driver (real time, into nowhere) when there is none, which
// one line says.
class AudioDevice {
  public:
    explicit AudioDevice(Playback& playback) {
        SDL_AudioSpec wanted{};
        wanted.freq = playback.sampleRate();
        // Native-endian float stereo at the input's rate, in blocks of kBlockFrames, which matches
        // what Playback::fill writes.
        wanted.format = AUDIO_F32SYS;
        wanted.channels = 2;
        wanted.samples = kBlockFrames;
        wanted.callback = Playback::fill;
        wanted.userdata = &playback;
        // This runs before SDL opens ALSA, so the handler is already in place for ALSA's first
        // messages.
        silenceAlsa();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
            // With no allowed changes, SDL converts to the device's actual format itself, so fill
            // always works to this spec.
            mDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
        }
        // If the audio subsystem or the default device fails, the dummy driver consumes audio in
        // real time with no output, and playback still runs through the unit.
        if (mDevice == 0 && SDL_AudioInit("dummy") == 0) {
            mDevice = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
        }
        if (mDevice == 0) {
            throw std::runtime_error(std::string("cannot play audio: ") + SDL_GetError());
        }
        if (const char* driver = SDL_GetCurrentAudioDriver();
            driver != nullptr && std::strcmp(driver, "dummy") == 0) {
            printWarning("editor", "no sound card to play on: the audio plays in real time into nowhere");
        }
        // SDL opens devices paused, and this call starts the callbacks on SDL's audio thread.
        SDL_PauseAudioDevice(mDevice, 0);
    }
    ~AudioDevice() { SDL_CloseAudioDevice(mDevice); } // waits for the render thread
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

  private:
    SDL_AudioDeviceID mDevice = 0;
};

std::string environmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string noDisplay(const std::string& why) {
    return "no display to show the editor on (" + why + "); auhost snapshot draws it offscreen into a PNG";
}

// Video only on a window system the environment names (or the driver SDL_VIDEODRIVER asks for):
// left to itself, SDL falls back to drawing into nowhere. InputError when there is none to reach.
struct SdlLibrary {
    SdlLibrary() {
        const std::string asked = environmentValue("SDL_VIDEODRIVER");
        std::string named = "SDL_VIDEODRIVER=" + asked;
        if (asked.empty()) {
            const std::string x11 = environmentValue("DISPLAY");
            const std::string wayland = environmentValue("WAYLAND_DISPLAY");
            if (x11.empty() && wayland.empty()) {
                throw InputError(noDisplay("neither DISPLAY nor WAYLAND_DISPLAY is set"));
            }
            // With both variables set, the hint is "x11,wayland" and error messages name DISPLAY.
            const char* drivers = x11.empty() ? "wayland" : wayland.empty() ? "x11" : "x11,wayland";
            // Override priority wins over hints set elsewhere at normal priority.
            SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, drivers, SDL_HINT_OVERRIDE);
            named = x11.empty() ? "WAYLAND_DISPLAY=" + wayland : "DISPLAY=" + x11;
        }
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            throw InputError(noDisplay("cannot reach " + named + ": " + SDL_GetError()));
        }
        const std::string driver = SDL_GetCurrentVideoDriver();
        if (driver == "offscreen" || driver == "dummy") {
            // A destructor does not run for a constructor that throws, so SDL is shut down here by
            // hand.
            SDL_Quit();
            throw InputError(noDisplay("SDL's " + driver + " video driver shows no window"));
        }
    }
    ~SdlLibrary() { SDL_Quit(); }
    SdlLibrary(const SdlLibrary&) = delete;
    SdlLibrary& operator=(const SdlLibrary&) = delete;
};

unsigned modifierFlags() {
    const SDL_Keymod keys = SDL_GetModState();
    unsigned flags = 0;
    // KMOD_SHIFT and the other masks cover both the left and the right key, so either key sets the
    // flag.
    flags |= (keys & KMOD_SHIFT) != 0 ? NSEventModifierFlagShift : 0u;
    flags |= (keys & KMOD_CTRL) != 0 ? NSEventModifierFlagControl : 0u;
    flags |= (keys & KMOD_ALT) != 0 ? NSEventModifierFlagOption : 0u;
    flags |= (keys & KMOD_GUI) != 0 ? NSEventModifierFlagCommand : 0u;
    return flags;
}

NSEvent pointerEvent(int x, int y) {
    NSEvent event;
    event.locationInView = {static_cast<double>(x), static_cast<double>(y)};
    event.modifierFlags = modifierFlags();
    return event;
}

// Hands one SDL event to the view; false when it asks to quit.
bool forward(const SDL_Event& e, NSView& view) {
    switch (e.type) {
    case SDL_QUIT:
        return false;
    case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) {
            return false;
        }
        if (e.window.event == SDL_WINDOWEVENT_LEAVE) {
            // A location of (-1, -1) lies outside any view.
            view.mouseExited(pointerEvent(-1, -1));
        } else if (e.window.event == SDL_WINDOWEVENT_EXPOSED) {
            view.setNeedsDisplay(true);
        }
        return true;
    case SDL_MOUSEMOTION: {
        const NSEvent event = pointerEvent(e.motion.x, e.motion.y);
        // Motion with the left or right button held is a drag. Any other motion counts as plain
        // movement.
        if ((e.motion.state & (SDL_BUTTON_LMASK | SDL_BUTTON_RMASK)) != 0) {
            view.mouseDragged(event);
        } else {
            view.mouseMoved(event);
        }
        return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        // Only left and right clicks reach the view. Other buttons are dropped without ending the
        // loop.
        if (e.button.button != SDL_BUTTON_LEFT && e.button.button != SDL_BUTTON_RIGHT) {
            return true;
        }
        NSEvent event = pointerEvent(e.button.x, e.button.y);
        // SDL keeps counting rapid clicks. A count of 2 stays 2, while a single click or a third
        // click is passed as 1.
        event.clickCount = e.button.clicks == 2 ? 2 : 1;
        event.rightButton = e.button.button == SDL_BUTTON_RIGHT;
        if (e.type == SDL_MOUSEBUTTONDOWN) {
            view.mouseDown(event);
        } else {
            view.mouseUp(event);
        }
        return true;
    }
    case SDL_MOUSEWHEEL: {
        int x = 0;
        int y = 0;
        // Wheel events carry no pointer position, so the current mouse position is read instead.
        SDL_GetMouseState(&x, &y);
        NSEvent event = pointerEvent(x, y);
        event.scrollingDeltaY = e.wheel.preciseY;
        view.scrollWheel(event);
        return true;
    }
    default:
        return true;
    }
}

int run(Arguments& arguments) {
    std::string inputPath;
    std::string sidechainPath;
    while (!arguments.empty()) {
        // -i and --sidechain take their values, and any other argument is handed to takeBundle.
        if (!arguments.takeOption("-i", inputPath) && !arguments.takeOption("--sidechain", sidechainPath)) {
            arguments.takeBundle();
        }
    }
    const LoadedBundle bundle = arguments.openBundle();
    StereoAudio input = inputPath.empty() ? demoMix() : readWholeAudio(inputPath, "input");
    std::optional<StereoAudio> sidechain;
    if (!sidechainPath.empty()) {
        sidechain = readWholeAudio(sidechainPath, "sidechain");
    } else if (inputPath.empty()) {
        sidechain = demoPulse();
    }
    if (sidechain) {
        checkSidechainRate(sidechainPath, sidechain->sampleRate, input.sampleRate);
    }

    // The declaration order sets the teardown. The device, declared last, closes first and stops
    // the render thread before the playback, editor, unit and SDL it depends on go away.
    const SdlLibrary sdl;
    const Unit unit(bundle.component);
    const std::vector<Parameter> parameters = readParameters(unit);
    const ChangePrinter printer(unit, parameters);
    Playback playback(unit, std::move(input), std::move(sidechain));
    EditorView editor(unit);
    NSView& view = editor.view();
    Window window(bundle.entry.name, view.frame());
    // The observer holds the window by reference. It is cleared before run returns, because the
    // window is destroyed before the editor.
    view.setFrameSizeObserver([&window](NSSize size) { window.resize(size); });
    // The device is opened last, once everything the render thread touches exists; the callbacks
    // start as soon as it is built.
    const AudioDevice device(playback);

    for (bool running = true; running;) {
        SDL_Event event;
        // All pending SDL events are handled before each run loop slice, and a quit stops the
        // handling of the rest.
        while (running && SDL_PollEvent(&event) != 0) {
            running = forward(event, view);
        }
        // Runs the main run loop for up to 4 ms, which delivers ChangePrinter's callbacks and
        // anything else queued there. This slice also paces the loop.
        CFRunLoopRunInMode(kCFRunLoopDefaultMode, kRunLoopSlice, false);
        window.showCursor(NSCursor::current());
        // The view is redrawn only when it has asked to be, and setNeedsDisplay(false) marks its
        // bitmap as shown.
        if (view.needsDisplay()) {
            window.show(view.bitmap());
            view.setNeedsDisplay(false);
        }
    }
    view.setFrameSizeObserver({});
    return 0;
}

} // namespace

const Command kEditorCommand{"editor", kHelp, run};
