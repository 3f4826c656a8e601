#include "Settings.h"

#include <algorithm>
#include <cmath>

namespace {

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

// A text that starts with a finite number: the number, the digits it shows after the point, and
// what follows it without the blanks around ("3.00 s": 3, 2, "s"; "-30dB": -30, 0, "dB").
struct NumberWithLabel {
    double number = 0.0;
    int decimals = 0;
    std::string label;
};

std::optional<NumberWithLabel> numberWithLabel(const std::string& text) {
    const std::optional<LeadingNumber> leading = leadingNumber(text);
    if (!leading) {
        return std::nullopt;
    }
    NumberWithLabel result;
    result.number = leading->value;
    const std::string_view digits = std::string_view(text).substr(0, leading->length);
    const size_t point = digits.find('.');
    if (point != std::string_view::npos) {
        const size_t exponent = digits.find_first_of("eE", point);
        result.decimals =
            static_cast<int>((exponent == std::string_view::npos ? digits.size() : exponent) - point - 1);
    }
    result.label = trimmed(text.substr(leading->length));
    return result;
}

// True when `shown`, a number as a text shows it, is `value` rounded to the digits it shows.
bool showsValue(const NumberWithLabel& shown, double value) {
    const double halfDigit = 0.5 * std::pow(10.0, -shown.decimals);
    return std::fabs(shown.number - value) <= halfDigit * (1.0 + 1e-9);
}

// A value and the unit's text for it.
struct ShownValue {
    AudioUnitParameterValue value;
    std::string text;
};

// Values across the parameter's range with the unit's texts, which tell how the unit shows it: its
// ends, its default and its middle, in rising order (a value the unit gives no text for left out).
std::vector<ShownValue> sampleTexts(const Unit& unit, const Parameter& parameter) {
    const AudioUnitParameterInfo& info = parameter.info;
    std::vector<AudioUnitParameterValue> values = {info.minValue, 0.5f * (info.minValue + info.maxValue),
                                                   info.defaultValue, info.maxValue};
    std::sort(values.begin(), values.end());
    std::vector<ShownValue> shown;
    for (const AudioUnitParameterValue value : values) {
        if (std::optional<std::string> text = valueText(unit, parameter.id, value)) {
            shown.push_back({value, std::move(*text)});
        }
    }
    return shown;
}

// The unit label the parameter's numbers are given with: its custom unit's name ("dB", "%"), or
// the label the unit's texts put after a number that is the value itself ("ms" of "10 ms"; not "s"
// of "3.00 s", which shows 3000 in other terms). "" when it has none.
std::string numberLabel(const Parameter& parameter, const std::vector<ShownValue>& samples) {
    if (!parameter.unitName.empty()) {
        return parameter.unitName;
    }
    for (const auto& [value, text] : samples) {
        const std::optional<NumberWithLabel> shown = numberWithLabel(text);
        if (shown && !shown->label.empty() && showsValue(*shown, value)) {
            return shown->label;
        }
    }
    return {};
}

// The texts the parameter shows in place of a number: its value strings ("Off", "On") and the
// texts without a number the unit shows across its range ("Dry", "Wet"), each once.
std::vector<std::string> displayTexts(const Parameter& parameter, const std::vector<ShownValue>& samples) {
    std::vector<std::string> texts = parameter.valueStrings;
    for (const ShownValue& sample : samples) {
        if (!sample.text.empty() && !numberWithLabel(sample.text) &&
            std::find(texts.begin(), texts.end(), sample.text) == texts.end()) {
            texts.push_back(sample.text);
        }
    }
    return texts;
}

// Labels of one quantity in two scales, as the unit's texts and users mix them ("500 ms", "0.5 s"):
// a number with `larger` is `factor` times that number with `smaller`.
struct LabelScale {
    std::string_view smaller;
    std::string_view larger;
    double factor;
};
constexpr LabelScale kLabelScales[] = {{"ms", "s", 1000.0}, {"Hz", "kHz", 1000.0}};

// The number of a text that is a number followed by `label`, in any case, with or without a blank.
std::optional<double> numberBefore(const std::string& text, std::string_view label) {
    if (label.empty() || text.size() <= label.size() ||
        lowerCase(text.substr(text.size() - label.size())) != lowerCase(std::string(label))) {
        return std::nullopt;
    }
    return plainNumber(trimmed(text.substr(0, text.size() - label.size())));
}

// The number a text gives in the parameter's own terms: a plain number, or one followed by the
// parameter's label ("5 ms", "5MS", "-30dB") or by the same quantity's label of the other scale
// ("0.5 s" is 500 for a parameter in ms).
std::optional<double> numberInOwnTerms(const std::string& text, const std::string& label) {
    if (const std::optional<double> number = plainNumber(text)) {
        return number;
    }
    if (const std::optional<double> number = numberBefore(text, label)) {
        return number;
    }
    for (const LabelScale& scale : kLabelScales) {
        if (label == scale.smaller) {
            if (const std::optional<double> number = numberBefore(text, scale.larger)) {
                return *number * scale.factor;
            }
        } else if (label == scale.larger) {
            if (const std::optional<double> number = numberBefore(text, scale.smaller)) {
                return *number / scale.factor;
            }
        }
    }
    return std::nullopt;
}

// True for a parameter that is a ratio: of the ratio unit, or in a clump named "Ratios".
bool isRatio(const Parameter& parameter) {
    return parameter.info.unit == kAudioUnitParameterUnit_Ratio || parameter.clumpName == "Ratios";
}

// The N of a ratio as users write it, "N:1" ("4:1", "2.5 : 1"), or nullopt.
std::optional<double> ratioNumber(const std::string& text) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || trimmed(text.substr(colon + 1)) != "1") {
        return std::nullopt;
    }
    return plainNumber(trimmed(text.substr(0, colon)));
}

} // namespace

