#pragma once

// The conversions live with the analyses, below the effects, so that effects which mix in or
// resample audio share the one implementation with the document.
#include "analysis/AudioConvert.h"
