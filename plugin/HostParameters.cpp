/*
 * Configures one host parameter from a descriptor row. It picks a double or boolean initialiser
 * and a curve shape from the row's unit, name and group. A stepped parameter with text values then
 * gets one display text per step. Any other parameter gets a display precision derived from its
 * step, plus a display and parse pair chosen by unit or name. Each display function writes a short
 * text for a value, and the matching parse function reads back only the special forms that display
 * writes, such as kHz, seconds or named values.
 */
#include "HostParameters.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Example: 800 gives "800 Hz", 1500 gives "1.50 kHz" and 12000 gives "12.0 kHz".
void frequencyDisplay(double v, WDL_String& display) {
    if (v <= 999.0) {
        display.SetFormatted(7, "%.0f Hz", v);
    } else if (v <= 9999.0) {
        display.SetFormatted(8, "%.2f kHz", v * 0.001);
    } else {
        display.SetFormatted(8, "%.1f kHz", v * 0.001);
    }
}

// Values are in milliseconds. Above 999.9 they switch to seconds: 1500 gives "1.50 s", which
// timeParse reads back as 1500.
void timeDisplay(double v, WDL_String& display) {
    if (v <= 0.1) {
        display.Set("0 ms");
    } else if (v <= 9.9) {
        display.SetFormatted(7, "%.1f ms", v);
    } else if (v <= 999.9) {
        display.SetFormatted(7, "%.0f ms", v);
    } else {
        display.SetFormatted(7, "%.2f s", v * 0.001);
    }
}

// Values within 1 of either end of 0 to 100 snap to the names that mixParse reads back as exactly
// 0 or 100.
void mixDisplay(double v, WDL_String& display) {
    if (v <= 1.0) {
        display.Set("Dry");
    } else if (v >= 99.0) {
        display.Set("Wet");
    } else {
        display.SetFormatted(6, "%.0f %%", v);
    }
}

// Values within 0.01 of -1, 1 or 0 show as L, R or C; panParse maps those back to exactly -1, 1
// and 0.
void panDisplay(double v, WDL_String& display) {
    if (v <= -0.99) {
        display.Set("L");
    } else if (v >= 0.99) {
        display.Set("R");
    } else if (std::fabs(v) <= 0.01) {
        display.Set("C");
    } else {
        display.SetFormatted(5, "%.2f", v);
    }
}

void decibelDisplay(double v, WDL_String& display) {
    if (std::fabs(v) <= 0.1) {
        display.Set("0");
    } else if (std::fabs(v) <= 9.9) {
        display.SetFormatted(4, "%.1f", v);
    } else {
        display.SetFormatted(3, "%.0f", v);
    }
}

namespace {

// All-blank text gives an empty view; otherwise spaces and tabs are stripped from both ends.
std::string_view trimmed(std::string_view text) {
    const size_t begin = text.find_first_not_of(" \t");
    if (begin == std::string_view::npos) {
        return {};
    }
    return text.substr(begin, text.find_last_not_of(" \t") - begin + 1);
}

// The number of a text that is a number followed by the given unit (blanks around it allowed).
std::optional<double> numberWithUnit(const char* text, std::string_view unit) {
    std::string_view view = trimmed(text);
    // The text must be longer than the unit, so a bare "kHz" fails. With unit "s", "10 ms" passes
    // this test, but its remainder "10 m" fails the full-consumption test below.
    if (view.size() <= unit.size() || view.substr(view.size() - unit.size()) != unit) {
        return std::nullopt;
    }
    view = trimmed(view.substr(0, view.size() - unit.size()));
    double number = 0.0;
    // from_chars must consume the whole remainder, so "1.5x kHz" fails. Empty or non-finite
    // numbers also fail.
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), number);
    if (view.empty() || error != std::errc() || end != view.data() + view.size() || !std::isfinite(number)) {
        return std::nullopt;
    }
    return number;
}

// The value of a text that is one of the named values (blanks around it allowed).
bool namedValue(const char* text, std::initializer_list<std::pair<std::string_view, double>> names,
                double& value) {
    // The match is exact and case-sensitive after trimming.
    for (const auto& [name, named] : names) {
        if (trimmed(text) == name) {
            value = named;
            return true;
        }
    }
    return false;
}

// The readers of the display functions' own forms: "1.50 kHz", "3.00 s", "Wet", "L". Every other
// text ("250 Hz", "10 ms", "50 %", "-12") is read as its leading number.
bool frequencyParse(const char* text, double& value) {
    // Example: "1.50 kHz" gives 1500. Any other text returns false and leaves value unchanged.
    const std::optional<double> kilohertz = numberWithUnit(text, "kHz");
    if (kilohertz) {
        value = *kilohertz * 1000.0;
    }
    return kilohertz.has_value();
}

