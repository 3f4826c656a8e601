#pragma once

// Parameter values as users write them ("-30 dB", "On", "3.00 s"), read into the unit's values.

#include "Unit.h"

#include <string>
#include <utility>
#include <vector>

// The value a user means by `text` for `parameter`: a number in its unit, or one of its texts
// ("On"). InputError for a text the unit does not know or a number outside the range.
AudioUnitParameterValue parseParameterValue(const Unit& unit, const Parameter& parameter,
                                            const std::string& text);

// A parameter setting as the user gives it: the parameter's name or ID, and a value text.
using Setting = std::pair<std::string, std::string>;
// Sets each parameter as `render --set` does, in order. InputError for an unknown parameter or
// value, std::runtime_error when the unit refuses one.
void applySettings(const Unit& unit, const std::vector<Parameter>& parameters,
                   const std::vector<Setting>& settings);
