/*
 * Draws an editor's controls with Cairo into an ARGB32 image surface sized to the window in screen
 * pixels, while controls work in logical pixels multiplied by the draw scale. IGraphics owns every
 * control, namely an optional background panel, the attached list and an optional corner resizer.
 * It routes pointer events to them, and on each display tick collects the dirty controls' areas
 * and redraws everything that reaches them. Text uses FreeType faces found through LocateResource
 * and a cache of rendered masks; SVGs are rendered with librsvg. Resize replaces both the surface
 * and the mask cache.
 */
#include "IGraphics.h"

#include "IControls.h"
#include "IGraphicsEditorDelegate.h"
#include "IPlugParameter.h"

#include <CoreFoundation/CFBundle.h>
#include <CoreFoundation/CFString.h>
#include <CoreFoundation/CFURL.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <list>
#include <numbers>
#include <unordered_map>

namespace iplug::igraphics {

namespace {

// Every control draws into its rectangle grown by this much, so antialiased edges are kept.
constexpr float kClipPadding = 0.75f;

float Opacity(const IBlend* blend) {
    // A null blend means full opacity.
    return blend != nullptr ? blend->mWeight : 1.f;
}

void SetSourceColor(cairo_t* cr, const IColor& color, const IBlend* blend) {
    // IColor channels run from 0 to 255, and the blend weight multiplies the alpha: alpha 255 with
    // weight 0.5 draws at half opacity.
    cairo_set_source_rgba(cr, color.R / 255.0, color.G / 255.0, color.B / 255.0,
                          color.A / 255.0 * static_cast<double>(Opacity(blend)));
}

void PathRect(cairo_t* cr, const IRECT& r) {
    // This only adds the path; the caller fills, strokes or clips it.
    cairo_rectangle(cr, r.L, r.T, r.W(), r.H());
}

// A FreeType face and the library it came from, released together when Cairo lets go of the
// font face made from them.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    // The face is let go before the library it was created from.
    ~FreeTypeFace() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

// Cairo tells user data apart only by this key's address; its contents are never read.
const cairo_user_data_key_t kFreeTypeFaceKey{};

} // namespace

// Shared among copies of an ISVG through shared_ptr, so the librsvg handle is released with the
// last copy.
struct SVGDocument {
    RsvgHandle* handle = nullptr;
    double width = 0.0; // pixels at the dpi it was loaded with
    double height = 0.0;
    ~SVGDocument() {
        if (handle != nullptr) {
            g_object_unref(handle);
        }
    }
};

struct IGraphics::FontFace {
    std::string id;
    cairo_font_face_t* face = nullptr;
    // Destroying the Cairo face drops this list's reference; once no other reference remains, the
    // FreeType data attached in LoadFont goes with it.
    ~FontFace() { cairo_font_face_destroy(face); }
};

// The surface is width x height screen pixels, and the context is scaled once so controls draw in
// logical pixels. Copying is deleted because both pointers are owned and would otherwise be
// destroyed twice.
struct IGraphics::DrawingSurface {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;

    DrawingSurface(int width, int height, float scale)
        : surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height)), cr(cairo_create(surface)) {
        cairo_scale(cr, scale, scale);
    }
    ~DrawingSurface() {
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
    }
    DrawingSurface(const DrawingSurface&) = delete;
    DrawingSurface& operator=(const DrawingSurface&) = delete;
};

// The coverage of texts drawn before, each filled once from its glyph outlines at its place within
// a screen pixel (to a 64th of one), so that a redraw composites the mask instead of filling the
// outlines again. The least recently drawn texts are let go first.
struct IGraphics::TextMasks {
    struct Mask {
        cairo_surface_t* surface; // A8, in screen pixels
        int left;                 // its top-left corner from the whole screen pixel of the text's origin
        int top;
    };
    // Once 256 masks are held, each new one evicts the least recently drawn.
    static constexpr size_t kCapacity = 256;

    using Entry = std::pair<std::string, Mask>;
    std::list<Entry> recent; // most recently drawn first
    // byKey maps each key to its node in recent. List iterators stay valid when splice moves a
    // node, so a hit never has to update the map.
    std::unordered_map<std::string, std::list<Entry>::iterator> byKey;

    TextMasks() = default;
    TextMasks(const TextMasks&) = delete;
    TextMasks& operator=(const TextMasks&) = delete;
    ~TextMasks() {
        for (Entry& entry : recent) {
            cairo_surface_destroy(entry.second.surface);
        }
    }

    const Mask* find(const std::string& key) {
        const auto found = byKey.find(key);
        if (found == byKey.end()) {
            return nullptr;
        }
        // A hit moves the entry to the front, making it the last to be evicted.
        recent.splice(recent.begin(), recent, found->second);
        return &found->second->second;
    }
    const Mask& add(const std::string& key, const Mask& mask) {
        // DrawText adds a key only after find missed it, so the new key is not yet in byKey.
        if (recent.size() == kCapacity) {
            // The evicted surface is destroyed here, so a Mask pointer from find or add stays
            // usable only until the next add or until the cache is replaced.
            cairo_surface_destroy(recent.back().second.surface);
            byKey.erase(recent.back().first);
            recent.pop_back();
        }
        recent.emplace_front(key, mask);
        byKey.emplace(key, recent.begin());
        return recent.front().second;
    }
};

