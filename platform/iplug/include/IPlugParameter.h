#pragma once

#include "IPlugConstants.h"
#include "wdlstring.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace iplug {

// One host parameter: its range, step, shape, texts and its current value. Everything but the
// value is set up once, before other threads see the parameter; the value is atomic, so the
// host's threads, the audio thread and the editor may read and write it at any time.
class IParam {
  public:
    enum EParamType { kTypeNone, kTypeBool, kTypeDouble };

    enum EFlags { kNoFlags = 0, kFlagCannotAutomate = 1, kFlagStepped = 2 };

    enum EParamUnit {
        kUnitPercentage,
        kUnitSeconds,
        kUnitMilliseconds,
        kUnitSamples,
        kUnitDB,
        kUnitLinearGain,
        kUnitPan,
        kUnitPhase,
        kUnitDegrees,
        kUnitMeters,
        kUnitRate,
        kUnitRatio,
        kUnitFrequency,
        kUnitOctaves,
        kUnitCents,
        kUnitAbsCents,
        kUnitSemitones,
        kUnitMIDINote,
        kUnitMIDICtrlNum,
        kUnitBPM,
        kUnitBeats,
        kUnitCustom // 21
    };

    enum EDisplayType { kDisplayLinear, kDisplayLog };

    // Fills the string with the text of a real (not normalised) value.
    using DisplayFunc = std::function<void(double value, WDL_String& display)>;
    // Reads a text that the display function writes back into the real value it stands for; false
    // when the text is none of the display function's own forms (a plain number, say).
    using DisplayParseFunc = std::function<bool(const char* text, double& value)>;

    // The map between a value and its normalised form in [0, 1], prepared for one range.
    class Shape {
      public:
        virtual ~Shape() = default;
        virtual std::unique_ptr<Shape> Clone() const = 0;
        virtual void Init(double min, double max) = 0;
        virtual EDisplayType GetDisplayType() const = 0;
        virtual double NormalizedToValue(double normalized) const = 0;
        virtual double ValueToNormalized(double value) const = 0;
    };

    // v = min + (max - min) n
    class ShapeLinear : public Shape {
      public:
        ShapeLinear() : mMin(0.0), mRange(1.0) {}
        std::unique_ptr<Shape> Clone() const override { return std::make_unique<ShapeLinear>(*this); }
        void Init(double min, double max) override;
        EDisplayType GetDisplayType() const override { return kDisplayLinear; }
        double NormalizedToValue(double normalized) const override;
        double ValueToNormalized(double value) const override;

      private:
        double mMin;
        double mRange; // max - min
    };

    // v = exp(ln m' + n ln(max / m')), with m' = min, or 1e-8 when min <= 0.
    class ShapeExp : public Shape {
      public:
        ShapeExp() : mLogMin(0.0), mLogRange(1.0) {}
        std::unique_ptr<Shape> Clone() const override { return std::make_unique<ShapeExp>(*this); }
        void Init(double min, double max) override;
        EDisplayType GetDisplayType() const override { return kDisplayLog; }
        double NormalizedToValue(double normalized) const override;
        double ValueToNormalized(double value) const override;

      private:
        double mLogMin;   // ln m'
        double mLogRange; // ln(max / m')
    };

    IParam();
    IParam(const IParam&) = delete;
    IParam& operator=(const IParam&) = delete;

    // Sets the parameter up as continuous (a boolean one stays boolean): the maximum is raised
    // to min + step if below that, the default is snapped (when stepped) and clamped like any
    // setting and becomes the value, and the display precision is derived from the step.
    void InitDouble(const char* name, double defaultValue, double min, double max, double step,
                    const char* label = "", int flags = kNoFlags, const char* group = "",
                    const Shape& shape = ShapeLinear(), EParamUnit unit = kUnitCustom,
                    DisplayFunc displayFunc = nullptr);
    // An off/on switch: range 0 to 1, step 1, stepped, with the display texts off and on.
    void InitBool(const char* name, bool defaultValue, const char* label = "", int flags = kNoFlags,
                  const char* group = "", const char* offText = "off", const char* onText = "on");

