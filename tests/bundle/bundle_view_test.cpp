// The editor as a host shows it: the view factory found through the unit's Cocoa UI property,
// the view it makes, drawn by the main run loop's timers, and the pointer events of the host's
// window changing parameters, scaling the view and being announced to the host's listeners.

#include "../support/EditorPlaces.h"
#include "HostedUnit.h"
#include "HostedView.h"
#include "LoadedBundle.h"

#include <AudioToolbox/AudioUnitUtilities.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr double kWidth = kEditorWidth;
constexpr double kHeight = kEditorHeight;
constexpr double kSettleSeconds = 0.1; // several idle and display ticks
constexpr AudioUnitParameterID kAttack = 0;
constexpr AudioUnitParameterID kSidechain = 6;
constexpr std::uint32_t kOrange = 0xFFFFA400u;         // the background, opaque
constexpr AudioUnitPropertyID kPlugInProperty = 64000; // the framework's private plug-in pointer

// Logical positions on the editor: the centres of the "Sidechain" toggle and the "Attack" knob, a
// point inside the corner handle, 10 screen pixels from the corner, and one right of the last column.
constexpr double kToggleX = knobCentre(kSidechain).x;
constexpr double kToggleY = knobCentre(kSidechain).y;
constexpr double kAttackX = knobCentre(kAttack).x;
constexpr double kAttackY = knobCentre(kAttack).y;
constexpr double kCornerX = kWidth - 10;
constexpr double kCornerY = kHeight - 10;
constexpr int kBackgroundX = kEditorWidth - 9;

struct HeardEvent {
    AudioUnitEventType type;
    AudioUnitParameterID id;
    AudioUnitParameterValue value;
    bool operator==(const HeardEvent&) const = default;
};
void PrintTo(const HeardEvent& e, std::ostream* out) {
    *out << "{type " << e.type << ", id " << e.id << ", value " << e.value << "}";
}

// What a host's automation lane hears from one unit: value changes and gestures of any parameter.
// `then`, when set, runs after each event is recorded, as a host's own reaction to it.
class ParameterListener {
  public:
    explicit ParameterListener(AudioUnit unit) {
        EXPECT_EQ(
            AUEventListenerCreate(heard, this, CFRunLoopGetMain(), kCFRunLoopDefaultMode, 0, 0, &mListener),
            noErr);
        for (const AudioUnitEventType type :
             {kAudioUnitEvent_ParameterValueChange, kAudioUnitEvent_BeginParameterChangeGesture,
              kAudioUnitEvent_EndParameterChangeGesture}) {
            AudioUnitEvent event{};
            event.mEventType = type;
            event.mArgument.mParameter = {unit, kAUParameterListener_AnyParameter, kAudioUnitScope_Global, 0};
            EXPECT_EQ(AUEventListenerAddEventType(mListener, nullptr, &event), noErr);
        }
    }
    ~ParameterListener() { AUListenerDispose(mListener); }
    ParameterListener(const ParameterListener&) = delete;
    ParameterListener& operator=(const ParameterListener&) = delete;

    std::vector<HeardEvent> events;
    std::function<void(AudioUnitEventType)> then;

  private:
    static void heard(void* self, void*, const AudioUnitEvent* event, UInt64, AudioUnitParameterValue value) {
        auto& listener = *static_cast<ParameterListener*>(self);
        listener.events.push_back({event->mEventType, event->mArgument.mParameter.mParameterID, value});
        if (listener.then) {
            listener.then(event->mEventType);
        }
    }
    AUEventListenerRef mListener = nullptr;
};

class BundleView : public testing::Test {
  protected:
    void SetUp() override {
        const BundleUnderTest& loaded = quorvaltimenBundle();
        ASSERT_EQ(loaded.error, "");
        unit = std::make_unique<HostedUnit>(openInstance(loaded.component));
        ASSERT_NE(unit->unit(), nullptr);
        std::string error;
        factory = viewFactoryOf(unit->unit(), &error);
        ASSERT_NE(factory, nullptr) << error;
        view.reset(factory->uiViewForAudioUnit(unit->unit(), {}));
        ASSERT_NE(view, nullptr);
        pumpRunLoop(kSettleSeconds);
    }
    void TearDown() override {
        view.reset(); // before the unit, as a host closes the window first
        unit.reset();
    }

    bool frameIs(double width, double height) const {
        return view->frame().width == width && view->frame().height == height;
    }

