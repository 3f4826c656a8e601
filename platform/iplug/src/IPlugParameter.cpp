/*
 * Implements a host parameter: fixed-size name, label and group fields, a range with an optional
 * step, a shape that maps values to and from the 0-1 normalised scale, and text conversion both
 * ways. InitDouble sets everything and must come before use; InitBool builds on it with a 0-1
 * stepped range and off and on display texts. Values taken through Set or InitDouble pass
 * Constrain, which snaps them to the step when stepped and then clamps them. Display tries a
 * display function, then an exact display text, then a number printed at the step's precision.
 * Parsing tries a display text, then a parse function, then the text's leading number.
 */
#include "IPlugParameter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace iplug {

namespace {

// Copies at most kMaxParamTextLen bytes, never ending inside a UTF-8 sequence.
void CopyText(char (&field)[kMaxParamTextLen + 1], const char* text) {
    // strnlen looks at most one byte past the limit, which is enough to tell that the text is too
    // long without reading further.
    size_t length = text ? strnlen(text, kMaxParamTextLen + 1) : 0;
    if (length > kMaxParamTextLen) {
        length = kMaxParamTextLen;
        // Backs off while the byte at the cut is a UTF-8 continuation byte (10xxxxxx). For a
        // two-byte character that starts at kMaxParamTextLen-1, length drops to
        // kMaxParamTextLen-1, so the whole character is left out.
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(field, text ? text : "", length);
    field[length] = '\0';
}

// How many times the step has to be multiplied by 10 to become whole; 6 if five are not enough.
int PrecisionOfStep(double step) {
    int precision = 0;
    // Step 0.25 becomes 2.5 and then 25, giving precision 2. A step that never becomes whole in
    // binary is stopped by the cap.
    while (precision < 6 && step != std::floor(step)) {
        step *= 10.0;
        ++precision;
    }
    return precision;
}

// The leading decimal number of a text (blanks and a sign allowed before it), 0 when there is none.
double LeadingNumber(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    // The sign is taken here because from_chars accepts no leading '+'; the number is negated at
    // the end.
    const bool negative = *text == '-';
    if (*text == '-' || *text == '+')
        ++text;
    // Requiring a digit or '.' keeps from_chars from reading words such as inf or nan, or a second
    // sign.
    if (!(std::isdigit(static_cast<unsigned char>(*text)) || *text == '.'))
        return 0.0;
    double number = 0.0;
    const auto [end, error] = std::from_chars(text, text + std::strlen(text), number);
    // An out-of-range number also reads as 0, because from_chars reports an error for it.
    if (error != std::errc() || std::isnan(number))
        return 0.0;
    return negative ? -number : number;
}

} // namespace

void IParam::ShapeLinear::Init(double min, double max) {
    mMin = min;
    // mRange is 0 when min equals max, and ValueToNormalized then returns 0 instead of dividing by
    // it.
    mRange = max - min;
}

double IParam::ShapeLinear::NormalizedToValue(double normalized) const {
    return mMin + mRange * normalized;
}

double IParam::ShapeLinear::ValueToNormalized(double value) const {
    return mRange != 0.0 ? (value - mMin) / mRange : 0.0;
}

void IParam::ShapeExp::Init(double min, double max) {
    // Logarithms need positive values, so a min of 0 or below is taken as 1e-8 for the curve. With
    // min 20 and max 20000, normalised 0.5 maps to 20 * sqrt(1000), about 632.5.
    const double lowest = min > 0.0 ? min : 1e-8;
    mLogMin = std::log(lowest);
    mLogRange = std::log(max / lowest);
}

double IParam::ShapeExp::NormalizedToValue(double normalized) const {
    return std::exp(mLogMin + normalized * mLogRange);
}

double IParam::ShapeExp::ValueToNormalized(double value) const {
    return mLogRange != 0.0 ? (std::log(value) - mLogMin) / mLogRange : 0.0;
}

// A linear shape over the default range is set up so that conversions work before InitDouble is
// called.
IParam::IParam() : mShape(std::make_unique<ShapeLinear>()) {
    mShape->Init(mMin, mMax);
}

void IParam::InitDouble(const char* name, double defaultValue, double min, double max, double step,
                        const char* label, int flags, const char* group, const Shape& shape, EParamUnit unit,
                        DisplayFunc displayFunc) {
    // Keeps the kTypeBool that InitBool sets just before it calls this.
    if (mType != kTypeBool)
        mType = kTypeDouble;
    CopyText(mName, name);
    CopyText(mLabel, label);
    CopyText(mGroup, group);
    mFlags = flags;
    mUnit = unit;
    mMin = min;
    // The range is at least one step wide: min 0, max 0, step 1 gives max 1. A negative step
    // counts as 0.
    mMax = std::max(max, min + std::max(step, 0.0));
    mStep = step;
    // Step 0.01 gives 2 decimals, and step 1 or 0 gives none.
    mDisplayPrecision = PrecisionOfStep(step);
    mShape = shape.Clone();
    // The shape is initialised only after mMin and mMax are final, so its curve follows the
    // widened range.
    mShape->Init(mMin, mMax);
    mDisplayFunction = std::move(displayFunc);
    // Constrain reads mFlags, mStep, mMin and mMax, so these must be set first. A stepped default
    // of 0.3 with step 0.25 becomes 0.25.
    mDefault = Constrain(defaultValue);
    mValue.store(mDefault);
}

void IParam::InitBool(const char* name, bool defaultValue, const char* label, int flags, const char* group,
                      const char* offText, const char* onText) {
    mType = kTypeBool;
    // A 0-1 range with step 1 and the stepped flag added makes a stored value round to 0 or 1.
    InitDouble(name, defaultValue ? 1.0 : 0.0, 0.0, 1.0, 1.0, label, flags | kFlagStepped, group,
               ShapeLinear(), kUnitCustom, nullptr);
    SetDisplayText(0.0, offText);
    SetDisplayText(1.0, onText);
}

void IParam::SetDisplayText(double value, const char* text) {
    // Entries are appended, and lookups return the first exact match, so a second text for the
    // same value is never shown.
    DisplayText& entry = mDisplayTexts.emplace_back();
    entry.mValue = value;
    CopyText(entry.mText, text);
}

double IParam::Constrain(double value) const {
    // Snaps to multiples of mStep counted from zero, not from mMin: step 0.5, min 0.2 and value
    // 0.9 give 1.0 before the clamp.
    if (GetStepped() && mStep > 0.0)
        value = mStep * std::round(value / mStep);
    return std::clamp(value, mMin, mMax);
}

void IParam::Set(double value) {
    const double constrained = Constrain(value);
    // NaN passes through round and clamp unchanged, so it is dropped here and the old value is
    // kept; an infinity is clamped.
    if (!std::isnan(constrained))
        mValue.store(constrained);
}

double IParam::ToNormalized(double value) const {
    const double normalized = mShape->ValueToNormalized(value);
    return normalized > 0.0 ? std::min(normalized, 1.0) : 0.0; // NaN gives 0 as well
}

double IParam::FromNormalized(double normalized) const {
    // Out-of-range and NaN inputs are pinned to 0..1 before the shape sees them.
    return mShape->NormalizedToValue(normalized > 0.0 ? std::min(normalized, 1.0) : 0.0);
}

void IParam::GetDisplay(double value, WDL_String& display, bool withDisplayText) const {
    if (mDisplayFunction) {
        // A display function replaces all other formatting, display texts included.
        mDisplayFunction(value, display);
        return;
    }
    if (withDisplayText) {
        if (const char* text = GetDisplayText(value)) {
            display.Set(text);
            return;
        }
    }
    if (mDisplayPrecision == 0) {
        // The zero check turns -0 into 0, so -0.4 prints as 0 rather than -0.
        const double rounded = std::round(value); // halves away from zero
        display.SetFormatted(kMaxParamDisplayLen, "%.0f", rounded == 0.0 ? 0.0 : rounded);
    } else {
        // With precision 2, for example from step 0.05, the value 3.14159 prints as 3.14.
        display.SetFormatted(kMaxParamDisplayLen, "%.*f", mDisplayPrecision, value);
    }
}

void IParam::GetDisplayForHost(double value, bool normalized, WDL_String& display) const {
    // Host displays always consult display texts, and the host may pass either a normalised value
    // or a plain one.
    GetDisplay(normalized ? FromNormalized(value) : value, display, true);
}

double IParam::StringToValue(const char* text) const {
    double value = 0.0;
    // An exact display-text match wins and is returned without passing Constrain.
    if (MapDisplayText(text, &value))
        return value;
    if (mDisplayParseFunction && text && mDisplayParseFunction(text, value))
        return Constrain(value);
    // A bool whose text matches neither display text and has no parse function reads as off.
    if (mType == kTypeBool)
        return 0.0;
    // "-12.5 dB" reads as -12.5, which is then snapped and clamped; text with no number gives a
    // constrained 0.
    return Constrain(LeadingNumber(text ? text : ""));
}

const char* IParam::GetLabel() const {
    // The unit label is hidden while the current value has a display text, such as a bool showing
    // its on text.
    return GetDisplayText(Value()) ? "" : mLabel;
}

const char* IParam::GetCustomUnit() const {
    // Only a custom unit with a non-empty label is reported.
    return mUnit == kUnitCustom && mLabel[0] ? mLabel : nullptr;
}

const char* IParam::GetDisplayTextAtIdx(int idx, double* pValue) const {
    if (idx < 0 || idx >= NDisplayTexts())
        return nullptr;
    const DisplayText& entry = mDisplayTexts[static_cast<size_t>(idx)];
    if (pValue)
        *pValue = entry.mValue;
    return entry.mText;
}

const char* IParam::GetDisplayText(double value) const {
    for (const DisplayText& entry : mDisplayTexts)
        if (entry.mValue == value)
            return entry.mText;
    return nullptr;
}

bool IParam::MapDisplayText(const char* text, double* pValue) const {
    if (!text)
        return false;
    for (const DisplayText& entry : mDisplayTexts) {
        if (std::strcmp(entry.mText, text) == 0) {
            *pValue = entry.mValue;
            return true;
        }
    }
    return false;
}

} // namespace iplug
