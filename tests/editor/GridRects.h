#pragma once

// The grid's rectangles where tests aim at the editor, as the framework's rectangles.

#include "../support/EditorPlaces.h"
#include "IGraphicsStructs.h"

inline iplug::igraphics::IRECT rectOf(const GridRect& r) {
    return iplug::igraphics::IRECT(r.left, r.top, r.right, r.bottom);
}