    std::unique_ptr<HostedUnit> unit;
    AUCocoaUIBase* factory = nullptr;
    std::unique_ptr<NSView> view;
};

TEST_F(BundleView, TheCocoaUIPropertyLeadsToTheFactoryWhoseViewShowsTheEditor) {
    EXPECT_EQ(text(factory->description()), "Quorvaltimen View");
    EXPECT_EQ(factory->interfaceVersion(), 0u);
    EXPECT_TRUE(frameIs(kWidth, kHeight));
    const NSView::Bitmap bitmap = view->bitmap();
    ASSERT_NE(bitmap.pixels, nullptr);
    EXPECT_EQ(bitmap.width, kEditorWidth);
    EXPECT_EQ(bitmap.height, kEditorHeight);
    EXPECT_GE(bitmap.strideBytes, kEditorWidth * 4);
    EXPECT_EQ(pixelAt(*view, kBackgroundX, 150), kOrange);
    // The same bundle hands the same factory to every asker.
    EXPECT_EQ(viewFactoryOf(unit->unit()), factory);
}

TEST_F(BundleView, ThePlugInPropertyIsPrivateReadOnlyAndGlobal) {
    UInt32 size = 0;
    Boolean writable = true;
    ASSERT_EQ(
        AudioUnitGetPropertyInfo(unit->unit(), kPlugInProperty, kAudioUnitScope_Global, 0, &size, &writable),
        noErr);
    EXPECT_EQ(size, sizeof(void*));
    EXPECT_FALSE(writable);
    void* plug = nullptr;
    EXPECT_EQ(unit->get(kPlugInProperty, plug), noErr);
    EXPECT_NE(plug, nullptr);
    EXPECT_EQ(unit->set(kPlugInProperty, plug), kAudioUnitErr_PropertyNotWritable);
    EXPECT_EQ(unit->get(kPlugInProperty, plug, kAudioUnitScope_Input), kAudioUnitErr_InvalidScope);
    // A unit that answers nothing gets no view.
    EXPECT_EQ(factory->uiViewForAudioUnit(nullptr, {}), nullptr);
}

TEST_F(BundleView, PressingTheSidechainToggleFlipsItAndTheHostHearsTheEditAsOneGesture) {
    ParameterListener listener(unit->unit());
    clickPointer(*view, kToggleX, kToggleY);
    EXPECT_EQ(unit->parameter(kSidechain), 1.0f);
    const std::vector<HeardEvent> on = {{kAudioUnitEvent_BeginParameterChangeGesture, kSidechain, 0.0f},
                                        {kAudioUnitEvent_ParameterValueChange, kSidechain, 1.0f},
                                        {kAudioUnitEvent_EndParameterChangeGesture, kSidechain, 0.0f}};
    EXPECT_EQ(listener.events, on);

    listener.events.clear();
    clickPointer(*view, kToggleX, kToggleY);
    EXPECT_EQ(unit->parameter(kSidechain), 0.0f);
    ASSERT_EQ(listener.events.size(), 3u);
    EXPECT_EQ(listener.events[1], (HeardEvent{kAudioUnitEvent_ParameterValueChange, kSidechain, 0.0f}));
}

TEST_F(BundleView, TheToggleShowsItsValueAndThePointerOverIt) {
    const int box[] = {451, 172, 538, 260}; // the toggle's box in screen pixels at scale 1
    const ViewPixels off = copyPixels(*view);
    view->mouseMoved(pointerAt(kToggleX, kToggleY));
    pumpRunLoop(kSettleSeconds);
    const ViewPixels hovered = copyPixels(*view);
    EXPECT_GT(differingPixels(off, hovered, box[0], box[1], box[2], box[3]), 0) << "the text colour changes";
    EXPECT_EQ(unit->parameter(kSidechain), 0.0f);

    view->mouseMoved(pointerAt(10, 300)); // onto the background
    pumpRunLoop(kSettleSeconds);
    EXPECT_EQ(differingPixels(off, copyPixels(*view), 0, 0, kEditorWidth, kEditorHeight), 0)
        << "back as it was";

    // The host sets the parameter: the editor shows "On" at its next idle tick.
    ASSERT_EQ(unit->setParameter(kSidechain, 1.0f), noErr);
    pumpRunLoop(kSettleSeconds);
    EXPECT_GT(differingPixels(off, copyPixels(*view), box[0], box[1], box[2], box[3]), 0);
}