float ISVG::W() const {
    // The size is in pixels at the dpi the document was loaded with; an ISVG without a document
    // measures 0.
    return mDoc != nullptr ? static_cast<float>(mDoc->width) : 0.f;
}

float ISVG::H() const {
    return mDoc != nullptr ? static_cast<float>(mDoc->height) : 0.f;
}

IColor IRaster::At(int x, int y) const {
    // Outside the image, or with no pixels, the result is transparent rather than a read out of
    // range.
    if (pixels == nullptr || x < 0 || y < 0 || x >= width || y >= height) {
        return COLOR_TRANSPARENT;
    }
    // strideBytes / 4 is the row length in pixels, which may exceed width.
    const std::uint32_t p =
        pixels[static_cast<size_t>(y) * static_cast<size_t>(strideBytes / 4) + static_cast<size_t>(x)];
    // Cairo's ARGB32 is premultiplied, with alpha in the top byte of each native 32-bit word.
    const int a = static_cast<int>(p >> 24);
    if (a == 0) {
        return COLOR_TRANSPARENT;
    }
    const auto unpremultiply = [a](std::uint32_t c) {
        // This undoes the premultiplication with rounding: a channel stored as 64 at alpha 128
        // gives (64 * 255 + 64) / 128 = 128.
        return static_cast<int>((c & 0xffu) * 255u + static_cast<unsigned>(a) / 2u) / a;
    };
    return IColor(a, unpremultiply(p >> 16), unpremultiply(p >> 8), unpremultiply(p));
}

// A resize drag can change the scale only to between half and twice the starting scale. The
// surface size comes from WindowWidth and WindowHeight, which read mWidth, mHeight and mDrawScale.
// Those members must therefore be declared, and so initialized, before mSurface.
IGraphics::IGraphics(IGEditorDelegate& delegate, int width, int height, int fps, float scale)
    : mDelegate(delegate), mWidth(width), mHeight(height), mFPS(fps), mDrawScale(scale),
      mMinScale(scale * 0.5f), mMaxScale(scale * 2.f),
      mSurface(std::make_unique<DrawingSurface>(WindowWidth(), WindowHeight(), scale)),
      mTextMasks(std::make_unique<TextMasks>()) {}

IGraphics::~IGraphics() {
    // Controls are removed first, and the capture and hover pointers are cleared with them.
    RemoveAllControls();
}

int IGraphics::WindowWidth() const {
    // The window size is in screen pixels, truncated: 301 logical pixels at scale 1.5 give 451.
    return static_cast<int>(static_cast<float>(mWidth) * mDrawScale);
}

int IGraphics::WindowHeight() const {
    return static_cast<int>(static_cast<float>(mHeight) * mDrawScale);
}

// --- resources ------------------------------------------------------------------------------

std::string IGraphics::LocateResource(const char* fileName) const {
    // The bundle named by mBundleID is searched first, then the shared resources folder in the
    // user's Application Support. An empty string means not found.
    if (fileName == nullptr || *fileName == '\0') {
        return "";
    }
    if (!mBundleID.empty()) {
        // Each CF object from a Create or Copy call is released on every path once it has been
        // used.
        CFStringRef bundleID = CFStringCreateWithCString(nullptr, mBundleID.c_str(), kCFStringEncodingUTF8);
        CFBundleRef bundle = bundleID != nullptr ? CFBundleGetBundleWithIdentifier(bundleID) : nullptr;
        if (bundleID != nullptr) {
            CFRelease(bundleID);
        }
        CFStringRef name =
            bundle != nullptr ? CFStringCreateWithCString(nullptr, fileName, kCFStringEncodingUTF8) : nullptr;
        if (name != nullptr) {
            CFURLRef url = CFBundleCopyResourceURL(bundle, name, nullptr, nullptr);
            CFRelease(name);
            if (url != nullptr) {
                // CFURLGetFileSystemRepresentation writes a NUL-terminated path into the buffer,
                // and the string is then cut at that NUL.
                std::string path(4096, '\0');
                const bool ok = CFURLGetFileSystemRepresentation(
                    url, true, reinterpret_cast<UInt8*>(path.data()), static_cast<CFIndex>(path.size()));
                CFRelease(url);
                if (ok) {
                    path.resize(std::strlen(path.c_str()));
                    return path;
                }
            }
        }
    }
    // The path is HOME/Library/Application Support/mSharedResourcesSubPath/fileName, and it counts
    // only if it is a regular file. File system errors count as not found.
    if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
        const std::filesystem::path path = std::filesystem::path(home) / "Library" / "Application Support" /
                                           mSharedResourcesSubPath / fileName;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) {
            return path.string();
        }
    }
    return "";
}