    void SetDisplayText(double value, const char* text);
    void SetDisplayPrecision(int decimals) { mDisplayPrecision = decimals; }
    void SetDisplayFunc(DisplayFunc displayFunc) { mDisplayFunction = std::move(displayFunc); }
    void SetDisplayParseFunc(DisplayParseFunc parseFunc) { mDisplayParseFunction = std::move(parseFunc); }

    // The value as a host setting stores it: snapped to the step grid when stepped (halves away
    // from zero), clamped to the range. A NaN leaves the value as it was.
    void Set(double value);
    void SetNormalized(double normalized) { Set(FromNormalized(normalized)); }
    void SetToDefault() { Set(mDefault); }
    double Value() const { return mValue.load(); }
    double GetNormalized() const { return ToNormalized(Value()); }
    // What Set would store, without storing it.
    double Constrain(double value) const;

    double ToNormalized(double value) const; // through the shape, clamped to [0, 1]
    double FromNormalized(double normalized) const;

    // The text of a value: the display function's output if there is one; otherwise, when asked
    // for, a display text whose value equals it exactly; otherwise the value printed with the
    // display precision (at most kMaxParamDisplayLen characters).
    void GetDisplay(double value, WDL_String& display, bool withDisplayText = true) const;
    // The text a host sees for a value, real or normalised; display texts included.
    void GetDisplayForHost(double value, bool normalized, WDL_String& display) const;
    // The value of a text typed in the host: a display text gives its value; a text the display
    // parse function reads gives its value, snapped and clamped; for a boolean any other text
    // gives 0; otherwise the leading decimal number (0 if none), snapped and clamped.
    double StringToValue(const char* text) const;

    const char* GetName() const { return mName; }
    const char* GetGroup() const { return mGroup; }
    // The label shown after a value in a caption; empty while the current value has a display text.
    const char* GetLabel() const;
    // The label as the unit name a host shows: only for the custom unit and a non-empty label.
    const char* GetCustomUnit() const;
    EParamType Type() const { return mType; }
    EParamUnit Unit() const { return mUnit; }
    int GetFlags() const { return mFlags; }
    bool GetStepped() const { return (mFlags & kFlagStepped) != 0; }
    bool GetCanAutomate() const { return (mFlags & kFlagCannotAutomate) == 0; }
    double GetMin() const { return mMin; }
    double GetMax() const { return mMax; }
    double GetStep() const { return mStep; }
    double GetDefault() const { return mDefault; }
    int GetDisplayPrecision() const { return mDisplayPrecision; }
    const Shape& GetShape() const { return *mShape; }
    bool IsExponential() const { return mShape->GetDisplayType() == kDisplayLog; }
    bool HasDisplayFunc() const { return static_cast<bool>(mDisplayFunction); }

    int NDisplayTexts() const { return static_cast<int>(mDisplayTexts.size()); }
    bool HasDisplayTexts() const { return !mDisplayTexts.empty(); }
    // Text of display text idx (nullptr when out of range), its value into pValue if given.
    const char* GetDisplayTextAtIdx(int idx, double* pValue = nullptr) const;
    // The display text whose value equals value exactly, or nullptr.
    const char* GetDisplayText(double value) const;
    // The value of the display text equal to text; false when there is none.
    bool MapDisplayText(const char* text, double* pValue) const;

  private:
    struct DisplayText {
        double mValue;
        char mText[kMaxParamTextLen + 1];
    };

    EParamType mType = kTypeNone;
    EParamUnit mUnit = kUnitCustom;
    int mFlags = kNoFlags;
    double mMin = 0.0;
    double mMax = 1.0;
    double mStep = 1.0;
    double mDefault = 0.0;
    int mDisplayPrecision = 0;
    std::atomic<double> mValue{0.0};
    char mName[kMaxParamTextLen + 1] = {};
    char mLabel[kMaxParamTextLen + 1] = {};
    char mGroup[kMaxParamTextLen + 1] = {};
    std::unique_ptr<Shape> mShape;
    DisplayFunc mDisplayFunction;
    DisplayParseFunc mDisplayParseFunction;
    std::vector<DisplayText> mDisplayTexts;
};

} // namespace iplug
