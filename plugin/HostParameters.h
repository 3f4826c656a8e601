#pragma once

#include "ParameterDescriptor.h"

#include "IPlugParameter.h"

// The one rule that turns a processor parameter row into a host parameter: initialiser, shape,
// label, flags, display texts, display precision and display function.
void setUpHostParameter(iplug::IParam& param, const ParameterDescriptor& row);

// Display functions, chosen by the row's unit or name; each takes the real value.
void frequencyDisplay(double value, WDL_String& display); // "Hz"
void timeDisplay(double value, WDL_String& display);      // "ms"
void mixDisplay(double value, WDL_String& display);       // "Mix"
void panDisplay(double value, WDL_String& display);       // "Pan"
void decibelDisplay(double value, WDL_String& display);   // "dB"