bool IGraphics::LoadFont(const char* fontID, const char* fileName) {
    const std::string path = LocateResource(fileName);
    // A missing file or a null ID fails before FreeType is touched.
    if (fontID == nullptr || path.empty()) {
        return false;
    }
    auto ft = std::make_unique<FreeTypeFace>();
    if (FT_Init_FreeType(&ft->library) != 0) {
        // A failed init or open resets the pointer so the FreeTypeFace destructor does not release
        // what was never made; the unique_ptr frees the rest.
        ft->library = nullptr;
        return false;
    }
    if (FT_New_Face(ft->library, path.c_str(), 0, &ft->face) != 0) {
        ft->face = nullptr;
        return false;
    }
    // The Cairo face uses the FT_Face without owning it. Attaching the FreeTypeFace as user data
    // makes Cairo delete it, face and library together, when the font face's last reference goes.
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft->face, 0);
    if (cairo_font_face_set_user_data(face, &kFreeTypeFaceKey, ft.get(), [](void* p) {
            delete static_cast<FreeTypeFace*>(p);
        }) != CAIRO_STATUS_SUCCESS) {
        // If the user data cannot be set, the face is destroyed, and ft, still owned here,
        // releases FreeType.
        cairo_font_face_destroy(face);
        return false;
    }
    ft.release(); // now the font face's
    auto font = std::make_unique<FontFace>();
    font->id = fontID;
    font->face = face;
    // A font loaded again under the same ID replaces the old one, whose Cairo face is destroyed
    // with it.
    std::erase_if(mFonts, [fontID](const auto& f) { return f->id == fontID; });
    mFonts.push_back(std::move(font));
    mTextMasks = std::make_unique<TextMasks>(); // the address of a face let go may come back for another
    return true;
}

ISVG IGraphics::LoadSVG(const char* fileName, const char* /*units*/, float dpi) {
    const std::string path = LocateResource(fileName);
    if (path.empty()) {
        return {};
    }
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_file(path.c_str(), &error);
    // On a failed load the error is freed and an empty ISVG is returned.
    if (handle == nullptr) {
        g_clear_error(&error);
        return {};
    }
    auto doc = std::make_shared<SVGDocument>();
    doc->handle = handle;
    // The dpi must be set before the size is asked for, since absolute units convert to pixels by
    // it: 1 inch at 96 dpi is 96 pixels.
    rsvg_handle_set_dpi(handle, dpi);
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &doc->width, &doc->height)) {
        // No absolute size: the view box gives it.
        gboolean hasWidth = false, hasHeight = false, hasViewBox = false;
        RsvgLength width, height;
        RsvgRectangle viewBox{};
        rsvg_handle_get_intrinsic_dimensions(handle, &hasWidth, &width, &hasHeight, &height, &hasViewBox,
                                             &viewBox);
        // A document with neither an absolute size nor a view box gives an empty ISVG; doc, and
        // the handle with it, is released on return.
        if (!hasViewBox) {
            return {};
        }
        doc->width = viewBox.width;
        doc->height = viewBox.height;
    }
    return ISVG{doc};
}

// --- controls -------------------------------------------------------------------------------

template <typename F> void IGraphics::ForEveryControl(F&& f) const {
    // The order is the drawing order: background first, then controls in the order attached, then
    // the resizer, so each paints over those before it.
    if (mBackground != nullptr) {
        f(*mBackground);
    }
    for (const auto& control : mControls) {
        f(*control);
    }
    if (mCornerResizer != nullptr) {
        f(static_cast<IControl&>(*mCornerResizer));
    }
}

void IGraphics::AttachPanelBackground(const IPattern& pattern) {
    // The background spans the logical size, has no tag and is kept outside mControls, so
    // GetControl and hit testing never reach it. Attaching another background replaces it.
    auto panel = std::make_unique<IPanelControl>(
        IRECT(0.f, 0.f, static_cast<float>(mWidth), static_cast<float>(mHeight)), pattern);
    panel->SetAttachment(*this, mDelegate, kNoTag, "");
    panel->OnInit();
    mBackground = std::move(panel);
}

IControl* IGraphics::AttachControl(IControl* control, int ctrlTag, const char* group) {
    // Ownership is taken at once, and the returned pointer stays valid until RemoveAllControls or
    // the destructor.
    std::unique_ptr<IControl> owned(control);
    // SetAttachment comes before anything else here, so the parameter lookup and OnInit run on an
    // attached control.
    control->SetAttachment(*this, mDelegate, ctrlTag, group);
    // A bound control starts out showing its parameter's current value.
    if (const IParam* param = control->GetParam()) {
        control->SetValueFromDelegate(param->GetNormalized());
    }
    // OnInit runs before the control joins mControls, so a control that searches the list, such as
    // IVGroupControl, sees only earlier ones.
    control->OnInit();
    mControls.push_back(std::move(owned));
    return control;
}

void IGraphics::AttachCornerResizer(ICornerResizerControl* control, EUIResizerMode mode,
                                    bool layoutOnResize) {
    std::unique_ptr<ICornerResizerControl> owned(control);
    if (mCornerResizer != nullptr) {
        return; // the first one stays; the new one is deleted
    }
    mCornerResizer = std::move(owned);
    mResizerMode = mode;
    mLayoutOnResize = layoutOnResize;
    control->SetAttachment(*this, mDelegate, kNoTag, "");
    control->OnInit();
    // OnResize and OnRescale run at once so the handle takes its place for the current size and
    // scale.
    control->OnResize();
    control->OnRescale();
}

