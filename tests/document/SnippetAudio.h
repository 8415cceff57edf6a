#pragma once

#include "document/SnippetLibrary.h"

namespace documenttest
{
// The snippet's audio as one buffer to compare, read through the library.
inline bool loadSnippetAudio (const SnippetLibrary& library, const Snippet& snippet, juce::AudioBuffer<float>& out, double& rate)
{
    juce::String failure;
    const auto audio = library.loadAudio (snippet, rate, failure);
    if (audio == nullptr)
        return false;
    out = audio->toBuffer();
    return true;
}
}