TEST_F(BundleView, AStateRestoredOnAnotherThreadShowsInTheEditorAtTheNextIdleTick) {
    const int box[] = {451, 172, 538, 260};
    const ViewPixels off = copyPixels(*view);
    ASSERT_EQ(unit->setParameter(kSidechain, 1.0f), noErr);
    CFPropertyListRef on = unit->copyState();
    ASSERT_EQ(unit->setParameter(kSidechain, 0.0f), noErr);
    pumpRunLoop(kSettleSeconds);
    ASSERT_EQ(differingPixels(off, copyPixels(*view), box[0], box[1], box[2], box[3]), 0);

    OSStatus restored = -1;
    std::thread([&] { restored = unit->restoreState(on); }).join();
    CFRelease(on);
    ASSERT_EQ(restored, noErr);
    pumpRunLoop(kSettleSeconds);
    EXPECT_GT(differingPixels(off, copyPixels(*view), box[0], box[1], box[2], box[3]), 0);
}

TEST_F(BundleView, DraggingAKnobUpChangesItsParameterWithinOneGesture) {
    ParameterListener listener(unit->unit());
    const float before = unit->parameter(kAttack);
    dragPointer(*view, kAttackX, kAttackY, kAttackX, kAttackY - 60);
    const float after = unit->parameter(kAttack);
    EXPECT_GT(after, before);
    ASSERT_GE(listener.events.size(), 3u);
    EXPECT_EQ(listener.events.front(),
              (HeardEvent{kAudioUnitEvent_BeginParameterChangeGesture, kAttack, 0.0f}));
    EXPECT_EQ(listener.events.back(), (HeardEvent{kAudioUnitEvent_EndParameterChangeGesture, kAttack, 0.0f}));
    EXPECT_EQ(listener.events[listener.events.size() - 2],
              (HeardEvent{kAudioUnitEvent_ParameterValueChange, kAttack, after}));
}

// A host that disposes of the unit from inside its hearing of an edit would free the editor under
// its own call: the dispose is refused with -10863, the edit goes on, and the host's later dispose
// frees the unit.
TEST_F(BundleView, ADisposeFromInsideTheHostsHearingOfAnEditIsRefused) {
    for (const AudioUnitEventType at :
         {kAudioUnitEvent_BeginParameterChangeGesture, kAudioUnitEvent_ParameterValueChange,
          kAudioUnitEvent_EndParameterChangeGesture}) {
        SCOPED_TRACE(at);
        ParameterListener listener(unit->unit());
        std::vector<OSStatus> disposes;
        listener.then = [&](AudioUnitEventType type) {
            if (type == at && disposes.empty()) {
                disposes.push_back(AudioComponentInstanceDispose(unit->unit()));
            }
        };
        const float before = unit->parameter(kAttack);
        dragPointer(*view, kAttackX, kAttackY, kAttackX, kAttackY - 20);
        EXPECT_EQ(disposes, std::vector<OSStatus>{kAudioUnitErr_CannotDoInCurrentContext});
        EXPECT_GT(unit->parameter(kAttack), before);
        ASSERT_FALSE(listener.events.empty());
        EXPECT_EQ(listener.events.back().type, kAudioUnitEvent_EndParameterChangeGesture);
    }
}

TEST_F(BundleView, ADoubleClickOnTheCornerChangesNothing) {
    ParameterListener listener(unit->unit());
    const std::vector<float> parameters = unit->parameters();
    view->mouseDown(pointerAt(kCornerX, kCornerY));
    view->mouseUp(pointerAt(kCornerX, kCornerY));
    view->mouseDown(pointerAt(kCornerX, kCornerY, 2));
    view->mouseUp(pointerAt(kCornerX, kCornerY));
    pumpRunLoop(kSettleSeconds);
    EXPECT_TRUE(frameIs(kWidth, kHeight));
    EXPECT_EQ(view->bitmap().width, kEditorWidth);
    EXPECT_EQ(unit->parameters(), parameters);
    EXPECT_TRUE(listener.events.empty());
}

TEST_F(BundleView, TheCornerShowsTheResizeCursorAndGivesThePreviousOneBack) {
    NSCursor::set(NSCursor::Shape::Arrow);
    view->mouseMoved(pointerAt(kCornerX, kCornerY));
    EXPECT_EQ(NSCursor::current(), NSCursor::Shape::ResizeNorthWestSouthEast);
    view->mouseMoved(pointerAt(kCornerX - 100, kCornerY));
    EXPECT_EQ(NSCursor::current(), NSCursor::Shape::Arrow);
}