void IGraphics::RemoveAllControls() {
    // Pointers to controls are cleared before the controls are destroyed, so no later event
    // reaches a deleted control, and any resize drag in progress ends.
    mMouseCapture = nullptr;
    mMouseOver = nullptr;
    mResizing = false;
    mControls.clear();
    mBackground.reset();
    mCornerResizer.reset();
}

IControl* IGraphics::GetControl(int idx) const {
    // Only mControls is indexed; the background and the corner resizer are never returned.
    return idx >= 0 && idx < NControls() ? mControls[static_cast<size_t>(idx)].get() : nullptr;
}

IControl* IGraphics::GetControlWithTag(int ctrlTag) const {
    // kNoTag marks controls without a tag, so it never matches. Otherwise the first control
    // attached with the tag is returned.
    if (ctrlTag == kNoTag) {
        return nullptr;
    }
    for (const auto& control : mControls) {
        if (control->GetTag() == ctrlTag) {
            return control.get();
        }
    }
    return nullptr;
}

void IGraphics::ForControlWithParam(int paramIdx, const std::function<void(IControl&)>& func) {
    for (const auto& control : mControls) {
        for (int v = 0; v < control->NVals(); ++v) {
            // A control bound to the parameter through several values is called only once.
            if (control->GetParamIdx(v) == paramIdx && paramIdx != IControl::kNoParameterIdx) {
                func(*control);
                break;
            }
        }
    }
}

IControl* IGraphics::GetMouseControl(float x, float y) const {
    // The resizer is tested first because it is drawn over everything, and it is found even if
    // disabled or set to ignore the mouse.
    if (mCornerResizer != nullptr && mCornerResizer->GetTargetRECT().Contains(x, y)) {
        return mCornerResizer.get();
    }
    // The search runs from the last control attached, which is drawn on top, so overlapping areas
    // go to the visible control.
    for (auto it = mControls.rbegin(); it != mControls.rend(); ++it) {
        const IControl& control = **it;
        if (control.GetTargetRECT().Contains(x, y) && !control.GetIgnoreMouse() && !control.IsDisabled()) {
            return it->get();
        }
    }
    return nullptr;
}

// --- pointer input --------------------------------------------------------------------------

void IGraphics::OnMouseDown(float x, float y, const IMouseMod& mod) {
    mMouseX = x;
    mMouseY = y;
    // The pressed control receives every drag and the release, even after the pointer leaves it. A
    // press on nothing captures nothing.
    mMouseCapture = GetMouseControl(x, y);
    if (mMouseCapture != nullptr) {
        mMouseCapture->OnMouseDown(x, y, mod);
    }
}

void IGraphics::OnMouseUp(float x, float y, const IMouseMod& mod) {
    mMouseX = x;
    mMouseY = y;
    const bool wasResizing = mResizing;
    mResizing = false;
    IControl* control = mMouseCapture;
    // Capture ends with the release, whatever the handler does.
    mMouseCapture = nullptr;
    if (control != nullptr) {
        control->OnMouseUp(x, y, mod);
    }
    if (wasResizing && mCornerResizer != nullptr) {
        mCornerResizer->SetDirty(false); // its look depends on the drag
    }
}

void IGraphics::OnMouseDrag(float x, float y, float dX, float dY, const IMouseMod& mod) {
    mMouseX = x;
    mMouseY = y;
    if (mResizing) {
        // The new scale compares the pointer's distance from the window's top-left corner, in
        // screen pixels, with where the drag began, and takes the smaller of the two ratios.
        // Example: a drag starting at screen (600, 400) at scale 1 that reaches (900, 500) gives
        // ratios 1.5 and 1.25, so the scale becomes 1.25, within mMinScale and mMaxScale.
        const float screenX = x * mDrawScale;
        const float screenY = y * mDrawScale;
        // A drag that began on the window's left or top edge has no ratio to take, so it does
        // nothing.
        if (mResizeStartScreenX <= 0.f || mResizeStartScreenY <= 0.f) {
            return;
        }
        const float ratio = std::min(screenX / mResizeStartScreenX, screenY / mResizeStartScreenY);
        const float scale = std::clamp(mResizeStartScale * ratio, mMinScale, mMaxScale);
        // Resize is called only when the clamped scale changes, since it rebuilds the surface and
        // redraws everything.
        if (scale != mDrawScale) {
            Resize(mWidth, mHeight, scale);
        }
        return;
    }
    if (mMouseCapture != nullptr) {
        mMouseCapture->OnMouseDrag(x, y, dX, dY, mod);
    }
}

void IGraphics::OnMouseDblClick(float x, float y, const IMouseMod& mod) {
    mMouseX = x;
    mMouseY = y;
    // A double-click is a press: the button's release and any drag go to the same control.
    mMouseCapture = GetMouseControl(x, y);
    if (mMouseCapture != nullptr) {
        mMouseCapture->OnMouseDblClick(x, y, mod);
    }
}

void IGraphics::OnMouseWheel(float x, float y, const IMouseMod& mod, float delta) {
    // Wheel events go to the control under the pointer, not to a captured control.
    if (IControl* control = GetMouseControl(x, y)) {
        control->OnMouseWheel(x, y, mod, delta);
    }
}

