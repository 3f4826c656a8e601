/*
 * Opens a component bundle the way a host finds one, wraps instances of its unit, reads the unit's
 * parameters and turns typed text into parameter values. loadBundle reads the first
 * AudioComponents entry of the Info.plist, resolves the factory it names and an optional legacy
 * entry beside it, registers the component and looks it up again in the registry. readParameters
 * gathers each parameter's info, name, unit label, clump name and value strings into Parameter
 * records, which findParameter, parseParameterValue and applySettings use. A typed value is taken
 * as a number, with or without the parameter's label, and checked against the range. Otherwise the
 * unit itself reads the text, and its own text for the result must match what was typed.
 */
#include "Component.h"

#include "../dsp/nodes/RampedParameter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

namespace {

// The key is made from the C string for each lookup. The value returned is not owned by the caller
// and lives only as long as the dictionary does. It is null when the key is absent.
CFTypeRef infoValue(CFDictionaryRef dictionary, const char* key) {
    const CFOwned<CFStringRef> keyString = makeCFString(key);
    return CFDictionaryGetValue(dictionary, keyString.get());
}

// A required text of an AudioComponents entry.
std::string entryText(CFDictionaryRef entry, const char* key, const std::string& bundlePath) {
    // A missing value, a value that is not a string and an empty string all give the same
    // InputError, which names the key.
    const CFTypeRef value = infoValue(entry, key);
    if (value == nullptr || CFGetTypeID(value) != CFStringGetTypeID() || textOf(value).empty()) {
        throw InputError("bundle " + bundlePath + ": its AudioComponents entry has no " + key + " text");
    }
    return textOf(value);
}

// entryText has already refused a missing or empty text, so only texts that parseFourChar rejects
// reach the second error, which quotes the text.
OSType entryCode(CFDictionaryRef entry, const char* key, const std::string& bundlePath) {
    const std::string text = entryText(entry, key, bundlePath);
    OSType code = 0;
    if (!parseFourChar(text, code)) {
        throw InputError("bundle " + bundlePath + ": its AudioComponents " + key + " \"" + text +
                         "\" is not a four-character code");
    }
    return code;
}

// Only the first element of the AudioComponents array is read, and any further entries are
// ignored. The keys are checked in the order below, so the error names the first one that fails.
ComponentEntry readComponentEntry(CFBundleRef bundle, const std::string& bundlePath) {
    const CFTypeRef components = CFBundleGetValueForInfoDictionaryKey(bundle, CFSTR("AudioComponents"));
    if (components == nullptr || CFGetTypeID(components) != CFArrayGetTypeID() ||
        CFArrayGetCount(static_cast<CFArrayRef>(components)) == 0) {
        throw InputError("bundle " + bundlePath + ": its Info.plist has no AudioComponents entry");
    }
    const CFTypeRef first = CFArrayGetValueAtIndex(static_cast<CFArrayRef>(components), 0);
    if (CFGetTypeID(first) != CFDictionaryGetTypeID()) {
        throw InputError("bundle " + bundlePath + ": its AudioComponents entry is not a dictionary");
    }
    const auto entry = static_cast<CFDictionaryRef>(first);
    ComponentEntry result;
    result.description.componentType = entryCode(entry, "type", bundlePath);
    result.description.componentSubType = entryCode(entry, "subtype", bundlePath);
    result.description.componentManufacturer = entryCode(entry, "manufacturer", bundlePath);
    result.name = entryText(entry, "name", bundlePath);
    result.factoryFunction = entryText(entry, "factoryFunction", bundlePath);
    const CFTypeRef version = infoValue(entry, "version");
    SInt64 number = -1;
    // The version must be a CFNumber that reads as SInt64 within 0 to 0xFFFFFFFF, so the UInt32
    // cast below keeps every bit. For example, 65536 passes, while -1 and 4294967296 fail.
    if (version == nullptr || CFGetTypeID(version) != CFNumberGetTypeID() ||
        !CFNumberGetValue(static_cast<CFNumberRef>(version), kCFNumberSInt64Type, &number) || number < 0 ||
        number > 0xFFFFFFFF) {
        throw InputError("bundle " + bundlePath + ": its AudioComponents entry has no integer version");
    }
    result.version = static_cast<UInt32>(number);
    return result;
}

std::string lowerCase(std::string text) {
    // Each byte goes through unsigned char, so bytes above 127 never reach tolower as negative
    // values.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Lower case without blanks, so "10ms" and "10 MS" read as "10 ms".
std::string comparable(const std::string& text) {
    std::string result;
    for (const char c : lowerCase(text)) {
        if (c != ' ' && c != '\t') {
            result += c;
        }
    }
    return result;
}

std::string trimmed(const std::string& text) {
    // Only spaces and tabs count as blanks. Empty or all-blank text gives "". For "  5 ms ", begin
    // is 2 and the last kept index is 5, so the length is 4 and the result is "5 ms".
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The whole text as a finite number, or nullopt.
std::optional<double> plainNumber(const std::string& text) {
    std::string_view view = text;
    // from_chars accepts no leading '+', so one is dropped here. A lone "+" and "+-5" are left as
    // they are, so they fail below.
    if (view.size() > 1 && view.front() == '+' && view[1] != '-') { // one sign: "+5", never "+-5"
        view.remove_prefix(1);
    }
    double value = 0.0;
    const auto [end, status] = std::from_chars(view.data(), view.data() + view.size(), value);
    // The parse must use up the whole view, so "5 ms" is not a plain number. "inf" and "nan",
    // which from_chars reads, are refused by the isfinite test.
    if (view.empty() || status != std::errc() || end != view.data() + view.size() || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

std::string numberText(double value) {
    char buffer[32];
    // to_chars with no format writes the shortest text that reads back as the same double.
    // Thirty-two bytes hold any such text.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// A text that starts with a finite number: the number, the digits it shows after the point, and
// what follows it without the blanks around ("3.00 s": 3, 2, "s"; "-30dB": -30, 0, "dB").
struct NumberWithLabel {
    double number = 0.0;
    int decimals = 0;
    std::string label;
};

// from_chars reads the longest number at the start, and the rest becomes the label. For "1.5e3 ms"
// the digits are "1.5e3", the exponent sits at index 3 and the point at 1, so decimals is 3-1-1 =
// 1 and the label is "ms". A text with no point has 0 decimals. A text that starts with no number,
// such as "Off", gives nullopt.
std::optional<NumberWithLabel> leadingNumber(const std::string& text) {
    std::string_view view = text;
    if (view.size() > 1 && view.front() == '+' && view[1] != '-') { // one sign, as plainNumber
        view.remove_prefix(1);
    }
    NumberWithLabel result;
    const auto [end, status] = std::from_chars(view.data(), view.data() + view.size(), result.number);
    if (status != std::errc() || !std::isfinite(result.number)) {
        return std::nullopt;
    }
    const std::string_view digits(view.data(), static_cast<size_t>(end - view.data()));
    const size_t point = digits.find('.');
    if (point != std::string_view::npos) {
        const size_t exponent = digits.find_first_of("eE", point);
        result.decimals =
            static_cast<int>((exponent == std::string_view::npos ? digits.size() : exponent) - point - 1);
    }
    result.label = trimmed(std::string(end, view.data() + view.size()));
    return result;
}

// True when `shown`, a number as a text shows it, is `value` rounded to the digits it shows.
bool showsValue(const NumberWithLabel& shown, double value) {
    // The tolerance is half a unit in the last digit shown, with a tiny relative slack for
    // floating-point error. For "3.00" (2 decimals) it is 0.005, so 3.004 matches and 3.006 does
    // not. For 0 decimals it is 0.5.
    const double halfDigit = 0.5 * std::pow(10.0, -shown.decimals);
    return std::fabs(shown.number - value) <= halfDigit * (1.0 + 1e-9);
}

// Values across the parameter's range whose texts tell how the unit shows it: its ends, its
// default and its middle, in rising order.
std::vector<AudioUnitParameterValue> sampleValues(const Parameter& parameter) {
    const AudioUnitParameterInfo& info = parameter.info;
    // These four values can repeat, for example when the default equals the minimum. Sorting makes
    // callers try the lowest sample first.
    std::vector<AudioUnitParameterValue> values = {info.minValue, 0.5f * (info.minValue + info.maxValue),
                                                   info.defaultValue, info.maxValue};
    std::sort(values.begin(), values.end());
    return values;
}

// The unit label the parameter's numbers are given with: its custom unit's name ("dB", "%"), or
// the label the unit's texts put after a number that is the value itself ("ms" of "10 ms"; not "s"
// of "3.00 s", which shows 3000 in other terms). "" when it has none.
std::string numberLabel(const Unit& unit, const Parameter& parameter) {
    // A custom unit's name is used without asking the unit for any text.
    if (!parameter.unitName.empty()) {
        return parameter.unitName;
    }
    // The unit is asked for the text of each sample in rising order, and the first label fits. For
    // a value of 10 shown as "10 ms", the shown 10 equals the value, so "ms" is the label. For
    // 3000 shown as "3.00 s", |3 - 3000| is far above 0.005, so "s" is passed over.
    for (const AudioUnitParameterValue value : sampleValues(parameter)) {
        const std::optional<std::string> text = valueText(unit, parameter.id, value);
        const std::optional<NumberWithLabel> shown = text ? leadingNumber(*text) : std::nullopt;
        if (shown && !shown->label.empty() && showsValue(*shown, value)) {
            return shown->label;
        }
    }
    return {};
}

// The texts the parameter shows in place of a number: its value strings ("Off", "On") and the
// texts without a number the unit shows across its range ("Dry", "Wet"), each once.
std::vector<std::string> displayTexts(const Unit& unit, const Parameter& parameter) {
    // The value strings are copied as the unit gives them. A sample's text is added only when it
    // does not start with a number and is not already present, matched by exact spelling.
    std::vector<std::string> texts = parameter.valueStrings;
    for (const AudioUnitParameterValue value : sampleValues(parameter)) {
        const std::optional<std::string> text = valueText(unit, parameter.id, value);
        if (text && !text->empty() && !leadingNumber(*text) &&
            std::find(texts.begin(), texts.end(), *text) == texts.end()) {
            texts.push_back(*text);
        }
    }
    return texts;
}

// The number a text gives in the parameter's own terms: a plain number, or one followed by the
// parameter's label in any case, with or without a blank ("5 ms", "5MS", "-30dB").
std::optional<double> numberInOwnTerms(const std::string& text, const std::string& label) {
    // A plain number wins first. Failing that, the text must be longer than the label and end with
    // it in any case. The rest, once trimmed, must be a plain number. With the label "dB", "-30dB"
    // leaves "-30". With "ms", "5 MS" leaves "5". An empty label allows only plain numbers.
    if (const std::optional<double> number = plainNumber(text)) {
        return number;
    }
    if (label.empty() || text.size() <= label.size() ||
        lowerCase(text.substr(text.size() - label.size())) != lowerCase(label)) {
        return std::nullopt;
    }
    return plainNumber(trimmed(text.substr(0, text.size() - label.size())));
}

// True when the unit's text for what it read is what the user typed: the same text in any case and
// spacing, or the same label after the typed number rounded as the unit shows it ("3 s" shown
// "3.00 s").
bool typedAsShown(const std::string& typed, const std::string& shown) {
    // The first test takes case and spacing variants such as "on" against "On".
    if (comparable(typed) == comparable(shown)) {
        return true;
    }
    const std::optional<NumberWithLabel> typedNumber = leadingNumber(typed);
    const std::optional<NumberWithLabel> shownNumber = leadingNumber(shown);
    // Otherwise both texts must start with numbers, the shown text must have a label, the labels
    // must match apart from case and blanks, and the typed number must round to the shown one. For
    // typed "3 s" against shown "3.00 s", |3 - 3| is within 0.005, which is true. Typed "3.01 s"
    // fails.
    return typedNumber && shownNumber && !shownNumber->label.empty() &&
           comparable(typedNumber->label) == comparable(shownNumber->label) &&
           showsValue(*shownNumber, typedNumber->number);
}

} // namespace

LoadedBundle loadBundle(const std::string& path) {
    const CFOwned<CFStringRef> pathString = makeCFString(path);
    const CFOwned<CFURLRef> url(
        CFURLCreateWithFileSystemPath(nullptr, pathString.get(), kCFURLPOSIXPathStyle, true));
    // A path that yields no URL gives a null bundle, and so the same error as a folder without an
    // Info.plist.
    const CFOwned<CFBundleRef> bundle(url ? CFBundleCreate(nullptr, url.get()) : nullptr);
    if (!bundle) {
        throw InputError("cannot open bundle " + path + ": no folder with a readable Contents/Info.plist");
    }
    LoadedBundle loaded;
    loaded.path = path;
    loaded.identifier = textOf(CFBundleGetIdentifier(bundle.get()));
    loaded.entry = readComponentEntry(bundle.get(), path);

    const CFOwned<CFStringRef> factoryName = makeCFString(loaded.entry.factoryFunction);
    // Looking up the function pointer loads the bundle's executable when it is not loaded yet. A
    // failed load and a missing symbol both give null here.
    const auto factory = reinterpret_cast<AudioComponentFactoryFunction>(
        CFBundleGetFunctionPointerForName(bundle.get(), factoryName.get()));
    if (factory == nullptr) {
        throw InputError("cannot open bundle " + path +
                         ": its executable cannot be loaded or does not export " +
                         loaded.entry.factoryFunction);
    }
    const std::string& factoryFunction = loaded.entry.factoryFunction;
    const std::string suffix = "Factory";
    // The legacy name swaps the "Factory" suffix for "Entry", so "XFactory" becomes "XEntry". The
    // size test leaves a name that is exactly "Factory" without a legacy entry. When the symbol is
    // missing, legacyEntry stays null and that is not an error.
    if (factoryFunction.size() > suffix.size() && factoryFunction.ends_with(suffix)) {
        const CFOwned<CFStringRef> entryName =
            makeCFString(factoryFunction.substr(0, factoryFunction.size() - suffix.size()) + "Entry");
        loaded.legacyEntry = reinterpret_cast<ComponentRoutineProcPtr>(
            CFBundleGetFunctionPointerForName(bundle.get(), entryName.get()));
    }

    const CFOwned<CFStringRef> name = makeCFString(loaded.entry.name);
    // The entry's type, subtype and manufacturer are registered under its name and version with
    // the resolved factory. The value this call returns is not kept.
    AudioComponentRegister(&loaded.entry.description, name.get(), loaded.entry.version, factory);
    // Found again through the registry, as a host finds any installed component.
    loaded.component = AudioComponentFindNext(nullptr, &loaded.entry.description);
    if (loaded.component == nullptr) {
        throw InputError("cannot open bundle " + path + ": its component could not be registered");
    }
    return loaded;
}

// ---- instances

Unit::Unit(AudioComponent component) {
    // A failed open throws, so a constructed Unit always holds an instance for the destructor to
    // dispose.
    if (const OSStatus result = AudioComponentInstanceNew(component, &mUnit); result != noErr) {
        throw std::runtime_error("cannot open an instance of the unit (error " + std::to_string(result) +
                                 ")");
    }
}

// This opens the unit through the legacy entry the bundle exports, not through the registered
// component. A failure throws, as in the other constructor.
Unit::Unit(ComponentRoutineProcPtr legacyEntry) {
    if (const OSStatus result = OpenComponentWithEntry(legacyEntry, &mUnit); result != noErr) {
        throw std::runtime_error("cannot open the unit through its legacy entry (error " +
                                 std::to_string(result) + ")");
    }
}

Unit::~Unit() {
    // The instance is disposed here whichever constructor opened it.
    AudioComponentInstanceDispose(mUnit);
}

AudioUnitParameterValue Unit::parameter(AudioUnitParameterID id) const {
    AudioUnitParameterValue value = 0.0f;
    if (AudioUnitGetParameter(mUnit, id, kAudioUnitScope_Global, 0, &value) != noErr) {
        // A failed read gives NaN, so callers can tell it from any real value. NaN compares false
        // with everything, including itself.
        return std::nanf("");
    }
    return value;
}

CFOwned<CFPropertyListRef> Unit::classInfo(OSStatus* result) const {
    CFPropertyListRef state = nullptr;
    // On success the state belongs to the caller and is handed to CFOwned. On failure the holder
    // is empty, and the status is reported only when result is given.
    const OSStatus status = get(kAudioUnitProperty_ClassInfo, state);
    if (result != nullptr) {
        *result = status;
    }
    return CFOwned<CFPropertyListRef>(status == noErr ? state : nullptr);
}

// ---- parameters

std::vector<Parameter> readParameters(const Unit& unit) {
    // The list is read in two steps: first its size, then the IDs. 48 bytes gives 12 four-byte
    // IDs. A unit with no parameters skips the second call and yields an empty list.
    UInt32 size = 0;
    if (AudioUnitGetPropertyInfo(unit.get(), kAudioUnitProperty_ParameterList, kAudioUnitScope_Global, 0,
                                 &size, nullptr) != noErr) {
        throw std::runtime_error("the unit gives no parameter list");
    }
    std::vector<AudioUnitParameterID> ids(size / sizeof(AudioUnitParameterID));
    if (!ids.empty() && AudioUnitGetProperty(unit.get(), kAudioUnitProperty_ParameterList,
                                             kAudioUnitScope_Global, 0, ids.data(), &size) != noErr) {
        throw std::runtime_error("the unit gives no parameter list");
    }
    std::vector<Parameter> parameters;
    for (const AudioUnitParameterID id : ids) {
        Parameter parameter;
        parameter.id = id;
        // Each ID must give its info. One failure aborts the whole read, and no partial list is
        // returned.
        if (unit.get(kAudioUnitProperty_ParameterInfo, parameter.info, kAudioUnitScope_Global, id) != noErr) {
            throw std::runtime_error("the unit gives no information on parameter " + std::to_string(id));
        }
        AudioUnitParameterInfo& info = parameter.info;
        // The CF name is used when flagged and present. It is released only when the CFNameRelease
        // flag gives it to the caller. Otherwise the name comes from the fixed char array, bounded
        // by strnlen because the array may be full with no terminator.
        if ((info.flags & kAudioUnitParameterFlag_HasCFNameString) != 0 && info.cfNameString != nullptr) {
            parameter.name = textOf(info.cfNameString);
            if ((info.flags & kAudioUnitParameterFlag_CFNameRelease) != 0) {
                CFRelease(info.cfNameString);
            }
        } else {
            parameter.name.assign(info.name, strnlen(info.name, sizeof info.name));
        }
        // The info kept in Parameter holds no string pointer afterward, so no copy of it can refer
        // to a name that was released or never owned.
        info.cfNameString = nullptr;
        // The unit name is read only for a custom unit and then cleared from the kept info, like
        // cfNameString.
        if (info.unit == kAudioUnitParameterUnit_CustomUnit) {
            parameter.unitName = textOf(info.unitName);
        }
        info.unitName = nullptr;
        if ((info.flags & kAudioUnitParameterFlag_HasClump) != 0) {
            // The clump's full name is asked for by its ID. The returned string is owned and
            // released by CFOwned. A failure leaves clumpName empty.
            AudioUnitParameterNameInfo clump{info.clumpID, kAudioUnitParameterName_Full, nullptr};
            if (unit.get(kAudioUnitProperty_ParameterClumpName, clump) == noErr) {
                const CFOwned<CFStringRef> name(clump.outName);
                parameter.clumpName = textOf(name.get());
            }
        }
        // Value strings are fetched only when flagged. A failed fetch leaves the list empty and is
        // not an error.
        if ((info.flags & kAudioUnitParameterFlag_ValuesHaveStrings) != 0) {
            CFArrayRef strings = nullptr;
            if (unit.get(kAudioUnitProperty_ParameterValueStrings, strings, kAudioUnitScope_Global, id) ==
                noErr) {
                const CFOwned<CFArrayRef> owned(strings);
                for (CFIndex i = 0; i < CFArrayGetCount(strings); ++i) {
                    parameter.valueStrings.push_back(textOf(CFArrayGetValueAtIndex(strings, i)));
                }
            }
        }
        parameters.push_back(std::move(parameter));
    }
    return parameters;
}

std::optional<std::string> valueText(const Unit& unit, AudioUnitParameterID id,
                                     AudioUnitParameterValue value) {
    // The unit formats the value. An error or a null string gives nullopt. On success the string
    // belongs to the caller and CFOwned releases it.
    AudioUnitParameterStringFromValue request{id, &value, nullptr};
    if (unit.get(kAudioUnitProperty_ParameterStringFromValue, request) != noErr ||
        request.outString == nullptr) {
        return std::nullopt;
    }
    const CFOwned<CFStringRef> text(request.outString);
    return textOf(text.get());
}

std::optional<AudioUnitParameterValue> valueFromText(const Unit& unit, AudioUnitParameterID id,
                                                     const std::string& text) {
    // nullopt when the text cannot become a CFString or when the unit rejects it.
    const CFOwned<CFStringRef> string = makeCFString(text);
    if (!string) {
        return std::nullopt;
    }
    AudioUnitParameterValueFromString request{id, string.get(), 0.0f};
    if (unit.get(kAudioUnitProperty_ParameterValueFromString, request) != noErr) {
        return std::nullopt;
    }
    return request.outValue;
}

std::string rangeText(const Parameter& parameter) {
    // For example, "0 to 100" or "-60 to 0", with each end in numberText's shortest form.
    return numberText(parameter.info.minValue) + " to " + numberText(parameter.info.maxValue);
}

const Parameter* findParameter(const std::vector<Parameter>& parameters, const std::string& nameOrID) {
    // Only the typed text is trimmed, not the parameter names. Names match in any case, and IDs
    // match as decimal text. The first parameter in list order that matches wins, so a name such
    // as "5" can shadow the parameter whose ID is 5.
    const std::string wanted = lowerCase(trimmed(nameOrID));
    for (const Parameter& parameter : parameters) {
        if (lowerCase(parameter.name) == wanted || std::to_string(parameter.id) == wanted) {
            return &parameter;
        }
    }
    return nullptr;
}

namespace {

// The unit's start-up ramps run from 0 to the settings in force, each from its first control tick
// (under 6 ms); the mix's within 10 ms. The wait is at least 40 ms whatever the settings, as long as
// the ratios take to their largest setting, so that the pre-roll's length changes only with a makeup
// above about 12 dB.
constexpr double kShortestRampWaitSeconds = 0.04;
constexpr double kRampStartSeconds = 0.01; // the first control tick, and a little to spare

} // namespace

double startUpSeconds(const Unit& unit, const std::vector<Parameter>& parameters) {
    // Each ramp's wait is the absolute value of its target divided by its rate, and the longest
    // wait counts. A target of 6 at 100 per second gives 0.06 s, so 0.07 s in all. When every ramp
    // needs less than 0.04 s, the result is 0.05 s. A ramp whose parameter is not found is
    // skipped.
    double seconds = kShortestRampWaitSeconds;
    for (const SmootherRamp& ramp : kSmootherRamps) {
        const Parameter* parameter =
            findParameter(parameters, parameterDescriptors[ramp.parameter].displayName);
        if (parameter != nullptr) {
            const double target = ramp.targetFromValue(unit.parameter(parameter->id));
            seconds = std::max(seconds, std::fabs(target) / ramp.rampPerSecond);
        }
    }
    return seconds + kRampStartSeconds;
}

AudioUnitParameterValue parseParameterValue(const Unit& unit, const Parameter& parameter,
                                            const std::string& text) {
    const AudioUnitParameterInfo& info = parameter.info;
    const std::string label = numberLabel(unit, parameter);
    const std::string range = rangeText(parameter) + (label.empty() ? "" : " " + label);
    const std::string value = trimmed(text);
    // Number path: the check compares at float precision, as the unit stores it. For a parameter
    // ranged -60 to 0 in dB, "-30dB" gives -30, while "5" fails with "(-60 to 0 dB)" in the
    // message.
    if (const std::optional<double> number = numberInOwnTerms(value, label)) {
        if (static_cast<float>(*number) < info.minValue || static_cast<float>(*number) > info.maxValue) {
            throw InputError("value " + value + " is out of range for " + parameter.name + " (" + range +
                             ")");
        }
        return static_cast<AudioUnitParameterValue>(*number);
    }
    // A text such as "On" or "3.00 s": the unit reads it, and the unit's own text for the result
    // must be what was typed, so a text the unit only half understands is not taken silently.
    // A display text is found in any case ("wet"), and handed to the unit as the unit spells it.
    const std::vector<std::string> texts = displayTexts(unit, parameter);
    std::string spelled = value;
    // Every display text that matches is checked, so when two differ only in case or blanks, the
    // last one wins.
    for (const std::string& shownText : texts) {
        if (comparable(shownText) == comparable(value)) {
            spelled = shownText;
        }
    }
    // The unit reads the text and formats its result again. The typed text must match that shown
    // text, or the value is refused.
    const std::optional<AudioUnitParameterValue> read = valueFromText(unit, parameter.id, spelled);
    const std::optional<std::string> shown = read ? valueText(unit, parameter.id, *read) : std::nullopt;
    if (!shown || !typedAsShown(value, *shown)) {
        std::string offered;
        // The error offers every display text as an alternative to a number, each one quoted.
        for (const std::string& shownText : texts) {
            offered += (offered.empty() ? " or one of " : ", ") + quoted(shownText);
        }
        throw InputError(quoted(value) + " is not a value of " + parameter.name + ": give a number (" +
                         range + ")" + offered);
    }
    return *read;
}

void applySettings(const Unit& unit, const std::vector<Parameter>& parameters,
                   const std::vector<Setting>& settings) {
    // Settings are applied in the order given, so a later setting of the same parameter overrides
    // an earlier one. The first bad setting throws, and the settings already applied stay set on
    // the unit.
    for (const auto& [name, value] : settings) {
        const Parameter* parameter = findParameter(parameters, name);
        if (parameter == nullptr) {
            throw InputError("unknown parameter \"" + name + "\" (auhost info lists them)");
        }
        const AudioUnitParameterValue number = parseParameterValue(unit, *parameter, value);
        if (const OSStatus result = unit.setParameter(parameter->id, number); result != noErr) {
            throw std::runtime_error("the unit refuses " + parameter->name + " = " + value + " (error " +
                                     std::to_string(result) + ")");
        }
    }
}

std::string flagNames(AudioUnitParameterOptions flags) {
    static constexpr std::pair<AudioUnitParameterOptions, const char*> kNames[] = {
        {kAudioUnitParameterFlag_CFNameRelease, "CFName Release"},
        {kAudioUnitParameterFlag_OmitFromPresets, "Omit From Presets"},
        {kAudioUnitParameterFlag_PlotHistory, "Plot History"},
        {kAudioUnitParameterFlag_MeterReadOnly, "Meter Read Only"},
        {kAudioUnitParameterFlag_HasClump, "Has Clump"},
        {kAudioUnitParameterFlag_ValuesHaveStrings, "Values Have Strings"},
        {kAudioUnitParameterFlag_DisplayLogarithmic, "Display Logarithmic"},
        {kAudioUnitParameterFlag_IsHighResolution, "High Resolution"},
        {kAudioUnitParameterFlag_NonRealTime, "Non Real Time"},
        {kAudioUnitParameterFlag_CanRamp, "Can Ramp"},
        {kAudioUnitParameterFlag_ExpertMode, "Expert Mode"},
        {kAudioUnitParameterFlag_HasCFNameString, "Has CFName String"},
        {kAudioUnitParameterFlag_IsGlobalMeta, "Global Meta"},
        {kAudioUnitParameterFlag_IsElementMeta, "Element Meta"},
        {kAudioUnitParameterFlag_IsReadable, "Readable"},
        {kAudioUnitParameterFlag_IsWritable, "Writable"},
    };
    static constexpr const char* kDisplayScales[] = {"",
                                                     "Display Square Root",
                                                     "Display Squared",
                                                     "Display Cubed",
                                                     "Display Cube Root",
                                                     "Display Exponential",
                                                     "Display Scale 6",
                                                     "Display Scale 7"};
    std::string names;
    const auto add = [&names](const char* name) { names += (names.empty() ? "" : ", ") + std::string(name); };
    for (const auto& [flag, name] : kNames) {
        // Bits 16 to 18 hold a display scale from 0 to 7. Index 0 is never added because of the
        // test, and 1 adds "Display Square Root". Its name lands just before "Has Clump", so it
        // follows the table's bit order.
        if (flag == kAudioUnitParameterFlag_HasClump && ((flags >> 16) & 7) != 0) {
            add(kDisplayScales[(flags >> 16) & 7]); // the display-scale field sits just below
        }
        if ((flags & flag) != 0) {
            add(name);
        }
    }
    // Names appear in table order and are joined by ", ". Flags with no matching bit give "none".
    return names.empty() ? "none" : names;
}

std::string unitDescription(const Parameter& parameter) {
    static constexpr const char* kUnits[] = {"Generic",
                                             "Indexed",
                                             "Boolean",
                                             "Percent",
                                             "Seconds",
                                             "Sample Frames",
                                             "Phase",
                                             "Rate",
                                             "Hertz",
                                             "Cents",
                                             "Relative Semitones",
                                             "MIDI Note",
                                             "MIDI Controller",
                                             "Decibels",
                                             "Linear Gain",
                                             "Degrees",
                                             "Equal Power Crossfade",
                                             "Mixer Fader Curve",
                                             "Pan",
                                             "Meters",
                                             "Absolute Cents",
                                             "Octaves",
                                             "BPM",
                                             "Beats",
                                             "Milliseconds",
                                             "Ratio",
                                             "Custom",
                                             "MIDI 2 Controller"};
    const UInt32 unit = parameter.info.unit;
    // A custom unit shows its own name, for example "Custom (dB)". Any other value indexes the
    // table, so 13 gives "Decibels". A value past the table gives "unit N".
    if (unit == kAudioUnitParameterUnit_CustomUnit) {
        return "Custom (" + parameter.unitName + ")";
    }
    return unit < std::size(kUnits) ? kUnits[unit] : "unit " + std::to_string(unit);
}
