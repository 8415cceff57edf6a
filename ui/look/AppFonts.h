#pragma once

#include <juce_core/juce_core.h>

namespace appfonts
{
// The one installed family every text of the interface is drawn in, so the look does not
// depend on which other fonts a machine happens to have.
inline constexpr const char* family = "DejaVu Sans";

// Makes the family the default sans-serif face of the default look-and-feel, through which
// JUCE resolves every font that names no face of its own. Call on the message thread after
// JUCE is initialised, and again after replacing the default look-and-feel.
void useInstalledFamily();
} // namespace appfonts