// A corner drag to `factor` times the press position scales the editor by it, within 0.5 to 2.
TEST_F(BundleView, ACornerDragScalesTheViewAndTellsTheHostsWindow) {
    struct Case {
        double scale;  // asked for
        double result; // within the limits
    };
    const Case cases[] = {{1.5, 1.5}, {3.0, 2.0}, {0.2, 0.5}, {1.0, 1.0}};
    double scale = 1.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // The size in whole screen pixels.
        const double width = static_cast<int>(c.result * kWidth);
        const double height = static_cast<int>(c.result * kHeight);
        std::vector<NSSize> told;
        view->setFrameSizeObserver([&](NSSize size) { told.push_back(size); });
        const double startX = view->frame().width - 10;
        const double startY = view->frame().height - 10;
        const double factor = c.scale / scale; // relative to the scale the drag starts at
        dragPointer(*view, startX, startY, startX * factor, startY * factor);
        scale = c.result;
        EXPECT_TRUE(frameIs(width, height)) << view->frame().width << " x " << view->frame().height;
        ASSERT_FALSE(told.empty());
        EXPECT_EQ(told.back().width, width);
        EXPECT_EQ(told.back().height, height);
        pumpRunLoop(kSettleSeconds);
        const NSView::Bitmap bitmap = view->bitmap();
        EXPECT_EQ(bitmap.width, static_cast<int>(width));
        EXPECT_EQ(bitmap.height, static_cast<int>(height));
        EXPECT_EQ(pixelAt(*view, static_cast<int>(scale * kBackgroundX), static_cast<int>(height / 2)),
                  kOrange);
    }
}

TEST_F(BundleView, AViewOpenedAgainAfterTheHostDeletedItHasTheSavedScale) {
    dragPointer(*view, kCornerX, kCornerY, kCornerX * 1.5, kCornerY * 1.5);
    const double width = static_cast<int>(1.5 * kWidth); // in whole screen pixels
    const double height = static_cast<int>(1.5 * kHeight);
    ASSERT_TRUE(frameIs(width, height));
    view.reset();
    pumpRunLoop(kSettleSeconds); // no timer of the closed editor is left to fire

    view.reset(factory->uiViewForAudioUnit(unit->unit(), {}));
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(frameIs(width, height));
    pumpRunLoop(kSettleSeconds);
    EXPECT_EQ(view->bitmap().width, width);
    EXPECT_EQ(view->bitmap().height, height);
    // The controls are where they were, at the new scale.
    clickPointer(*view, kToggleX * 1.5, kToggleY * 1.5);
    EXPECT_EQ(unit->parameter(kSidechain), 1.0f);
}

TEST_F(BundleView, ASecondViewTakesTheEditorAndTheFirstGoesBlank) {
    std::unique_ptr<NSView> second(factory->uiViewForAudioUnit(unit->unit(), {}));
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(view->bitmap().pixels, nullptr);
    clickPointer(*view, kToggleX, kToggleY); // ignored
    EXPECT_EQ(unit->parameter(kSidechain), 0.0f);

    view.reset(); // deleting the blank one leaves the editor open
    pumpRunLoop(kSettleSeconds);
    ASSERT_NE(second->bitmap().pixels, nullptr);
    clickPointer(*second, kToggleX, kToggleY);
    EXPECT_EQ(unit->parameter(kSidechain), 1.0f);
}

TEST_F(BundleView, DisposingTheUnitWhileItsViewIsOpenLeavesABlankView) {
    unit.reset();
    EXPECT_EQ(view->bitmap().pixels, nullptr);
    clickPointer(*view, kToggleX, kToggleY);
    dragPointer(*view, kCornerX, kCornerY, 2 * kCornerX, 2 * kCornerY);
    view->mouseMoved(pointerAt(kToggleX, kToggleY));
    view->scrollWheel(pointerAt(kAttackX, kAttackY));
    view->mouseExited(pointerAt(-1, -1));
    EXPECT_TRUE(frameIs(kWidth, kHeight));
    pumpRunLoop(kSettleSeconds); // the editor's timer is gone with it
    view.reset();
}

} // namespace
