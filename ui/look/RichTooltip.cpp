/*
 * Packs tooltip kind, title and body into a single string and unpacks it again to size and paint
 * the tooltip. The encode functions write the marker that parse() recognises; a string without it
 * is plain text. getTooltipBounds() measures the parsed content and adds the padding, and
 * drawTooltip() parses the same string again and places header and body inside that box. The two
 * share the padding, fonts, header height and bodyLayout(), so a change to one side's spacing must
 * be matched in the other.
 */
#include "ui/look/RichTooltip.h"
#include "ui/look/ThemeManager.h"

#include <cmath>

namespace apptooltip
{
namespace
{
    constexpr juce::juce_wchar richMarker = 2;
    constexpr juce::juce_wchar separator = 31;
    constexpr float wrapWidth = 320.0f;
    constexpr int padding = 11;
    constexpr int headerHeight = 20; // title or note line above the body
    const juce::Colour agentNoteColour { 0xff9b6bff };

    // Gives three characters, for example code 2, "t", code 31; parse() depends on this order.
    juce::String marker (juce::juce_wchar kindLetter)
    {
        return juce::String::charToString (richMarker) + juce::String::charToString (kindLetter) + juce::String::charToString (separator);
    }

    bool isNote (int kind)
    {
        return kind == userNote || kind == agentNote;
    }
    juce::String noteLabel (int kind)
    {
        return kind == agentNote ? "AI note" : "Your note";
    }
    int badgeWidth (int kind)
    {
        return kind == agentNote ? 20 : 15;
    }
    juce::Font titleFont()
    {
        return juce::Font (12.0f, juce::Font::bold);
    }
    juce::Font noteLabelFont()
    {
        return juce::Font (11.0f, juce::Font::bold);
    }
    // Rounds up, since a box even a fraction narrower than the measured text could wrap or shorten
    // it.
    int ceilToInt (float value)
    {
        return (int) std::ceil (value);
    }

    // Size of the text without padding. The colour passed to bodyLayout() does not affect the
    // measurement.
    juce::Point<int> contentSize (const Parsed& parsed)
    {
        const auto layout = bodyLayout (parsed.body, wrapWidth, ThemeManager::getInstance().palette.text);
        const auto bodyWidth = ceilToInt (layout.getWidth());
        const auto bodyHeight = ceilToInt (layout.getHeight());

        if (parsed.kind == titled)
            return { juce::jmax (bodyWidth, ceilToInt (titleFont().getStringWidthFloat (parsed.title))),
                     bodyHeight + headerHeight };

        if (isNote (parsed.kind))
        {
            const auto labelWidth = ceilToInt (noteLabelFont().getStringWidthFloat (noteLabel (parsed.kind)));
            // Badge width plus a 7 px gap: 20 + 7 for an agent note, 15 + 7 for a user note.
            // drawTooltip() starts the label at badge + 18, which is the 11 px padding plus the
            // same gap.
            return { juce::jmax (bodyWidth, labelWidth + (parsed.kind == agentNote ? 27 : 22)),
                     bodyHeight + headerHeight };
        }

        return { bodyWidth, bodyHeight };
    }
} // namespace

juce::String encodeTitle (const juce::String& title, const juce::String& body)
{
    return marker ('t') + title + juce::String::charToString (separator) + body;
}

juce::String encodeNote (bool isAgent, const juce::String& text)
{
    return marker (isAgent ? 'a' : 'u') + text;
}

// Never fails: text without the marker comes back unchanged as a plain body, and marked text that
// is incomplete gives empty fields.
Parsed parse (const juce::String& text)
{
    Parsed parsed;
    if (text.length() < 3 || text[0] != richMarker)
    {
        parsed.body = text;
        return parsed;
    }

    const auto separatorAt = text.indexOfChar (separator);
    // The payload starts after the first separator; without one it is empty, so the marker
    // characters are not shown.
    const auto payload = separatorAt < 0 ? juce::String() : text.substring (separatorAt + 1);

    switch (text[1])
    {
        case 'u':
            parsed.kind = userNote;
            parsed.body = payload;
            break;
        case 'a':
            parsed.kind = agentNote;
            parsed.body = payload;
            break;
        case 't':
        {
            parsed.kind = titled;
            // The first separator in the payload ends the title, and later ones stay in the body.
            // A title must therefore not contain code 31 itself. Without a second separator the
            // whole payload is the title.
            const auto titleEnd = payload.indexOfChar (separator);
            parsed.title = titleEnd < 0 ? payload : payload.substring (0, titleEnd);
            parsed.body = titleEnd < 0 ? juce::String() : payload.substring (titleEnd + 1);
            break;
        }
        default:
            break; // an unknown kind shows nothing
    }
    return parsed;
}

// Used for both measuring and drawing, so that lines break by the same rules in each.
juce::TextLayout bodyLayout (const juce::String& text, float maxWidth, juce::Colour colour)
{
    juce::AttributedString attributed;
    attributed.append (text, juce::Font (13.0f, juce::Font::plain), colour);
    attributed.setLineSpacing (1.5f);

    juce::TextLayout layout;
    layout.createLayout (attributed, maxWidth);
    return layout;
}

juce::Rectangle<int> LookAndFeel::getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                                    juce::Rectangle<int> area)
{
    const auto content = contentSize (parse (tipText));

    // Away from the mouse, towards the middle of the area.
    const auto y = area.getCentreY() < screenPos.y ? screenPos.y - content.y - 30 : screenPos.y + 18;
    // The offset to the left includes the box's 22 px of padding. With the mouse at x 1900 in an
    // area from 0 to 1920 and content 100 wide, the box starts at 1766 and ends at 1888, 12 px
    // short of the mouse.
    const auto x = area.getCentreX() < screenPos.x ? screenPos.x - content.x - 34 : screenPos.x + 20;
    const auto width = content.x + 2 * padding;
    const auto height = content.y + 2 * padding;

    // Inside the area; a box larger than the area starts at its edge and is cut to it.
    return { juce::jmax (area.getX(), juce::jmin (x, area.getRight() - width)),
             juce::jmax (area.getY(), juce::jmin (y, area.getBottom() - height)),
             juce::jmin (area.getWidth(), width),
             juce::jmin (area.getHeight(), height) };
}

void LookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    const auto& p = ThemeManager::getInstance().palette;
    // The half-pixel inset puts the 1 px outline on pixel centres, so it stays sharp and inside
    // the window.
    const juce::Rectangle<float> frame (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f);
    g.setColour (p.surface);
    g.fillRoundedRectangle (frame, 7.0f);
    g.setColour (p.border);
    g.drawRoundedRectangle (frame, 7.0f, 1.0f);

    const auto parsed = parse (text);
    int bodyTop = padding;

    if (parsed.kind == titled)
    {
        g.setColour (p.accent);
        g.setFont (titleFont());
        g.drawText (parsed.title, padding, padding, width - 2 * padding, 16, juce::Justification::centredLeft, true);
        bodyTop = padding + headerHeight;
    }
    else if (isNote (parsed.kind))
    {
        const auto colour = parsed.kind == agentNote ? agentNoteColour : p.accent;
        const auto badge = badgeWidth (parsed.kind);
        g.setColour (colour.withAlpha (0.9f));
        g.fillRoundedRectangle ((float) padding, (float) padding, (float) badge, 15.0f, 3.5f);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (9.5f, juce::Font::bold));
        g.drawText (parsed.kind == agentNote ? "AI" : "U", padding, padding, badge, 15, juce::Justification::centred, false);

        g.setColour (colour);
        g.setFont (noteLabelFont());
        // The width leaves the right padding free: label start (badge + 18) plus 11 gives badge +
        // 29.
        g.drawText (noteLabel (parsed.kind), badge + 18, padding, width - badge - 29, 15, juce::Justification::centredLeft, true);
        bodyTop = padding + headerHeight;
    }

    if (parsed.body.isEmpty())
        return;

    // Wraps to the box's real inner width, which is below the 320 px used for measuring when the
    // box is small or was cut to the area.
    const auto layout = bodyLayout (parsed.body, (float) (width - 2 * padding), parsed.kind == titled ? p.textSecondary : p.text);
    layout.draw (g, juce::Rectangle<float> ((float) padding, (float) bodyTop, (float) (width - 2 * padding), (float) (height - bodyTop - padding)));
}

LookAndFeel& lookAndFeel()
{
    // Built on the first call, which C++ makes thread-safe; callers hold a reference and must not
    // delete it.
    static LookAndFeel instance;
    return instance;
}
} // namespace apptooltip
