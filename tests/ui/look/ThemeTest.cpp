/*
 * Checks the colours of both palettes, the choice of a lane's hue from its name, and the way a
 * theme switch reaches listeners. The Palette tests work on values made by darkTheme() and
 * lightTheme() and leave the shared ThemeManager alone. The ThemeTest cases change that singleton,
 * which holds the current palette and broadcasts a message when it changes. They depend on the
 * fixture for a dark start with no message pending, and take their listeners off before these go
 * out of scope.
 */
#include "tests/support/MessagePump.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/ThemeManager.h"

#include <array>

namespace
{
struct Slot
{
    const char* name;
    // A pointer to member lets one row check the same slot in the dark and the light palette.
    juce::Colour Palette::*field;
    juce::uint32 dark;
    juce::uint32 light;
};

// Colours are written as alpha, red, green, blue; hairline, border and accentWash are translucent
// and meant to lie over another colour.
const Slot slots[] = {
    { "base", &Palette::base, 0xff0a0b0e, 0xffd7dbe1 },
    { "background", &Palette::background, 0xff101216, 0xfff3f5f8 },
    { "chrome", &Palette::chrome, 0xff1b1e23, 0xffebeef2 },
    { "surface", &Palette::surface, 0xff191c21, 0xffffffff },
    { "inset", &Palette::inset, 0xff14161a, 0xfff4f6f8 },
    { "canvas", &Palette::canvas, 0xff030405, 0xfffafbfc },
    { "surfaceAlt", &Palette::surfaceAlt, 0xff1e2127, 0xffeef1f4 },
    { "hairline", &Palette::hairline, 0x12ffffff, 0x14000000 },
    { "border", &Palette::border, 0x1fffffff, 0x24000000 },
    { "text", &Palette::text, 0xffeaecef, 0xff191d22 },
    { "textSecondary", &Palette::textSecondary, 0xff9aa0a8, 0xff5b626b },
    { "textDim", &Palette::textDim, 0xff666c74, 0xff9aa1aa },
    { "accent", &Palette::accent, 0xff5e9df6, 0xff3b82e6 },
    { "accentBright", &Palette::accentBright, 0xff7fb0ff, 0xff2e6fd6 },
    { "accentWash", &Palette::accentWash, 0x245e9df6, 0x1f3b82e6 },
};

// Counts deliveries, which shows both a missing message and a doubled one.
struct CountingListener : juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
    int calls = 0;
};

class ThemeTest : public looktest::ThemedTest
{
};
} // namespace

TEST (Palette, DarkAndLightTablesSlotBySlot)
{
    const auto dark = Palette::darkTheme();
    const auto light = Palette::lightTheme();
    for (const auto& slot : slots)
    {
        EXPECT_EQ ((dark.*slot.field).getARGB(), slot.dark) << slot.name;
        EXPECT_EQ ((light.*slot.field).getARGB(), slot.light) << slot.name;
    }
    EXPECT_TRUE (dark.isDark);
    EXPECT_FALSE (light.isDark);

    // The float alphas of the table round to these bytes.
    EXPECT_EQ (juce::Colours::white.withAlpha (0.07f).getARGB(), dark.hairline.getARGB());
    // 0.14 x 255 = 35.7 rounds to 36, which is 0x24; in the same way 0.07 gives 0x12 and 0.12
    // gives 0x1f.
    EXPECT_EQ (juce::Colours::black.withAlpha (0.14f).getARGB(), light.border.getARGB());
    EXPECT_EQ (dark.accent.withAlpha (0.14f).getARGB(), dark.accentWash.getARGB());
    EXPECT_EQ (light.accent.withAlpha (0.12f).getARGB(), light.accentWash.getARGB());
}