void IGraphics::OnMouseOver(float x, float y, const IMouseMod& mod) {
    mMouseX = x;
    mMouseY = y;
    // With hover tracking off, only the position is recorded.
    if (!mEnableMouseOver) {
        return;
    }
    IControl* control = GetMouseControl(x, y);
    // Moving within one control sends nothing. Moving between controls sends OnMouseOut to the old
    // one before OnMouseOver to the new one.
    if (control == mMouseOver) {
        return;
    }
    if (mMouseOver != nullptr) {
        mMouseOver->OnMouseOut();
    }
    mMouseOver = control;
    if (control != nullptr) {
        control->OnMouseOver(x, y, mod);
    }
}

void IGraphics::OnMouseOut() {
    IControl* control = mMouseOver;
    // The pointer is cleared before the call, so OnMouseOut reaches a control only once.
    mMouseOver = nullptr;
    if (control != nullptr) {
        control->OnMouseOut();
    }
}

void IGraphics::StartResizeDrag(float x, float y) {
    mResizing = true;
    // The start is stored in screen pixels at the current scale, so later drags can be compared
    // with it after the scale has changed.
    mResizeStartScreenX = x * mDrawScale;
    mResizeStartScreenY = y * mDrawScale;
    mResizeStartScale = mDrawScale;
    if (mCornerResizer != nullptr) {
        mCornerResizer->SetDirty(false);
    }
}

ECursor IGraphics::SetMouseCursor(ECursor cursor) {
    // The cursor set before is returned so a caller such as ICornerResizerControl can put it back.
    const ECursor previous = mCursor;
    mCursor = cursor;
    PlatformSetCursor(cursor);
    return previous;
}

void IGraphics::Resize(int width, int height, float scale) {
    // A negative size, or a scale that is zero, negative, NaN or infinite, leaves everything as it
    // was; !(scale > 0) also catches NaN, which fails every comparison.
    if (width < 0 || height < 0 || !(scale > 0.f) || !std::isfinite(scale)) {
        return; // no window of that size or scale
    }
    mWidth = width;
    mHeight = height;
    mDrawScale = scale;
    // A surface of the new screen size replaces the old one, so an IRaster taken before this no
    // longer points to live pixels.
    mSurface = std::make_unique<DrawingSurface>(WindowWidth(), WindowHeight(), scale);
    mTextMasks = std::make_unique<TextMasks>(); // those of the old scale are drawn no more
    if (mBackground != nullptr) {
        // The background is sized here to the new logical size; every control, background
        // included, then gets OnResize and OnRescale.
        mBackground->SetTargetAndDrawRECTs(
            IRECT(0.f, 0.f, static_cast<float>(width), static_cast<float>(height)));
    }
    ForEveryControl([](IControl& control) {
        control.OnResize();
        control.OnRescale();
    });
    // Everything is marked dirty so the next display tick redraws the whole new surface.
    SetAllControlsDirty();
    PlatformResize();
}

// --- frames ---------------------------------------------------------------------------------

void IGraphics::OnDisplayTick() {
    // Frame functions run before the dirty scan, so what they change is drawn in the same tick.
    ForEveryControl([](IControl& control) {
        if (const IFrameFunction& func = control.GetFrameFunction()) {
            func(&control);
        }
    });
    std::vector<IRECT> dirtyRects;
    ForEveryControl([&dirtyRects](const IControl& control) {
        if (control.IsDirty()) {
            const IRECT r = control.GetRECT().GetPadded(kClipPadding);
            // An area already to be redrawn is not redrawn twice.
            const bool covered = std::any_of(dirtyRects.begin(), dirtyRects.end(),
                                             [&r](const IRECT& d) { return d.Intersect(r) == r; });
            // Example: with (0, 0, 10, 10) already listed, a dirty (0, 0, 20, 20) is not covered,
            // so it replaces the smaller area. Areas that only overlap are both kept, and their
            // overlap is drawn twice.
            if (!covered) {
                std::erase_if(dirtyRects, [&r](const IRECT& d) { return r.Intersect(d) == d; });
                dirtyRects.push_back(r);
            }
        }
    });
    // With nothing dirty, no drawing happens and the platform is not told of a frame.
    if (dirtyRects.empty()) {
        return;
    }
    DrawControls(dirtyRects);
    PlatformFrameDrawn();
}

void IGraphics::SetAllControlsDirty() {
    ForEveryControl([](IControl& control) { control.SetDirty(false); });
}

void IGraphics::DrawAll() {
    DrawControls({IRECT(0.f, 0.f, static_cast<float>(mWidth), static_cast<float>(mHeight))});
}

