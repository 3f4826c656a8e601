#pragma once

// The editor's two entry points that the plug-in installs in its editor delegate: the graphics
// maker, which makes the macOS graphics context, and the layout function, which fills it.

#include "EditorGrid.h"
#include "IGraphicsEditorDelegate.h"
#include "IGraphicsMac.h"

#include <functional>

class Quorvaltimen;

inline constexpr int kEditorFPS = 60;
// The draw scales the corner reaches: the framework's limits for an editor opened at scale 1.
inline constexpr float kEditorMinScale = 0.5f;
inline constexpr float kEditorMaxScale = 2.f;

// A new macOS graphics context for the delegate that finds its resources in the plug-in's bundle,
// then in the shared folder "Quorvaltimen".
iplug::igraphics::IGraphicsMac* MakeEditorGraphics(iplug::igraphics::IGEditorDelegate& delegate, int width,
                                                   int height, int fps, float scale);

// The editor at its grid's size, 60 frames a second and scale 1.
std::function<iplug::igraphics::IGraphics*()> MakeGraphicsMaker(Quorvaltimen* plug);

// Builds the whole editor on an empty context: background, corner resizer, font, the twelve
// parameter cells, the gain meters, the transfer-function plot and the group frames.
std::function<void(iplug::igraphics::IGraphics*)> MakeLayoutFunction(Quorvaltimen* plug);
