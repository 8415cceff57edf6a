#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class AudioDocument;

// The gain and pan of each channel of a surround document in its stereo downmix.
class SurroundMixDialog : public juce::Component
{
public:
    explicit SurroundMixDialog (AudioDocument& document);

    // Opens the document's mix window, or brings an open one to the front; onChanged (may be
    // empty) runs after every applied change.
    static void show (AudioDocument& document, std::function<void()> onChanged);

    std::function<void()> onChanged;

private:
    AudioDocument& document;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SurroundMixDialog)
};
