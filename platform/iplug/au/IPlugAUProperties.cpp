// The properties: what each is and whether it can be set, the answers to a get, a set and its
// listeners, and the parameter information and clumps.

#include "CFText.h"
#include "IPlugAU.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <new>
#include <vector>

namespace iplug {

namespace {

// 32-bit float, one buffer per channel: the format the unit takes and gives.
AudioStreamBasicDescription canonicalFormat(double sampleRate, UInt32 channels) {
    // The arguments are rate, channels, 32 valid bits in 32-bit samples, float, little-endian and
    // non-interleaved, so each channel's buffer holds 4 bytes a frame.
    AudioStreamBasicDescription format;
    FillOutASBDForLPCM(format, sampleRate, channels, 32, 32, true, false, true);
    return format;
}

// A rate a stream can run at: finite, positive and at most 10 MHz (far above any audio interface,
// and low enough that every count of frames derived from it fits its integer).
bool isUsableSampleRate(Float64 rate) {
    // NaN and infinities fail isfinite, and 0 or a negative rate fails the next test; 48000 passes
    // and 2e7 does not.
    return std::isfinite(rate) && rate > 0.0 && rate <= 1e7;
}

// The stream formats a host may set: linear PCM, 32-bit float, non-interleaved, little-endian, one
// frame a packet and a usable rate. The caller checks the channel count; the byte counts are not
// checked.
bool isCanonicalFloat(const AudioStreamBasicDescription& f) {
    return f.mFormatID == kAudioFormatLinearPCM && (f.mFormatFlags & kAudioFormatFlagIsFloat) != 0 &&
           (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) != 0 &&
           (f.mFormatFlags & kAudioFormatFlagIsBigEndian) == 0 && f.mBitsPerChannel == 32 &&
           f.mFramesPerPacket == 1 && isUsableSampleRate(f.mSampleRate);
}

template <typename T> OSStatus copyOut(const T& value, void* outData, UInt32* ioDataSize) {
    // A buffer smaller than T is refused, and a larger one is taken, with the size set to what was
    // written. Example: 16 bytes offered for a Float64 come back as 8.
    if (*ioDataSize < sizeof(T)) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    std::memcpy(outData, &value, sizeof(T));
    *ioDataSize = sizeof(T);
    return noErr;
}

template <typename T> bool readIn(const void* inData, UInt32 inDataSize, T& value) {
    // The size must be exactly sizeof(T), so a larger or smaller struct is refused rather than
    // read in part.
    if (inData == nullptr || inDataSize != sizeof(T)) {
        return false;
    }
    std::memcpy(&value, inData, sizeof(T));
    return true;
}

// Where a property may be asked for.
enum class Scopes {
    Global,
    InputBus, // the input scope, element 0 (main) or 1 (sidechain)
    Bus,      // an input bus or the output, element 0
    GlobalInputOrOutput,
    Any, // the request itself names what it is about
};

// What a property is: where it may be asked for, its size (where it depends on nothing else) and
// whether a host may set it.
struct PropertyShape {
    AudioUnitPropertyID id;
    Scopes scopes;
    // 0 where the size depends on the request; DoGetPropertyInfo works it out.
    UInt32 size;
    // A property with false here is refused by DoSetProperty with
    // kAudioUnitErr_PropertyNotWritable.
    bool writable;
};

// Info, get and set each start at shapeOf, so a property missing from this table is refused by all
// of them as kAudioUnitErr_InvalidProperty.
constexpr PropertyShape kPropertyShapes[] = {
    {kAudioUnitProperty_ClassInfo, Scopes::Global, sizeof(CFPropertyListRef), true},
    {kAudioUnitProperty_MakeConnection, Scopes::InputBus, sizeof(AudioUnitConnection), true},
    {kAudioUnitProperty_SetRenderCallback, Scopes::InputBus, sizeof(AURenderCallbackStruct), true},
    {kAudioUnitProperty_SampleRate, Scopes::Bus, sizeof(Float64), true},
    {kAudioUnitProperty_StreamFormat, Scopes::Bus, sizeof(AudioStreamBasicDescription), true},
    {kAudioUnitProperty_ParameterList, Scopes::Any, 0, false}, // the parameters' IDs, global scope only
    {kAudioUnitProperty_ParameterInfo, Scopes::Global, sizeof(AudioUnitParameterInfo), false},
    {kAudioUnitProperty_ElementCount, Scopes::GlobalInputOrOutput, sizeof(UInt32), false},
    {kAudioUnitProperty_Latency, Scopes::Global, sizeof(Float64), false},
    {kAudioUnitProperty_TailTime, Scopes::Global, sizeof(Float64), false},
    {kAudioUnitProperty_SupportedNumChannels, Scopes::Global, 0, false}, // one entry per configuration
    {kAudioUnitProperty_MaximumFramesPerSlice, Scopes::Global, sizeof(UInt32), true},
    {kAudioUnitProperty_BypassEffect, Scopes::Global, sizeof(UInt32), true},
    {kAudioUnitProperty_ParameterValueStrings, Scopes::Any, sizeof(CFArrayRef), false}, // global or none
    {kAudioUnitProperty_FactoryPresets, Scopes::Global, sizeof(CFArrayRef), false},
    {kAudioUnitProperty_PresentPreset, Scopes::Global, sizeof(AUPreset), true},
    {kAudioUnitProperty_CurrentPreset, Scopes::Global, sizeof(AUPreset), true},
    {kAudioUnitProperty_CocoaUI, Scopes::Global, sizeof(AudioUnitCocoaViewInfo), false},
    {kAudioUnitProperty_ParameterStringFromValue, Scopes::Any, sizeof(AudioUnitParameterStringFromValue),
     false},
    {kAudioUnitProperty_ParameterValueFromString, Scopes::Any, sizeof(AudioUnitParameterValueFromString),
     false},
    {kAudioUnitProperty_ParameterClumpName, Scopes::Any, sizeof(AudioUnitParameterNameInfo), false},
    {kIPlugObjectPropertyID, Scopes::Global, sizeof(IPlugAU*), false},
};

const PropertyShape* shapeOf(AudioUnitPropertyID id) {
    const auto found = std::find_if(std::begin(kPropertyShapes), std::end(kPropertyShapes),
                                    [id](const PropertyShape& s) { return s.id == id; });
    return found == std::end(kPropertyShapes) ? nullptr : found;
}

// Returns the error for a scope and element the property does not take. Bus example: output
// element 1 and a group scope both give kAudioUnitErr_InvalidElement, since neither is global nor
// a bus, while global gives kAudioUnitErr_InvalidScope.
OSStatus checkScope(Scopes scopes, AudioUnitScope scope, AudioUnitElement element) {
    const bool global = scope == kAudioUnitScope_Global;
    const bool input = scope == kAudioUnitScope_Input;
    switch (scopes) {
    case Scopes::Global:
        return global ? noErr : kAudioUnitErr_InvalidScope;
    case Scopes::InputBus:
        return !input ? kAudioUnitErr_InvalidScope : element >= 2 ? kAudioUnitErr_InvalidElement : noErr;
    case Scopes::Bus: {
        const bool bus = (input && element < 2) || (scope == kAudioUnitScope_Output && element == 0);
        return global ? kAudioUnitErr_InvalidScope : !bus ? kAudioUnitErr_InvalidElement : noErr;
    }
    case Scopes::GlobalInputOrOutput:
        return global || input || scope == kAudioUnitScope_Output ? noErr : kAudioUnitErr_InvalidScope;
    case Scopes::Any:
        return noErr;
    }
    // Reached only by a value outside the enumeration, which is then treated like Any.
    return noErr;
}

} // namespace

// The clump of the group of parameter paramIdx, numbered on the first ask. Each round either finds
// the group among the numbered clumps or tries to number it next; a thread that finds the next place
// taken (by its own group or another) moves the count on for the thread that took it and looks again.
UInt32 IPlugAU::ClumpID(int paramIdx) {
    const char* group = GetParam(paramIdx)->GetGroup();
    int first = 0; // the group's first parameter, which names it
    // Groups are compared as text, and the search stops at paramIdx at the latest. Example: groups
    // "", "Filter", "Filter", "Env" give first = 1 for parameter 2.
    while (std::strcmp(GetParam(first)->GetGroup(), group) != 0) {
        ++first;
    }
    for (;;) {
        // The acquire pairs with the release that advances the count, so every slot below the
        // count read here is seen filled.
        UInt32 count = mClumpCount.load(std::memory_order_acquire);
        // A group already numbered keeps its number: clump n is slot n - 1.
        for (UInt32 n = 0; n < count; ++n) {
            if (mClumps[n].load(std::memory_order_relaxed) == first) {
                return n + 1;
            }
        }
        const UInt32 next = count;
        int unnumbered = -1;
        // Tries to claim the next free slot for this group; on failure, unnumbered receives the
        // group already there.
        const bool numbered =
            mClumps[next].compare_exchange_strong(unnumbered, first, std::memory_order_relaxed);
        // Moves the count past the slot whether or not this thread claimed it, so a thread delayed
        // after numbering a group never stalls the others. A failed exchange means another thread
        // moved the count first.
        mClumpCount.compare_exchange_strong(count, next + 1, std::memory_order_release);
        // Another thread may have numbered this same group at that slot. Example: two threads ask
        // for group first = 3 with count 0; one claims slot 0, the other finds 3 there, and both
        // return clump 1.
        if (numbered || unnumbered == first) {
            return next + 1;
        }
    }
}

// The custom unit's name, made once and owned by the unit; a thread that loses the race to make it
// releases its own.
CFStringRef IPlugAU::UnitName(int paramIdx) {
    // One slot per parameter index, null until a name is made.
    std::atomic<CFStringRef>& slot = mUnitNames[static_cast<size_t>(paramIdx)];
    CFStringRef name = slot.load(std::memory_order_acquire);
    if (name == nullptr) {
        CFStringRef made = makeString(GetParam(paramIdx)->GetCustomUnit());
        // On failure the exchange writes the winner's string into name, so the loser returns that
        // one and releases its own.
        if (slot.compare_exchange_strong(name, made, std::memory_order_acq_rel)) {
            name = made;
        } else {
            CFRelease(made);
        }
    }
    return name;
}

OSStatus IPlugAU::GetParameterInfo(AudioUnitParameterID id, AudioUnitParameterInfo& info) {
    // nullptr for an ID that is not a parameter index of this unit.
    const IParam* param = HostParam(id);
    if (param == nullptr) {
        return kAudioUnitErr_InvalidParameter;
    }
    // Zero-filled first, so clumpID, unitName and every field not set below stay zero or null, and
    // the last byte of name stays 0.
    info = AudioUnitParameterInfo{};
    // At most sizeof name - 1 bytes are copied, so a longer name is cut and the terminator from
    // the zero-fill survives.
    std::strncpy(info.name, param->GetName(), sizeof info.name - 1);
    // The CFNameRelease flag set below leaves this new string to the host to release.
    info.cfNameString = makeString(param->GetName());
    info.flags = kAudioUnitParameterFlag_IsReadable | kAudioUnitParameterFlag_IsWritable |
                 kAudioUnitParameterFlag_IsHighResolution | kAudioUnitParameterFlag_HasCFNameString |
                 kAudioUnitParameterFlag_CFNameRelease;
    if (!param->GetCanAutomate()) {
        // A parameter the plug-in does not let the host automate is marked non-real-time.
        info.flags |= kAudioUnitParameterFlag_NonRealTime;
    }
    if (param->HasDisplayTexts()) {
        info.flags |= kAudioUnitParameterFlag_ValuesHaveStrings;
    }
    if (param->IsExponential()) {
        info.flags |= kAudioUnitParameterFlag_DisplayLogarithmic;
    }
    // An empty group means no clump. Otherwise the clump is numbered on the first ask and stays
    // the same afterwards.
    if (param->GetGroup()[0] != '\0') {
        info.flags |= kAudioUnitParameterFlag_HasClump;
        // The ID is the parameter's index, as the parameter list gives them.
        info.clumpID = ClumpID(static_cast<int>(id));
    }
    // A bool parameter shows as Boolean even when it names a custom unit.
    if (param->Type() == IParam::kTypeBool) {
        info.unit = kAudioUnitParameterUnit_Boolean;
    } else if (const char* unitName = param->GetCustomUnit(); unitName != nullptr && unitName[0] != '\0') {
        info.unit = kAudioUnitParameterUnit_CustomUnit;
        info.unitName = UnitName(static_cast<int>(id)); // owned by the unit, not the host
    } else {
        info.unit = kAudioUnitParameterUnit_Generic;
    }
    // The range and default are narrowed from double to the host's 32-bit value.
    info.minValue = static_cast<AudioUnitParameterValue>(param->GetMin());
    info.maxValue = static_cast<AudioUnitParameterValue>(param->GetMax());
    info.defaultValue = static_cast<AudioUnitParameterValue>(param->GetDefault());
    return noErr;
}

OSStatus IPlugAU::DoGetPropertyInfo(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                    UInt32* outDataSize, Boolean* outWritable) {
    // Every get and set validates through this method first, so its refusals are theirs.
    const PropertyShape* shape = shapeOf(id);
    if (shape == nullptr) {
        return kAudioUnitErr_InvalidProperty;
    }
    if (const OSStatus refused = checkScope(shape->scopes, scope, element); refused != noErr) {
        return refused;
    }
    UInt32 size = shape->size;
    switch (id) {
    case kAudioUnitProperty_ParameterList:
        // The list holds one 4-byte ID per parameter in global scope (10 parameters give 40 bytes)
        // and is empty in any other scope.
        size = scope == kAudioUnitScope_Global ? static_cast<UInt32>(NParams() * sizeof(AudioUnitParameterID))
                                               : 0;
        break;
    case kAudioUnitProperty_ParameterInfo:
        // For parameter info, the element is the parameter ID.
        if (HostParam(element) == nullptr) {
            return kAudioUnitErr_InvalidParameter;
        }
        break;
    case kAudioUnitProperty_ParameterValueStrings: {
        const IParam* param = HostParam(element);
        // Value strings exist only in global scope and only for a parameter with display texts;
        // anything else answers as if the property did not exist.
        if (scope != kAudioUnitScope_Global || param == nullptr || !param->HasDisplayTexts()) {
            return kAudioUnitErr_InvalidProperty;
        }
        break;
    }
    case kAudioUnitProperty_SupportedNumChannels:
        // One AUChannelInfo of two SInt16 per I/O configuration: 3 configurations give 12 bytes.
        size = static_cast<UInt32>(NIOConfigs() * sizeof(AUChannelInfo));
        break;
    case kAudioUnitProperty_CocoaUI:
        // Without a bundle there is no view to name, so the unit answers as if it had no Cocoa
        // view.
        if (mBundle == nullptr) {
            return kAudioUnitErr_InvalidProperty;
        }
        break;
    default:
        break;
    }
    // Either output pointer may be null when the host wants only the other.
    if (outDataSize != nullptr) {
        *outDataSize = size;
    }
    if (outWritable != nullptr) {
        *outWritable = shape->writable;
    }
    return noErr;
}

OSStatus IPlugAU::DoGetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                void* outData, UInt32* ioDataSize) {
    UInt32 size = 0;
    Boolean writable = false;
    // The same validation as the info call, which also yields the size the buffer must hold.
    if (const OSStatus info = DoGetPropertyInfo(id, scope, element, &size, &writable); info != noErr) {
        return info;
    }
    if (ioDataSize == nullptr) {
        return kAudio_ParamError;
    }
    if (outData == nullptr) { // a size query
        *ioDataSize = size;
        return noErr;
    }
    // Checked against the computed size before any case writes, which covers the variable-length
    // answers that copyOut does not check.
    if (*ioDataSize < size) {
        return kAudioUnitErr_InvalidPropertyValue;
    }
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        CFPropertyListRef state = nullptr;
        // A new dictionary, whose ownership passes to the host with the answer.
        GetState(&state);
        return copyOut(state, outData, ioDataSize);
    }
    case kAudioUnitProperty_MakeConnection: {
        // The lock keeps SetInputSource from swapping the active set while it is read. The element
        // is 0 or 1, since checkScope allows only those.
        const auto lock = LockConfiguration();
        const InputSource& source = ActiveInputs()[element];
        return copyOut(AudioUnitConnection{source.sourceUnit, source.sourceOutput, element}, outData,
                       ioDataSize);
    }
    case kAudioUnitProperty_SetRenderCallback: {
        const auto lock = LockConfiguration();
        const InputSource& source = ActiveInputs()[element];
        return copyOut(AURenderCallbackStruct{source.callback, source.callbackRefCon}, outData, ioDataSize);
    }
    case kAudioUnitProperty_SampleRate:
        return copyOut(Float64{GetSampleRate()}, outData, ioDataSize);
    case kAudioUnitProperty_StreamFormat: {
        // checkScope has left input element 0 or 1, or output element 0.
        const UInt32 channels = scope == kAudioUnitScope_Input ? mInputChannels[element] : mOutputChannels;
        return copyOut(canonicalFormat(GetSampleRate(), channels), outData, ioDataSize);
    }
    case kAudioUnitProperty_ParameterList: {
        auto* ids = static_cast<AudioUnitParameterID*>(outData);
        // The IDs are the parameter indices 0 to N - 1. Outside global scope the size is 0, so
        // nothing is written.
        for (UInt32 i = 0; i < size / sizeof(AudioUnitParameterID); ++i) {
            ids[i] = i;
        }
        *ioDataSize = size;
        return noErr;
    }
    case kAudioUnitProperty_ParameterInfo: {
        AudioUnitParameterInfo info;
        const OSStatus result = GetParameterInfo(element, info);
        return result != noErr ? result : copyOut(info, outData, ioDataSize);
    }
    case kAudioUnitProperty_ElementCount: {
        // Two input buses (main and sidechain); the output and global scopes answer 1.
        const UInt32 count = scope == kAudioUnitScope_Input ? 2 : 1;
        return copyOut(count, outData, ioDataSize);
    }
    case kAudioUnitProperty_Latency:
        // Latency is kept in samples and answered in seconds: 256 samples at 48000 Hz give about
        // 0.00533.
        return copyOut(Float64{GetLatency() / GetSampleRate()}, outData, ioDataSize);
    case kAudioUnitProperty_TailTime:
        return copyOut(Float64{GetTailSeconds()}, outData, ioDataSize);
    case kAudioUnitProperty_SupportedNumChannels: {
        auto* channels = static_cast<AUChannelInfo*>(outData);
        for (int i = 0; i < NIOConfigs(); ++i) {
            // Only each configuration's main-bus channels are listed, narrowed to SInt16.
            const ChannelCounts counts = GetIOConfig(i).MainChannels();
            channels[i] = {static_cast<SInt16>(counts.inChannels), static_cast<SInt16>(counts.outChannels)};
        }
        *ioDataSize = size;
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice:
        return copyOut(UInt32{mMaxFrames.load()}, outData, ioDataSize);
    case kAudioUnitProperty_BypassEffect:
        return copyOut(UInt32{GetBypassed() ? 1u : 0u}, outData, ioDataSize);
    case kAudioUnitProperty_ParameterValueStrings: {
        // The info call has already checked that the element is a parameter with display texts.
        const IParam* param = GetParam(static_cast<int>(element));
        CFMutableArrayRef texts =
            CFArrayCreateMutable(nullptr, param->NDisplayTexts(), &kCFTypeArrayCallBacks);
        for (int i = 0; i < param->NDisplayTexts(); ++i) {
            CFStringRef text = makeString(param->GetDisplayTextAtIdx(i));
            CFArrayAppendValue(texts, text);
            CFRelease(text);
        }
        return copyOut(static_cast<CFArrayRef>(texts), outData, ioDataSize);
    }
    case kAudioUnitProperty_FactoryPresets: {
        // An empty array: no factory presets are listed through this property.
        CFArrayRef presets = CFArrayCreate(nullptr, nullptr, 0, &kCFTypeArrayCallBacks);
        return copyOut(presets, outData, ioDataSize);
    }
    case kAudioUnitProperty_PresentPreset:
    case kAudioUnitProperty_CurrentPreset: {
        const int current = GetCurrentPresetIdx(); // read once: the number and the name of one preset
        // With no presets, the number is -1.
        const AUPreset preset{NPresets() > 0 ? current : -1, makeString(GetPresetName(current))};
        return copyOut(preset, outData, ioDataSize);
    }
    case kAudioUnitProperty_CocoaUI: {
        // A copied bundle URL and a new class-name string go to the host in the answer.
        AudioUnitCocoaViewInfo view{CFBundleCopyBundleURL(mBundle),
                                    {makeString(mCocoaViewClassName.c_str())}};
        return copyOut(view, outData, ioDataSize);
    }
    case kAudioUnitProperty_ParameterStringFromValue: {
        // The request arrives in outData: inParamID and inValue are read, and outString is written
        // back into the same struct.
        auto* request = static_cast<AudioUnitParameterStringFromValue*>(outData);
        const IParam* param = HostParam(request->inParamID);
        if (param == nullptr) {
            return kAudioUnitErr_InvalidParameter;
        }
        // A null inValue asks for the text of the parameter's current value.
        if (request->inValue != nullptr && !std::isfinite(*request->inValue)) {
            return kAudioUnitErr_InvalidParameterValue; // no value has a text for it
        }
        // A value outside the range shows as the value the parameter would take.
        const double value = request->inValue != nullptr
                                 ? std::clamp<double>(*request->inValue, param->GetMin(), param->GetMax())
                                 : param->Value();
        WDL_String text;
        param->GetDisplayForHost(value, false, text);
        request->outString = makeString(text.Get());
        *ioDataSize = size;
        return noErr;
    }
    case kAudioUnitProperty_ParameterValueFromString: {
        auto* request = static_cast<AudioUnitParameterValueFromString*>(outData);
        const IParam* param = HostParam(request->inParamID);
        if (param == nullptr) {
            return kAudioUnitErr_InvalidParameter;
        }
        if (request->inString == nullptr || CFGetTypeID(request->inString) != CFStringGetTypeID()) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        // Room for the whole text (at most three UTF-8 bytes per UTF-16 unit), however long it is.
        std::vector<char> text(static_cast<size_t>(CFStringGetLength(request->inString)) * 3 + 1);
        CFStringGetCString(request->inString, text.data(), static_cast<CFIndex>(text.size()),
                           kCFStringEncodingUTF8);
        // The parsed value is narrowed to the host's 32-bit value.
        request->outValue = static_cast<AudioUnitParameterValue>(param->StringToValue(text.data()));
        *ioDataSize = size;
        return noErr;
    }
    case kAudioUnitProperty_ParameterClumpName: {
        auto* request = static_cast<AudioUnitParameterNameInfo*>(outData);
        // Clumps are numbered 1 to mClumpCount, so the system clump and any number not yet given
        // out are refused.
        if (request->inID == kAudioUnitClumpID_System ||
            request->inID > mClumpCount.load(std::memory_order_acquire)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        request->outName =
            makeString(GetParam(mClumps[request->inID - 1].load(std::memory_order_relaxed))->GetGroup());
        *ioDataSize = size;
        return noErr;
    }
    case kIPlugObjectPropertyID:
        // The object's own address, which the view factory reads to reach the plug-in.
        return copyOut(this, outData, ioDataSize);
    default:
        return kAudioUnitErr_InvalidProperty;
    }
}

