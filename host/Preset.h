#pragma once

// .aupreset files: the class-info dictionary of a unit as a property list, read in its XML or its
// binary form and written as XML.

#include "Unit.h"

#include <string>
#include <vector>

// Reads the preset and checks that it belongs to the component; InputError when the file is
// unreadable, malformed, not a class-info dictionary, lacks a key the unit requires or holds one
// of another type (naming it), or is of another plug-in.
CFOwned<CFDictionaryRef> readPreset(const std::string& path, const AudioComponentDescription& component);
// The preset's "name", or "" when it has none.
std::string presetName(CFDictionaryRef preset);
// Looks at the preset's data block, the parameters' values in their order, eight bytes each:
// InputError naming the parameter when a value the unit would take is not finite. Otherwise a
// note of which parameters a block of another length sets and which it leaves, or "" when the
// length is right.
std::string checkPresetData(CFDictionaryRef preset, const std::vector<Parameter>& parameters,
                            const std::string& path);
// After the preset is restored: one note for each value of its data block outside its parameter's
// range, naming the parameter, the value and the value the unit took instead (it clamps).
std::vector<std::string> outOfRangeNotes(const Unit& unit, CFDictionaryRef preset,
                                         const std::vector<Parameter>& parameters, const std::string& path);
// Restores a preset read by readPreset into the unit and tells the parameter listeners;
// InputError when the unit refuses it.
void restorePreset(const Unit& unit, CFDictionaryRef preset, const std::string& path);
// The unit's present state as the text of an .aupreset named `presetName`, as a Mac host saves a
// user preset; std::runtime_error when the unit gives no state.
std::string presetText(const Unit& unit, const std::string& presetName);
