#pragma once

#include <juce_core/juce_core.h>

// What the record dialog asks of a recording; the engine turns it into a device setup.
struct RecordSettings
{
    juce::String inputDevice; // empty keeps the current device
    double sampleRate = 44100.0;
    int numChannels = 2;
    int bitsPerSample = 16; // the recording document's file depth; the engine ignores it
};