AudioUnitParameterValue parseParameterValue(const Unit& unit, const Parameter& parameter,
                                            const std::string& text) {
    const AudioUnitParameterInfo& info = parameter.info;
    const std::vector<ShownValue> samples = sampleTexts(unit, parameter);
    const std::string label = numberLabel(parameter, samples);
    const std::string range = rangeText(parameter) + (label.empty() ? "" : " " + label);
    const std::string value = trimmed(text);
    const bool ratio = isRatio(parameter);
    std::optional<double> number = numberInOwnTerms(value, label);
    if (!number && ratio) {
        number = ratioNumber(value);
    }
    if (number) {
        if (static_cast<float>(*number) < info.minValue || static_cast<float>(*number) > info.maxValue) {
            throw InputError("value " + value + " is out of range for " + parameter.name + " (" + range +
                             ")");
        }
        return static_cast<AudioUnitParameterValue>(*number);
    }
    // A text such as "On" or "Wet": the unit reads it, and the unit's own text for the result
    // must be what was typed, so a text the unit only half understands is not taken silently.
    // A display text is found in any case ("wet"), and handed to the unit as the unit spells it.
    const std::vector<std::string> texts = displayTexts(parameter, samples);
    std::string spelled = value;
    for (const std::string& shownText : texts) {
        if (comparable(shownText) == comparable(value)) {
            spelled = shownText;
        }
    }
    const std::optional<AudioUnitParameterValue> read = valueFromText(unit, parameter.id, spelled);
    const std::optional<std::string> shown = read ? valueText(unit, parameter.id, *read) : std::nullopt;
    if (!shown || comparable(*shown) != comparable(value)) {
        std::string offered;
        for (const std::string& shownText : texts) {
            offered += (offered.empty() ? " or one of " : ", ") + quoted(shownText);
        }
        throw InputError(quoted(value) + " is not a value of " + parameter.name + ": give a number (" +
                         range + ")" + (ratio ? " or a ratio N:1" : "") + offered);
    }
    return *read;
}

void applySettings(const Unit& unit, const std::vector<Parameter>& parameters,
                   const std::vector<Setting>& settings) {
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
