#pragma once

// The editor's value types: colours, rectangles, text styles, blends, patterns, the vector-control
// style, pointer modifiers and cursor shapes.

#include <algorithm>
#include <cstring>

namespace iplug::igraphics {

// A colour as alpha, red, green, blue, each 0 to 255 (not premultiplied).
struct IColor {
    int A = 255;
    int R = 0;
    int G = 0;
    int B = 0;

    constexpr IColor() = default;
    constexpr IColor(int a, int r, int g, int b) : A(a), R(r), G(g), B(b) {}
    constexpr bool operator==(const IColor&) const = default;

    // The same colour with alpha = opacity * 255, truncated (0.5 gives 127).
    constexpr IColor WithOpacity(float opacity) const {
        return IColor(static_cast<int>(opacity * 255.f), R, G, B);
    }
};

inline constexpr IColor COLOR_TRANSPARENT(0, 0, 0, 0);
inline constexpr IColor COLOR_BLACK(255, 0, 0, 0);
inline constexpr IColor COLOR_WHITE(255, 255, 255, 255);

// A rectangle in logical pixels: left, top, right, bottom.
struct IRECT {
    float L = 0.f;
    float T = 0.f;
    float R = 0.f;
    float B = 0.f;

    constexpr IRECT() = default;
    constexpr IRECT(float l, float t, float r, float b) : L(l), T(t), R(r), B(b) {}
    constexpr bool operator==(const IRECT&) const = default;

    constexpr float W() const { return R - L; }
    constexpr float H() const { return B - T; }
    constexpr float MW() const { return 0.5f * (L + R); }
    constexpr float MH() const { return 0.5f * (T + B); }
    constexpr bool Empty() const { return !(R > L && B > T); }

    // Left and top edges inclusive, right and bottom exclusive.
    constexpr bool Contains(float x, float y) const { return x >= L && x < R && y >= T && y < B; }
    constexpr bool Intersects(const IRECT& o) const { return L < o.R && o.L < R && T < o.B && o.T < B; }
    constexpr IRECT Intersect(const IRECT& o) const {
        return IRECT(std::max(L, o.L), std::max(T, o.T), std::min(R, o.R), std::min(B, o.B));
    }
    // The smallest rectangle holding both; an empty rectangle counts as nothing.
    constexpr IRECT Union(const IRECT& o) const {
        if (Empty()) {
            return o;
        }
        if (o.Empty()) {
            return *this;
        }
        return IRECT(std::min(L, o.L), std::min(T, o.T), std::max(R, o.R), std::max(B, o.B));
    }
    // Grown by p on every side (shrunk for negative p).
    constexpr IRECT GetPadded(float p) const { return IRECT(L - p, T - p, R + p, B + p); }
    constexpr IRECT GetPadded(float l, float t, float r, float b) const {
        return IRECT(L + l, T + t, R + r, B + b);
    }
    // A rectangle of the given size with the same centre.
    constexpr IRECT GetCentredInside(float w, float h) const {
        return IRECT(MW() - 0.5f * w, MH() - 0.5f * h, MW() + 0.5f * w, MH() + 0.5f * h);
    }
};

enum class EAlign { Near, Center, Far };
enum class EVAlign { Top, Middle, Bottom };

inline constexpr float DEFAULT_TEXT_SIZE = 14.f;
inline constexpr const char* DEFAULT_FONT = "Roboto-Regular";

// A text style. The font is named by the ID it was loaded under (LoadFont).
struct IText {
    char mFont[64] = {};
    float mSize = DEFAULT_TEXT_SIZE;
    IColor mFGColor = COLOR_BLACK;
    IColor mTextEntryBGColor = COLOR_WHITE;
    IColor mTextEntryFGColor = COLOR_BLACK;
    float mAngle = 0.f;
    EAlign mAlign = EAlign::Center;
    EVAlign mVAlign = EVAlign::Middle;

