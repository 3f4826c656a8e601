#pragma once

// For the tests that hold the product's own table in view: the expected table must have one row per
// parameter of the product, or the build stops here.

#include "ExpectedParameters.h"
#include "ParameterDescriptor.h"

static_assert(expected::kParameterCount == kParameterCount,
              "tests/support/ExpectedParameters.h needs one row per parameter of the product");
