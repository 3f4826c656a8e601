#pragma once

// .aupreset files: the class-info dictionary of a unit as an XML property list.

#include "Component.h"

#include <string>

// Reads the preset and checks that it belongs to the component; InputError when the file is
// unreadable, malformed, not a class-info dictionary or of another plug-in.
CFOwned<CFDictionaryRef> readPreset(const std::string& path, const AudioComponentDescription& component);
// Restores a preset read by readPreset into the unit and tells the parameter listeners;
// InputError when the unit refuses it.
void restorePreset(const Unit& unit, CFDictionaryRef preset, const std::string& path);
// The unit's present state as the text of an .aupreset; std::runtime_error when the unit gives none.
std::string presetText(const Unit& unit, const std::string& presetName);