void IGraphics::DrawControls(const std::vector<IRECT>& dirtyRects) {
    cairo_t* cr = mSurface->cr;
    const double scale = mDrawScale;
    for (const IRECT& dirty : dirtyRects) {
        // Widened to whole screen pixels, cleared, then redrawn by everything that reaches it.
        const IRECT area(static_cast<float>(std::floor(dirty.L * scale) / scale),
                         static_cast<float>(std::floor(dirty.T * scale) / scale),
                         static_cast<float>(std::ceil(dirty.R * scale) / scale),
                         static_cast<float>(std::ceil(dirty.B * scale) / scale));
        cairo_save(cr);
        PathRect(cr, area);
        cairo_clip(cr);
        // CLEAR makes the area fully transparent, so controls draw onto nothing left from the
        // previous frame.
        cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_paint(cr);
        cairo_restore(cr);
        ForEveryControl([&](IControl& control) {
            const IRECT drawn = control.GetRECT().GetPadded(kClipPadding);
            // Controls that do not reach the area are skipped. Those that do, clean or not, draw
            // clipped to their padded rectangle within it.
            if (!drawn.Intersects(area)) {
                return;
            }
            cairo_save(cr);
            PathRect(cr, drawn.Intersect(area));
            cairo_clip(cr);
            control.Draw(*this);
            cairo_restore(cr);
        });
    }
    // All controls are marked clean once, after every area is drawn, including those that were not
    // redrawn.
    ForEveryControl([](IControl& control) { control.SetClean(); });
}

IRaster IGraphics::GetRaster() const {
    // Flushing makes Cairo's drawing visible in the memory read below. The pixels belong to the
    // surface and stay valid only until Resize replaces it.
    cairo_surface_flush(mSurface->surface);
    IRaster raster;
    raster.pixels = reinterpret_cast<const std::uint32_t*>(cairo_image_surface_get_data(mSurface->surface));
    raster.width = cairo_image_surface_get_width(mSurface->surface);
    raster.height = cairo_image_surface_get_height(mSurface->surface);
    raster.strideBytes = cairo_image_surface_get_stride(mSurface->surface);
    return raster;
}

// --- drawing --------------------------------------------------------------------------------

void IGraphics::FillRect(const IColor& color, const IRECT& bounds, const IBlend* blend) {
    cairo_t* cr = mSurface->cr;
    SetSourceColor(cr, color, blend);
    PathRect(cr, bounds);
    cairo_fill(cr);
}

void IGraphics::DrawRect(const IColor& color, const IRECT& bounds, const IBlend* blend, float thickness) {
    cairo_t* cr = mSurface->cr;
    SetSourceColor(cr, color, blend);
    cairo_set_line_width(cr, thickness);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    // The stroke is centred on the rectangle's edges, so half the thickness lies outside the
    // bounds; the miter join keeps the corners square.
    PathRect(cr, bounds);
    cairo_stroke(cr);
}

void IGraphics::DrawLine(const IColor& color, float x1, float y1, float x2, float y2, const IBlend* blend,
                         float thickness) {
    cairo_t* cr = mSurface->cr;
    SetSourceColor(cr, color, blend);
    cairo_set_line_width(cr, thickness);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_stroke(cr);
}

void IGraphics::DrawGrid(const IColor& color, const IRECT& bounds, float gridSizeH, float gridSizeV,
                         const IBlend* blend, float thickness) {
    // Lines fall at whole multiples of the cell size strictly inside the bounds, never on the
    // edges: bounds from 0 to 100 with size 25 give lines at 25, 50 and 75. A size of zero or less
    // draws no lines in that direction, which also keeps the loop from running forever.
    if (gridSizeH > 0.f) {
        for (int k = 1;; ++k) {
            const float x = bounds.L + static_cast<float>(k) * gridSizeH;
            // The test is written as !(x < R) so that a NaN position also ends the loop.
            if (!(x < bounds.R)) {
                break;
            }
            DrawLine(color, x, bounds.T, x, bounds.B, blend, thickness);
        }
    }
    if (gridSizeV > 0.f) {
        for (int k = 1;; ++k) {
            const float y = bounds.T + static_cast<float>(k) * gridSizeV;
            if (!(y < bounds.B)) {
                break;
            }
            DrawLine(color, bounds.L, y, bounds.R, y, blend, thickness);
        }
    }
}

void IGraphics::DrawData(const IColor& color, const IRECT& bounds, const float* normYPoints, int nPoints,
                         const float* normXPoints, const IBlend* blend, float thickness) {
    // Fewer than two points make no line.
    if (normYPoints == nullptr || nPoints < 2) {
        return;
    }
    cairo_t* cr = mSurface->cr;
    for (int i = 0; i < nPoints; ++i) {
        // Without x positions the points are spaced evenly: with 5 points, u is 0, 0.25, 0.5, 0.75
        // and 1. A normalized y of 0 is the bottom of the bounds and 1 the top.
        const float u =
            normXPoints != nullptr ? normXPoints[i] : static_cast<float>(i) / static_cast<float>(nPoints - 1);
        const float x = bounds.L + bounds.W() * u;
        const float y = bounds.B - bounds.H() * normYPoints[i];
        if (i == 0) {
            cairo_move_to(cr, x, y);
        } else {
            cairo_line_to(cr, x, y);
        }
    }
    SetSourceColor(cr, color, blend);
    cairo_set_line_width(cr, thickness);
    // Round joins smooth the corners between segments.
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_stroke(cr);
}

