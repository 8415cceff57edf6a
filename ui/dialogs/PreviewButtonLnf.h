#pragma once

#include "ui/look/ButtonLookAndFeel.h"

// The export dialog's "Original" and "Encoded" buttons: the plain button look with a play or
// pause glyph before the caption, the pair centred in the button.
class PreviewButtonLnf : public btnlnf::LookAndFeel
{
public:
    // The component property that is true while the button's version plays.
    static inline const juce::Identifier playingProperty { "qelPlaying" };

    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;

    // The shared instance, created on first use and kept to process exit.
    static PreviewButtonLnf& instance();
};
