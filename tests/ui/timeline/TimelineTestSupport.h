#pragma once

#include "document/AudioDocument.h"
#include "tests/ui/look/LookTestSupport.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace timelinetest
{
constexpr double rate = 48000.0;

// A sine of the given peak on every channel.
juce::AudioBuffer<float> sine (int channels, juce::int64 samples, float peak = 0.5f, double hz = 440.0);

// Loads the audio into the document and delivers its change message at once.
void load (AudioDocument&, juce::AudioBuffer<float>, double sampleRate = rate);

// Delivers the document's pending change message.
void flush (AudioDocument&);

// A mouse event at a position in the component with the given modifiers.
juce::MouseEvent mouse (juce::Component&, juce::Point<float> position, juce::ModifierKeys mods = {},
                        juce::Point<float> downPosition = {}, bool dragged = false);
// "Dark" or "Light", naming the theme a parameterised test runs in.
std::string themeLabel (const ::testing::TestParamInfo<bool>&);
} // namespace timelinetest