OSStatus IPlugAU::DoSetProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                const void* inData, UInt32 inDataSize) {
    UInt32 size = 0;
    Boolean writable = false;
    if (const OSStatus info = DoGetPropertyInfo(id, scope, element, &size, &writable); info != noErr) {
        return info;
    }
    // A property the host may only read is refused before anything is locked.
    if (!writable) {
        return kAudioUnitErr_PropertyNotWritable;
    }
    if (mRenders.IsInsideRender()) {
        // Some would wait for this render (new buffers, inputs, channel counts), and the others would
        // lock or allocate on the render thread, as telling the listeners does.
        return kAudioUnitErr_CannotDoInCurrentContext;
    }
    OSStatus result = noErr;
    {
        // Every configuration change runs under this lock, one after another; the block releases
        // it before the listeners run.
        const auto lock = LockConfiguration();
        result = ApplyProperty(id, scope, element, inData, inDataSize);
    }
    if (result == noErr) { // without the lock, so a listener may call the unit
        mPropertyListeners.Notify(mCI, id, scope, element);
    }
    return result;
}

OSStatus IPlugAU::ApplyProperty(AudioUnitPropertyID id, AudioUnitScope scope, AudioUnitElement element,
                                const void* inData, UInt32 inDataSize) {
    switch (id) {
    case kAudioUnitProperty_ClassInfo: {
        // SetState refuses a state of another plug-in or of other value types, changing nothing.
        CFPropertyListRef state = nullptr;
        return readIn(inData, inDataSize, state) ? SetState(state) : kAudioUnitErr_InvalidPropertyValue;
    }
    case kAudioUnitProperty_MakeConnection: {
        AudioUnitConnection connection{};
        if (!readIn(inData, inDataSize, connection)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        // A connection replaces any render callback on that bus; a null source unit with no
        // callback leaves the bus unconnected.
        SetInputSource(element,
                       {connection.sourceAudioUnit, connection.sourceOutputNumber, nullptr, nullptr});
        return noErr;
    }
    case kAudioUnitProperty_SetRenderCallback: {
        AURenderCallbackStruct callback{};
        if (!readIn(inData, inDataSize, callback)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        // A callback replaces any connection; a null inputProc leaves the bus unconnected.
        SetInputSource(element, {nullptr, 0, callback.inputProc, callback.inputProcRefCon});
        return noErr;
    }
    case kAudioUnitProperty_SampleRate: {
        Float64 rate = 0.0;
        if (!readIn(inData, inDataSize, rate) || !isUsableSampleRate(rate)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        // The rate is taken whether or not the unit is initialised, and the processor is reset to
        // follow it.
        SetSampleRate(rate);
        OnReset();
        return noErr;
    }
    case kAudioUnitProperty_StreamFormat: {
        AudioStreamBasicDescription format{};
        if (!readIn(inData, inDataSize, format)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        // Only canonical float with 1 or 2 channels is taken; 0 or 3 channels give
        // kAudioUnitErr_FormatNotSupported.
        if (!isCanonicalFloat(format) || format.mChannelsPerFrame < 1 ||
            format.mChannelsPerFrame > kMaxChannels) {
            return kAudioUnitErr_FormatNotSupported;
        }
        std::atomic<UInt32>& channels =
            scope == kAudioUnitScope_Input ? mInputChannels[element] : mOutputChannels;
        // Setting the count a bus already has is accepted while initialised. A different count is
        // refused then, because a render reads the counts.
        if (channels.load() != format.mChannelsPerFrame) {
            if (IsInitialized()) {
                return kAudioUnitErr_Initialized;
            }
            channels.store(format.mChannelsPerFrame); // written only while no render can read it
        }
        // A new rate carried in the format is taken even while initialised.
        if (format.mSampleRate != GetSampleRate()) {
            SetSampleRate(format.mSampleRate);
            OnReset(); // the tail and the processing follow the new rate
        }
        return noErr;
    }
    case kAudioUnitProperty_MaximumFramesPerSlice: {
        UInt32 frames = 0;
        // 0 and anything above kLargestMaxFrames (131072) are refused.
        if (!readIn(inData, inDataSize, frames) || frames == 0 || frames > kLargestMaxFrames) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        if (IsInitialized() && frames != mMaxFrames.load()) {
            // New render buffers while no render runs; a render meanwhile is refused as uninitialised.
            mInitialized.store(false);
            mRenders.WaitOutRender();
            try {
                AllocateBuffers(frames);
            } catch (const std::bad_alloc&) {
                mInitialized.store(true); // the old buffers and the old maximum stand
                return kAudioUnitErr_FailedInitialization;
            }
            mMaxFrames.store(frames); // before renders resume, so they check against the new buffers
            mInitialized.store(true);
        } else {
            // While uninitialised, or for the same maximum, only the number changes; Initialize
            // sizes the buffers from it.
            mMaxFrames.store(frames);
        }
        // The processor's block size follows the maximum.
        SetBlockSize(static_cast<int>(frames));
        OnReset();
        return noErr;
    }
    case kAudioUnitProperty_BypassEffect: {
        UInt32 bypass = 0;
        if (!readIn(inData, inDataSize, bypass)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        // Any nonzero value bypasses.
        SetBypassed(bypass != 0);
        OnReset();
        return noErr;
    }
    case kAudioUnitProperty_PresentPreset:
    case kAudioUnitProperty_CurrentPreset: {
        AUPreset preset{};
        if (!readIn(inData, inDataSize, preset)) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        // A factory preset number must lie below NPresets: with 3 presets, 0 to 2 are taken and 3
        // is refused.
        if (preset.presetNumber >= 0 && preset.presetNumber >= NPresets()) {
            return kAudioUnitErr_InvalidPropertyValue;
        }
        if (preset.presetNumber >= 0) {
            SelectPreset(GetPresetName(preset.presetNumber));
        }
        return noErr; // a user preset (negative number) is taken and selects nothing
    }
    default:
        // Reached only by a writable table entry with no case here.
        return kAudioUnitErr_PropertyNotWritable;
    }
}

OSStatus IPlugAU::DoAddPropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                        void* userData) {
    // A listener without a procedure is refused.
    if (proc == nullptr) {
        return kAudio_ParamError;
    }
    if (mRenders.IsInsideRender()) {
        return kAudioUnitErr_CannotDoInCurrentContext; // the listeners' lock is for host threads
    }
    mPropertyListeners.Add(id, proc, userData);
    return noErr;
}

OSStatus IPlugAU::DoRemovePropertyListener(AudioUnitPropertyID id, AudioUnitPropertyListenerProc proc,
                                           void* userData, bool matchUserData) {
    if (mRenders.IsInsideRender()) {
        return kAudioUnitErr_CannotDoInCurrentContext;
    }
    // noErr whether or not a matching listener was found.
    mPropertyListeners.Remove(id, proc, userData, matchUserData);
    return noErr;
}

} // namespace iplug