    IText(float size = DEFAULT_TEXT_SIZE, const IColor& color = COLOR_BLACK, const char* fontID = nullptr,
          EAlign align = EAlign::Center, EVAlign valign = EVAlign::Middle, float angle = 0.f,
          const IColor& textEntryBGColor = COLOR_WHITE, const IColor& textEntryFGColor = COLOR_BLACK)
        : mSize(size), mFGColor(color), mTextEntryBGColor(textEntryBGColor),
          mTextEntryFGColor(textEntryFGColor), mAngle(angle), mAlign(align), mVAlign(valign) {
        std::strncpy(mFont, fontID != nullptr ? fontID : DEFAULT_FONT, sizeof(mFont) - 1);
    }
    IText(float size, EVAlign valign, const IColor& color = COLOR_BLACK)
        : IText(size, color, nullptr, EAlign::Center, valign) {}

    IText WithSize(float size) const {
        IText t = *this;
        t.mSize = size;
        return t;
    }
    IText WithFGColor(const IColor& color) const {
        IText t = *this;
        t.mFGColor = color;
        return t;
    }
    IText WithVAlign(EVAlign valign) const {
        IText t = *this;
        t.mVAlign = valign;
        return t;
    }
};

// How a drawing is composited: source-over with an overall opacity.
struct IBlend {
    float mWeight = 1.f;
};

// A fill: only solid colours are needed.
struct IPattern {
    IColor mColor;
    IPattern(const IColor& color) : mColor(color) {} // NOLINT: a colour is a solid pattern
};

// The colour slots of a vector control's style.
enum EVColor { kBG, kFG, kPR, kFR, kHL, kSH, kX1, kX2, kX3, kNumVColors };

struct IVColorSpec {
    IColor mColors[kNumVColors] = {COLOR_TRANSPARENT, COLOR_BLACK, COLOR_BLACK, COLOR_BLACK, COLOR_TRANSPARENT,
                                   IColor(60, 0, 0, 0), COLOR_TRANSPARENT, COLOR_TRANSPARENT, COLOR_TRANSPARENT};
    const IColor& GetColor(EVColor c) const { return mColors[c]; }
};

inline const IText DEFAULT_LABEL_TEXT{19.f, EVAlign::Top};
inline const IText DEFAULT_VALUE_TEXT{DEFAULT_TEXT_SIZE, EVAlign::Bottom};

// The look of a vector-drawn control, fields in the framework's order.
struct IVStyle {
    bool hideCursor = true;
    bool showLabel = true;
    bool showValue = true;
    bool drawFrame = true;
    bool drawShadows = true;
    bool emboss = false;
    float roundness = 0.f;
    float frameThickness = 1.f;
    float shadowOffset = 3.f;
    float widgetFrac = 1.f;
    float angle = 0.f;
    IVColorSpec colorSpec;
    IText labelText = DEFAULT_LABEL_TEXT;
    IText valueText = DEFAULT_VALUE_TEXT;

    IVStyle WithColor(EVColor slot, const IColor& color) const {
        IVStyle s = *this;
        s.colorSpec.mColors[slot] = color;
        return s;
    }
    IVStyle WithLabelText(const IText& text) const {
        IVStyle s = *this;
        s.labelText = text;
        return s;
    }
    IVStyle WithDrawFrame(bool draw = true) const {
        IVStyle s = *this;
        s.drawFrame = draw;
        return s;
    }
};

// The state of the pointer's buttons and the keyboard's modifier keys with a pointer event.
struct IMouseMod {
    bool L = false; // left button
    bool R = false; // right button
    bool S = false; // shift
    bool C = false; // command / control
    bool A = false; // alt / option
};

// Cursor shapes an editor asks for.
enum class ECursor { ARROW, HAND, SIZENWSE, SIZENS, SIZEWE };

// What a corner-resizer drag changes: the draw scale (the logical size stays), or the size.
enum class EUIResizerMode { Scale, Size };

inline constexpr int kNoTag = -1;
inline constexpr int kNoValIdx = -1;

} // namespace iplug::igraphics
