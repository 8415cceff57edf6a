#pragma once

#include <juce_core/juce_core.h>

namespace testsignals
{
// A new, empty folder in the temporary directory whose name no other test process can
// pick at the same time (tests run as parallel processes).
juce::File makeTempFolder (const juce::String& prefix);
}
