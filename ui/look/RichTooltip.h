#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Tooltips are plain text or rich text: the character with code 2, a kind letter ("u" user
// note, "a" assistant note, "t" titled), the character with code 31, then the payload; a
// titled payload is the title, the character with code 31 and the body.
namespace apptooltip
{
enum Kind
{
    plain = 0,
    userNote = 1,
    agentNote = 2,
    titled = 3
};

struct Parsed
{
    int kind = plain;
    juce::String title;
    juce::String body;
};

juce::String encodeTitle (const juce::String& title, const juce::String& body);
juce::String encodeNote (bool isAgent, const juce::String& text);
Parsed parse (const juce::String& text);

// The body text as the tooltip lays it out: 13 px, line spacing 1.5, word-wrapped.
juce::TextLayout bodyLayout (const juce::String& text, float maxWidth, juce::Colour colour);

// The look of the one tooltip window: sizes and draws plain, titled and note tooltips.
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;
};

// The shared instance, created on first use and kept to process exit.
LookAndFeel& lookAndFeel();
} // namespace apptooltip