bool timeParse(const char* text, double& value) {
    const std::optional<double> seconds = numberWithUnit(text, "s");
    if (seconds) {
        value = *seconds * 1000.0;
    }
    return seconds.has_value();
}

bool mixParse(const char* text, double& value) {
    return namedValue(text, {{"Dry", 0.0}, {"Wet", 100.0}}, value);
}

bool panParse(const char* text, double& value) {
    return namedValue(text, {{"L", -1.0}, {"R", 1.0}, {"C", 0.0}}, value);
}

struct DisplayFunctions {
    iplug::IParam::DisplayFunc display;
    iplug::IParam::DisplayParseFunc parse;
};

// Unit is tested before name, so a "Mix" row with unit "ms" gets the time functions. No match
// returns an empty pair.
DisplayFunctions displayFunctionsFor(std::string_view unit, std::string_view name) {
    if (unit == "Hz") {
        return {frequencyDisplay, frequencyParse};
    }
    if (unit == "ms") {
        return {timeDisplay, timeParse};
    }
    if (name == "Mix") {
        return {mixDisplay, mixParse};
    }
    if (name == "Pan") {
        return {panDisplay, panParse};
    }
    if (unit == "dB") {
        return {decibelDisplay, nullptr}; // its texts are plain numbers
    }
    return {};
}

// Adds piece k of the "|"-separated texts as the display text of value k; empty pieces are skipped.
void addDisplayTexts(iplug::IParam& param, std::string_view texts) {
    // value counts only non-empty pieces, so "A||B" gives A to 0 and B to 1.
    int value = 0;
    while (!texts.empty()) {
        const size_t bar = texts.find('|');
        const std::string_view piece = texts.substr(0, bar);
        if (!piece.empty()) {
            param.SetDisplayText(value++, std::string(piece).c_str());
        }
        // The last piece has no bar after it, so the rest becomes empty and the loop ends.
        texts = bar == std::string_view::npos ? std::string_view{} : texts.substr(bar + 1);
    }
}

} // namespace

void setUpHostParameter(iplug::IParam& param, const ParameterDescriptor& row) {
    using iplug::IParam;
    const std::string_view unit = row.unit;
    const std::string_view name = row.displayName;
    const std::string_view textValues = row.textValues;

    int flags = IParam::kNoFlags;
    if (!textValues.empty()) {
        flags |= IParam::kFlagStepped;
    }
    if (!row.automatable) {
        flags |= IParam::kFlagCannotAutomate;
    }

    auto initContinuous = [&](const IParam::Shape& shape, const char* label) {
        param.InitDouble(row.displayName, row.initialValue, row.minimum, row.maximum, row.step, label, flags,
                         row.group, shape, IParam::kUnitCustom, nullptr);
    };
    // A group containing "Ratios" is also exponential. The label is empty here; the display
    // functions print their own unit text, if any.
    if (unit == "Hz" || unit == "ms" ||
        std::string_view(row.group).find("Ratios") != std::string_view::npos) {
        initContinuous(IParam::ShapeExp(), "");
    } else if (name == "Mix" || name == "Pan") {
        initContinuous(IParam::ShapeLinear(), "");
    } else if (!row.boolean) {
        initContinuous(IParam::ShapeLinear(), row.unit);
    } else {
        std::string offText = "Off";
        std::string onText = "On";
        if (!textValues.empty()) {
            // The first piece is the off text and everything after the first bar is the on text,
            // so a single piece such as "Bypass" is used for both.
            const size_t bar = textValues.find('|');
            offText = std::string(textValues.substr(0, bar));
            onText = bar == std::string_view::npos ? offText : std::string(textValues.substr(bar + 1));
        }
        // An initial value above 0.5 means on.
        param.InitBool(row.displayName, row.initialValue > 0.5f, "", flags, row.group, offText.c_str(),
                       onText.c_str());
    }

    if (!row.boolean && !textValues.empty()) {
        addDisplayTexts(param, textValues);
        return; // keeps the precision the initialiser derived, and no display function
    }
    // The step is floored at 0.001, so precision is at most 3. A step of 0.01 gives 2 digits and a
    // step of 0.5 gives 0.
    param.SetDisplayPrecision(static_cast<int>(-std::log10(std::max(row.step, 0.001f))));
    DisplayFunctions functions = displayFunctionsFor(unit, name);
    param.SetDisplayFunc(std::move(functions.display));
    param.SetDisplayParseFunc(std::move(functions.parse));
}
