/*
 * Builds the two fixed colour sets and picks a hue for a lane name. Both factories fill every
 * colour and set isDark, returning an independent value. laneHue searches one constant keyword
 * table and falls back to the accent of the palette it is called on.
 */
#include "ui/look/Palette.h"

Palette Palette::darkTheme()
{
    Palette p;
    p.base = juce::Colour (0xff0a0b0e);
    p.background = juce::Colour (0xff101216);
    p.chrome = juce::Colour (0xff1b1e23);
    p.surface = juce::Colour (0xff191c21);
    p.inset = juce::Colour (0xff14161a);
    p.canvas = juce::Colour (0xff030405);
    p.surfaceAlt = juce::Colour (0xff1e2127);
    // The first byte is alpha: 0x12 is 18 of 255, about 7 % white, so the line tints whatever was
    // painted before it.
    p.hairline = juce::Colour (0x12ffffff);
    p.border = juce::Colour (0x1fffffff);
    p.text = juce::Colour (0xffeaecef);
    p.textSecondary = juce::Colour (0xff9aa0a8);
    p.textDim = juce::Colour (0xff666c74);
    p.accent = juce::Colour (0xff5e9df6);
    p.accentBright = juce::Colour (0xff7fb0ff);
    // Same RGB as accent at alpha 0x24, about 14 %; change the two together.
    p.accentWash = juce::Colour (0x245e9df6);
    p.isDark = true;
    return p;
}

Palette Palette::lightTheme()
{
    Palette p;
    p.base = juce::Colour (0xffd7dbe1);
    p.background = juce::Colour (0xfff3f5f8);
    p.chrome = juce::Colour (0xffebeef2);
    p.surface = juce::Colour (0xffffffff);
    p.inset = juce::Colour (0xfff4f6f8);
    p.canvas = juce::Colour (0xfffafbfc);
    p.surfaceAlt = juce::Colour (0xffeef1f4);
    p.hairline = juce::Colour (0x14000000);
    p.border = juce::Colour (0x24000000);
    p.text = juce::Colour (0xff191d22);
    p.textSecondary = juce::Colour (0xff5b626b);
    p.textDim = juce::Colour (0xff9aa1aa);
    p.accent = juce::Colour (0xff3b82e6);
    p.accentBright = juce::Colour (0xff2e6fd6);
    p.accentWash = juce::Colour (0x1f3b82e6);
    p.isDark = false;
    return p;
}

juce::Colour Palette::laneHue (const juce::String& name) const
{
    struct Group
    {
        const char* keywords[5]; // unused slots stay null
        juce::uint32 colour;
    };

    // Order matters: the first group with a keyword inside the name wins.
    static const Group groups[] = {
        { { "denoise", "noise reduction" }, 0xff5e9df6 },
        { { "eq", "filter" }, 0xff7a7cf5 },
        { { "normal", "loud", "gain", "limit", "compress" }, 0xffb57bff },
        { { "repair", "click", "silence", "reverse", "gate" }, 0xfff5a524 },
        { { "fade" }, 0xff8a94a6 },
    };

    // The keywords are lower case and match anywhere in the name: "Gain Fade" takes 0xffb57bff,
    // because the "gain" group stands before the "fade" one.
    const auto lower = name.toLowerCase();
    for (const auto& group : groups)
        for (const auto* keyword : group.keywords)
            if (keyword != nullptr && lower.contains (keyword))
                return juce::Colour (group.colour);

    return accent;
}
