#include "HostParameters.h"

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

void frequencyDisplay(double v, WDL_String& display) {
    if (v <= 999.0) {
        display.SetFormatted(7, "%.0f Hz", v);
    } else if (v <= 9999.0) {
        display.SetFormatted(8, "%.2f kHz", v * 0.001);
    } else {
        display.SetFormatted(8, "%.1f kHz", v * 0.001);
    }
}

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

void mixDisplay(double v, WDL_String& display) {
    if (v <= 1.0) {
        display.Set("Dry");
    } else if (v >= 99.0) {
        display.Set("Wet");
    } else {
        display.SetFormatted(6, "%.0f %%", v);
    }
}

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

iplug::IParam::DisplayFunc displayFunctionFor(std::string_view unit, std::string_view name) {
    if (unit == "Hz") {
        return frequencyDisplay;
    }
    if (unit == "ms") {
        return timeDisplay;
    }
    if (name == "Mix") {
        return mixDisplay;
    }
    if (name == "Pan") {
        return panDisplay;
    }
    if (unit == "dB") {
        return decibelDisplay;
    }
    return nullptr;
}

// Adds piece k of the "|"-separated texts as the display text of value k; empty pieces are skipped.
void addDisplayTexts(iplug::IParam& param, std::string_view texts) {
    int value = 0;
    while (!texts.empty()) {
        const size_t bar = texts.find('|');
        const std::string_view piece = texts.substr(0, bar);
        if (!piece.empty()) {
            param.SetDisplayText(value++, std::string(piece).c_str());
        }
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
            const size_t bar = textValues.find('|');
            offText = std::string(textValues.substr(0, bar));
            onText = bar == std::string_view::npos ? offText : std::string(textValues.substr(bar + 1));
        }
        param.InitBool(row.displayName, row.initialValue > 0.5f, "", flags, row.group, offText.c_str(),
                       onText.c_str());
    }

    if (!row.boolean && !textValues.empty()) {
        addDisplayTexts(param, textValues);
        return; // keeps the precision the initialiser derived, and no display function
    }
    param.SetDisplayPrecision(static_cast<int>(-std::log10(std::max(row.step, 0.001f))));
    param.SetDisplayFunc(displayFunctionFor(unit, name));
}