void IGraphics::FillTriangle(const IColor& color, float x1, float y1, float x2, float y2, float x3, float y3,
                             const IBlend* blend) {
    cairo_t* cr = mSurface->cr;
    cairo_move_to(cr, x1, y1);
    cairo_line_to(cr, x2, y2);
    cairo_line_to(cr, x3, y3);
    cairo_close_path(cr);
    SetSourceColor(cr, color, blend);
    cairo_fill(cr);
}

namespace {

// Where the text's box and baseline go in the bounds, by the style's alignments.
struct TextPlacement {
    double x;        // left end of the advance
    double baseline; // y of the baseline
    double advance;
    double ascent;
    double descent;
    cairo_text_extents_t ink; // the glyphs' inked box, from (x, baseline)
};

TextPlacement PlaceText(cairo_t* cr, const IText& text, const char* str, const IRECT& bounds) {
    cairo_text_extents_t te;
    cairo_font_extents_t fe;
    cairo_text_extents(cr, str, &te);
    cairo_font_extents(cr, &fe);
    // The advance, not the inked width, sets the horizontal place. The font's ascent and descent,
    // not the string's ink, set the vertical place, so texts line up whatever their letters.
    TextPlacement p{0.0, 0.0, te.x_advance, fe.ascent, fe.descent, te};
    switch (text.mAlign) {
    case EAlign::Near:
        p.x = bounds.L;
        break;
    case EAlign::Center:
        // Example: bounds from 0 to 100 and an advance of 40 give x = 30.
        p.x = bounds.MW() - 0.5 * p.advance;
        break;
    case EAlign::Far:
        p.x = bounds.R - p.advance;
        break;
    }
    switch (text.mVAlign) {
    case EVAlign::Top:
        p.baseline = bounds.T + p.ascent;
        break;
    case EVAlign::Middle:
        // This centres the box that runs from ascent above the baseline to descent below it: with
        // MH 50, ascent 10 and descent 4, the baseline is 50 - 7 + 10 = 53 and the box spans 43 to
        // 57.
        p.baseline = bounds.MH() - 0.5 * (p.ascent + p.descent) + p.ascent;
        break;
    case EVAlign::Bottom:
        p.baseline = bounds.B - p.descent;
        break;
    }
    return p;
}

// Selects the style's font, or Cairo's sans-serif when no font was loaded under its ID.
template <typename Fonts> void SelectFont(cairo_t* cr, const IText& text, const Fonts& fonts) {
    const auto it = std::find_if(fonts.begin(), fonts.end(), [&text](const auto& f) {
        // The first font whose id matches mFont is used; LoadFont keeps IDs unique by replacing
        // any font with the same ID.
        return std::strncmp(f->id.c_str(), text.mFont, sizeof(text.mFont)) == 0;
    });
    if (it != fonts.end()) {
        cairo_set_font_face(cr, (*it)->face);
    } else {
        // The fallback goes through Cairo's toy font API by family name.
        cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    }
    cairo_set_font_size(cr, text.mSize);
    // Unhinted metrics and outlines: a text measures and looks the same in logical pixels at every
    // draw scale.
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

} // namespace

void IGraphics::DrawText(const IText& text, const char* str, const IRECT& bounds, const IBlend* blend) {
    // Null and empty strings draw nothing.
    if (str == nullptr || *str == '\0') {
        return;
    }
    cairo_t* cr = mSurface->cr;
    // The final restore undoes the font and matrix changes below on every return path.
    cairo_save(cr);
    SelectFont(cr, text, mFonts);
    const TextPlacement p = PlaceText(cr, text, str, bounds);
    // A redraw of another control's area often reaches only a text's empty margin.
    double clipL, clipT, clipR, clipB;
    cairo_clip_extents(cr, &clipL, &clipT, &clipR, &clipB);
    const double inkL = p.x + p.ink.x_bearing;
    const double inkT = p.baseline + p.ink.y_bearing;
    // Example: when another control's redraw clips drawing to an area to the right of this text's
    // ink, the text is skipped without building or compositing a mask.
    if (inkL >= clipR || inkL + p.ink.width <= clipL || inkT >= clipB || inkT + p.ink.height <= clipT) {
        cairo_restore(cr);
        return;
    }
    // Filled from the glyph outlines, so every glyph stands at its fractional position: Cairo's
    // own glyph drawing rounds each glyph to whole screen pixels, which spaces letters unevenly at
    // small scales. The text's origin in screen pixels (controls draw text unrotated).
    const double scale = mDrawScale;
    double originX = p.x;
    double originY = p.baseline;
    // The origin passes through the surface's scale into screen pixels; the mask is built for its
    // fractional part.
    cairo_user_to_device(cr, &originX, &originY);
    const double wholeX = std::floor(originX);
    const double wholeY = std::floor(originY);
    // Example: an origin at x 100.3 gives wholeX 100 and phaseX 19, since 0.3 * 64 = 19.2
    // truncates. Texts with equal keys share one mask wherever they land.
    const int phaseX = static_cast<int>((originX - wholeX) * 64.0);
    const int phaseY = static_cast<int>((originY - wholeY) * 64.0);
    // The key names the face by its address, with the size, the scale, both phases and the string.
    // Colour and blend are left out because they are applied only when compositing.
    std::string key = std::to_string(reinterpret_cast<std::uintptr_t>(cairo_get_font_face(cr))) + ' ' +
                      std::to_string(text.mSize) + ' ' + std::to_string(scale) + ' ' +
                      std::to_string(phaseX) + ' ' + std::to_string(phaseY) + ' ' + str;
    const TextMasks::Mask* mask = mTextMasks->find(key);
    if (mask == nullptr) {
        const double x = phaseX / 64.0;
        const double y = phaseY / 64.0;
        // The mask covers the inked box at the text's phase, in screen pixels, plus one pixel of
        // margin on each side so antialiased edges are not cut.
        const int left = static_cast<int>(std::floor(x + p.ink.x_bearing * scale)) - 1;
        const int top = static_cast<int>(std::floor(y + p.ink.y_bearing * scale)) - 1;
        const int right = static_cast<int>(std::ceil(x + (p.ink.x_bearing + p.ink.width) * scale)) + 1;
        const int bottom = static_cast<int>(std::ceil(y + (p.ink.y_bearing + p.ink.height) * scale)) + 1;
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, right - left, bottom - top);
        cairo_t* maskCr = cairo_create(surface);
        // The mask's context puts (left, top) at its corner and uses the draw scale, so the
        // outline lands exactly as it would on the surface.
        cairo_translate(maskCr, -left, -top);
        cairo_scale(maskCr, scale, scale);
        SelectFont(maskCr, text, mFonts);
        // Dividing by the scale undoes cairo_scale and places the origin at the phase offset in
        // screen pixels.
        cairo_move_to(maskCr, x / scale, y / scale);
        cairo_text_path(maskCr, str);
        cairo_fill(maskCr);
        cairo_destroy(maskCr);
        mask = &mTextMasks->add(std::move(key), {surface, left, top});
    }
    SetSourceColor(cr, text.mFGColor, blend);
    // With the identity matrix, the mask is placed in screen pixels at the origin's whole pixel
    // plus its stored offset.
    cairo_identity_matrix(cr);
    cairo_mask_surface(cr, mask->surface, wholeX + mask->left, wholeY + mask->top);
    cairo_restore(cr);
}

