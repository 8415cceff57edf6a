#pragma once

#include <juce_graphics/juce_graphics.h>

// The fifteen named colours of one theme variant. Views read them from the theme manager's
// current palette at paint time, never from a copy, so a theme switch only needs a repaint.
struct Palette
{
    juce::Colour base;
    juce::Colour background;
    juce::Colour chrome;
    juce::Colour surface;
    juce::Colour inset;
    juce::Colour canvas;
    juce::Colour surfaceAlt;
    juce::Colour hairline;
    juce::Colour border;
    juce::Colour text;
    juce::Colour textSecondary;
    juce::Colour textDim;
    juce::Colour accent;
    juce::Colour accentBright;
    juce::Colour accentWash;
    bool isDark = true;

    static Palette darkTheme();
    static Palette lightTheme();

    // The category colour of an effect or tool name, the same in both themes; names of no
    // category take this palette's accent.
    juce::Colour laneHue (const juce::String& name) const;
};