TEST (Palette, LaneHueByFirstMatchingKeywordGroup)
{
    const auto dark = Palette::darkTheme();
    const auto light = Palette::lightTheme();
    struct Case
    {
        const char* name;
        juce::uint32 colour; // 0: the palette's accent
    };
    // Matching ignores case and finds keywords inside longer names, such as \"apply_eq\" or
    // \"LOUDNESS\". Near misses fall through to the accent.
    const Case cases[] = {
        { "Denoise", 0xff5e9df6 },
        { "Noise Reduction", 0xff5e9df6 },
        { "Noise Gate", 0xfff5a524 }, // "noise" alone is no keyword
        { "apply_noise_gate", 0xfff5a524 },
        { "apply_eq", 0xff7a7cf5 },
        { "Ladder Filter", 0xff7a7cf5 },
        { "Normalize", 0xffb57bff },
        { "Compressor", 0xffb57bff },
        { "LOUDNESS", 0xffb57bff },
        { "Reverse", 0xfff5a524 },
        { "Click Repair", 0xfff5a524 },
        { "Fade In", 0xff8a94a6 },
        { "Fade Out", 0xff8a94a6 },
        { "Declip", 0 }, // "clip" is not "click"
        { "Reverb", 0 }, // "reverb" is not "reverse"
        { "apply_reverb", 0 },
        { "", 0 },
    };
    for (const auto& c : cases)
    {
        // Keyword hues are the same in both themes, while the fallback is the accent of the
        // palette being asked.
        EXPECT_EQ (dark.laneHue (c.name).getARGB(), c.colour != 0 ? c.colour : dark.accent.getARGB()) << c.name;
        EXPECT_EQ (light.laneHue (c.name).getARGB(), c.colour != 0 ? c.colour : light.accent.getARGB()) << c.name;
    }
}

TEST_F (ThemeTest, StartsDarkAndSwitchesOnlyOnChange)
{
    auto& theme = ThemeManager::getInstance();
    EXPECT_TRUE (theme.palette.isDark);

    CountingListener listener;
    theme.addChangeListener (&listener);

    // The theme is already dark, so this must not queue a message; dispatching before the check
    // makes sure a queued one would be counted.
    theme.setDark (true);
    theme.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 0);

    theme.setDark (false);
    theme.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (theme.palette.surface.getARGB(), Palette::lightTheme().surface.getARGB());

    theme.setDark (false);
    theme.dispatchPendingMessages();
    EXPECT_EQ (listener.calls, 1);

    // The listener is a local and the manager outlives it, so it has to be removed before the test
    // returns.
    theme.removeChangeListener (&listener);
}

TEST_F (ThemeTest, ASwitchReachesEveryListenerOnceAndCopiesKeepTheirColours)
{
    auto& theme = ThemeManager::getInstance();
    std::array<CountingListener, 4> listeners;
    for (auto& l : listeners)
        theme.addChangeListener (&l);

    // A copy by value; a reference would turn light with the switch below and fail the checks at
    // the end.
    const auto copied = theme.palette;
    theme.setDark (false);
    // The message loop delivers the change here, without the forced dispatch used in the other
    // tests.
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return listeners.back().calls > 0; }));
    // The extra turns give a repeated delivery time to show up in the counts.
    testsupport::pumpMessages (20);
    for (auto& l : listeners)
        EXPECT_EQ (l.calls, 1);

    // Several switches within one turn of the message loop still arrive once.
    theme.setDark (true);
    // Three changes are made before the loop runs again; the broadcaster merges pending messages,
    // so each count goes from 1 to 2 and not to 4.
    theme.setDark (false);
    theme.setDark (true);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return listeners.front().calls > 1; }));
    testsupport::pumpMessages (20);
    for (auto& l : listeners)
        EXPECT_EQ (l.calls, 2);

    EXPECT_TRUE (copied.isDark);
    EXPECT_EQ (copied.accent.getARGB(), Palette::darkTheme().accent.getARGB());

    for (auto& l : listeners)
        theme.removeChangeListener (&l);
}

TEST_F (ThemeTest, LaneHueFallbackFollowsTheThemeAndGroupsDoNot)
{
    // \"Chorus\" matches no keyword group and \"Gain\" does. Both hues are copied before the
    // switch, to be compared with those of the light theme.
    const auto darkFallback = palette().laneHue ("Chorus");
    const auto darkGroup = palette().laneHue ("Gain");
    useTheme (false);
    EXPECT_NE (palette().laneHue ("Chorus").getARGB(), darkFallback.getARGB());
    EXPECT_EQ (palette().laneHue ("Chorus").getARGB(), palette().accent.getARGB());
    EXPECT_EQ (palette().laneHue ("Gain").getARGB(), darkGroup.getARGB());
}
