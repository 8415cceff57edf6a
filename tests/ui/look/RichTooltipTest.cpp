/*
 * Checks the text format that carries notes and titles inside an ordinary tooltip string, and the
 * box computed for such a string. The encode functions write a marker, a kind letter and separated
 * fields; parse() takes them apart again and treats a string without the marker as plain text. The
 * bounds tests pass a text, a mouse position and an area straight to the look, so no tooltip
 * window opens.
 */
#include "ui/look/RichTooltip.h"
#include "tests/ui/look/LookTestSupport.h"

namespace
{
// Control characters 2 and 31 do not occur in ordinary tooltip text, which keeps plain and encoded
// strings apart.
const juce::String marker = juce::String::charToString (2);
const juce::String separator = juce::String::charToString (31);

class RichTooltipTest : public looktest::ThemedTest
{
protected:
    apptooltip::LookAndFeel& look = apptooltip::lookAndFeel();
};
} // namespace

TEST (RichTooltip, EncodedNotesAndTitlesParseBack)
{
    const auto body = juce::String::fromUTF8 ("Breath at 0:12 — keep it\nsecond line");
    struct Case
    {
        juce::String encoded;
        int kind;
        juce::String title, body;
    };
    // The \"Multi\" row shows that the title ends at the first separator after it and that later
    // ones stay in the body, giving \"a\", separator, \"b\" back whole.
    const Case cases[] = {
        { apptooltip::encodeNote (false, body), apptooltip::userNote, {}, body },
        { apptooltip::encodeNote (true, body), apptooltip::agentNote, {}, body },
        { apptooltip::encodeNote (true, {}), apptooltip::agentNote, {}, {} },
        { apptooltip::encodeTitle ("Gain", "Gain: 3.00 dB"), apptooltip::titled, "Gain", "Gain: 3.00 dB" },
        { apptooltip::encodeTitle ("Reverb", {}), apptooltip::titled, "Reverb", {} },
        { apptooltip::encodeTitle ("Multi", "a" + separator + "b"), apptooltip::titled, "Multi", "a" + separator + "b" },
    };
    for (const auto& c : cases)
    {
        const auto parsed = apptooltip::parse (c.encoded);
        EXPECT_EQ (parsed.kind, c.kind) << c.encoded;
        EXPECT_EQ (parsed.title, c.title) << c.encoded;
        EXPECT_EQ (parsed.body, c.body) << c.encoded;
    }

    // A round trip would also pass if both sides changed together, so the exact encoded form is
    // fixed here.
    EXPECT_EQ (apptooltip::encodeNote (false, "x"), marker + "u" + separator + "x");
    EXPECT_EQ (apptooltip::encodeTitle ("T", "B"), marker + "t" + separator + "T" + separator + "B");
}

TEST (RichTooltip, PlainAndMalformedTexts)
{
    struct Case
    {
        juce::String text;
        int kind;
        juce::String title, body;
    };
    // With a marker and a known kind, missing fields come out empty: \"T\" without a second
    // separator is a title with no body. Without the marker the string is shown unchanged,
    // separators included.
    const Case cases[] = {
        { "Collapse panel", apptooltip::plain, {}, "Collapse panel" },
        { marker + "u", apptooltip::plain, {}, marker + "u" },  // too short to be rich
        { marker + "tTitle only", apptooltip::titled, {}, {} }, // no separator: empty payload
        { marker + "t" + separator + "Title only", apptooltip::titled, "Title only", {} },
        { marker + "x" + separator + "hidden", apptooltip::plain, {}, {} }, // unknown kind shows nothing
        { "u" + separator + "not rich", apptooltip::plain, {}, "u" + separator + "not rich" },
    };
    for (const auto& c : cases)
    {
        const auto parsed = apptooltip::parse (c.text);
        EXPECT_EQ (parsed.kind, c.kind) << c.text;
        EXPECT_EQ (parsed.title, c.title) << c.text;
        EXPECT_EQ (parsed.body, c.body) << c.text;
    }
}

TEST_F (RichTooltipTest, OpensAwayFromTheMouseAndStaysInsideTheArea)
{
    const juce::Rectangle<int> area (0, 0, 1920, 1080);
    const auto text = "Move this tab to the left";
    const auto topLeft = look.getTooltipBounds (text, { 100, 100 }, area);
    // From the upper left part of the area the box opens 20 px right of the mouse and 18 px below
    // it.
    EXPECT_EQ (topLeft.getPosition(), juce::Point<int> (120, 118));

    const auto size = topLeft.getWidth();
    const auto bottomRight = look.getTooltipBounds (text, { 1800, 1000 }, area);
    // The width includes 22 px of frame, so the left edge is 1800 - width - 12 and the box ends at
    // 1788, 12 px left of the mouse. By the same sum its bottom is at 992, 8 px above it.
    EXPECT_EQ (bottomRight.getX(), 1800 - (size - 22) - 34);
    EXPECT_EQ (bottomRight.getY(), 1000 - (topLeft.getHeight() - 22) - 30);

    // Near the edge the box is pushed inside; larger than the area it is cut to it.
    const auto wide = juce::String::repeatedString ("word ", 30);
    // The mouse is right of the middle (250 > 200), so the box opens to the left; a width of 342
    // would start at 250 - 342 - 12 = -104, and it is moved to 0.
    const auto edge = look.getTooltipBounds (wide, { 250, 10 }, { 0, 0, 400, 300 });
    EXPECT_EQ (edge.getX(), 0);
    const auto tiny = look.getTooltipBounds (text, { 10, 10 }, { 0, 0, 40, 20 });
    EXPECT_EQ (tiny, juce::Rectangle<int> (0, 0, 40, 20));

    // An unknown kind is an empty 22 x 22 box.
    EXPECT_EQ (look.getTooltipBounds (marker + "z" + separator + "x", { 100, 100 }, area).getWidth(), 22);
    EXPECT_EQ (look.getTooltipBounds (marker + "z" + separator + "x", { 100, 100 }, area).getHeight(), 22);
}

TEST_F (RichTooltipTest, LongBodiesWrapAt320AndHeadersAddALine)
{
    const auto longText = juce::String::repeatedString ("word ", 200);
    const auto plain = look.getTooltipBounds (longText, { 10, 10 }, { 0, 0, 1920, 1080 });
    // The wrap limit of 320 applies to the text; the frame adds its 22 px outside it.
    EXPECT_LE (plain.getWidth(), 320 + 22);
    EXPECT_GT (plain.getHeight(), 200);

    const auto shortPlain = look.getTooltipBounds ("Note", { 10, 10 }, { 0, 0, 1920, 1080 });
    const auto note = look.getTooltipBounds (apptooltip::encodeNote (false, "Note"), { 10, 10 }, { 0, 0, 1920, 1080 });
    // Both bodies take one line, so the 20 px difference is the header alone.
    EXPECT_EQ (note.getHeight(), shortPlain.getHeight() + 20);
    // "Your note" with its badge is wider than the body.
    EXPECT_GT (note.getWidth(), shortPlain.getWidth());
}