float IGraphics::MeasureText(const IText& text, const char* str, IRECT& bounds) const {
    // The surface's context is used only for font metrics; save and restore leave its state as it
    // was.
    cairo_t* cr = mSurface->cr;
    cairo_save(cr);
    SelectFont(cr, text, mFonts);
    // A null string measures as empty.
    const TextPlacement p = PlaceText(cr, text, str != nullptr ? str : "", bounds);
    cairo_restore(cr);
    // The bounds become the placed box, advance wide and ascent plus descent high, whatever the
    // ink; the advance is returned.
    const double top = p.baseline - p.ascent;
    bounds = IRECT(static_cast<float>(p.x), static_cast<float>(top), static_cast<float>(p.x + p.advance),
                   static_cast<float>(top + p.ascent + p.descent));
    return static_cast<float>(p.advance);
}

void IGraphics::DrawSVG(const ISVG& svg, const IRECT& bounds, const IBlend* blend) {
    if (!svg.IsValid() || bounds.Empty()) {
        return;
    }
    cairo_t* cr = mSurface->cr;
    const SVGDocument& doc = *svg.mDoc;
    cairo_save(cr);
    // The SVG is rendered into a group first, so the opacity applies to the finished picture;
    // painting each shape at reduced opacity would show where shapes overlap.
    cairo_push_group(cr);
    cairo_translate(cr, bounds.L, bounds.T);
    RsvgRectangle viewport{0.0, 0.0, bounds.W(), bounds.H()};
    // A document with no known size is rendered into a viewport the size of the bounds.
    if (doc.width > 0.0 && doc.height > 0.0) {
        // Stretched to the bounds, whatever the document's own aspect ratio.
        cairo_scale(cr, bounds.W() / doc.width, bounds.H() / doc.height);
        viewport = RsvgRectangle{0.0, 0.0, doc.width, doc.height};
    }
    GError* error = nullptr;
    rsvg_handle_render_document(doc.handle, cr, &viewport, &error);
    // Render errors are dropped, and whatever was drawn is still painted.
    g_clear_error(&error);
    cairo_pop_group_to_source(cr);
    cairo_paint_with_alpha(cr, Opacity(blend));
    cairo_restore(cr);
}

void IGraphics::DrawRotatedSVG(const ISVG& svg, float cx, float cy, float width, float height, float angle,
                               const IBlend* blend) {
    cairo_t* cr = mSurface->cr;
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    // The SVG goes into a width x height box centred on (cx, cy), and the angle is in degrees: 90
    // is a quarter turn.
    cairo_rotate(cr, angle * std::numbers::pi / 180.0); // y points down: positive turns clockwise
    DrawSVG(svg, IRECT(-0.5f * width, -0.5f * height, 0.5f * width, 0.5f * height), blend);
    cairo_restore(cr);
}

// --- layout ---------------------------------------------------------------------------------

void IGraphics::LayoutUI() {
    if (mLaidOut) {
        // A second layout starts from no controls, so the delegate's LayoutUI does not attach them
        // twice.
        RemoveAllControls();
    }
    mLaidOut = true;
    mDelegate.LayoutUI(this);
}

} // namespace iplug::igraphics
