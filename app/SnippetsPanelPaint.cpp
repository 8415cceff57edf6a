// The snippets pane's painting and texts: rows, step rows, subtitles and tooltips.
#include "app/SnippetsPanel.h"

#include "ui/look/Palette.h"
#include "ui/look/RichTooltip.h"
#include "ui/look/ThemeManager.h"

#include <cmath>

namespace
{
// Fetched anew at each painting, so a changed palette shows at the next repaint.
const Palette& palette()
{
    return ThemeManager::getInstance().palette;
}

juce::String countOf (int n, const char* singular)
{
    return juce::String (n) + " " + singular + (n == 1 ? "" : "s");
}

// -1 means that there is no parameter array, and callers then leave the count out; an empty array
// gives 0 and is shown as "0 params".
int paramCount (const juce::var& params)
{
    const auto* array = params.getArray();
    return array != nullptr ? array->size() : -1;
}

// For a choice the value is an index into choices: 1 shows the second entry, and an index outside
// the list is shown as the bare number. A choice gets no unit.
juce::String valueText (const juce::DynamicObject& param)
{
    const auto value = (double) param.getProperty ("value");
    if ((bool) param.getProperty ("isChoice"))
    {
        const auto index = (int) value;
        const auto* choices = param.getProperty ("choices").getArray();
        if (choices != nullptr && juce::isPositiveAndBelow (index, choices->size()))
            return choices->getReference (index).toString();
        return juce::String (index);
    }

    // A value within a millionth of a whole number is shown without decimals, which hides
    // floating-point noise: 440.0000001 gives "440", while 0.707 gives "0.71".
    const auto nearest = std::round (value);
    auto text = std::abs (value - nearest) <= 0.000001 ? juce::String ((juce::int64) nearest) : juce::String (value, 2);
    const auto unit = param.getProperty ("unit").toString();
    if (unit.isNotEmpty())
        text << " " << unit;
    return text;
}
} // namespace

// Texts ----------------------------------------------------------------------------------

juce::String SnippetsPanel::subtitleFor (const Snippet& snippet)
{
    if (snippet.type == 0)
    {
        // 96000 frames at 48000 give "2.00 s"; a rate of zero gives "0.00 s" instead of a division
        // by zero.
        const auto seconds = snippet.sampleRate > 0.0 ? (double) snippet.frames / snippet.sampleRate : 0.0;
        return juce::String (seconds, 2) + " s    " + juce::String (snippet.channels) + " ch";
    }
    if (snippet.steps.empty())
        return "empty";

    const auto& first = snippet.steps.front();
    if (snippet.steps.size() == 1)
    {
        const auto n = paramCount (first.params);
        return n >= 0 ? first.effectName + "   " + countOf (n, "param") : first.effectName;
    }
    // The first step stands for the chain: three steps starting with EQ read "EQ  +2 more   (3
    // effects)".
    const auto n = (int) snippet.steps.size();
    return first.effectName + "  +" + juce::String (n - 1) + " more   (" + juce::String (n) + " effects)";
}

// A parameter stored without a label is shown by its id.
juce::String SnippetsPanel::paramLine (const juce::DynamicObject& param)
{
    auto label = param.getProperty ("label").toString();
    if (label.isEmpty())
        label = param.getProperty ("id").toString();
    return label + ": " + valueText (param);
}

// Entries that are not objects are passed over. The result is empty when nothing could be listed,
// which tooltipFor tests to show "No parameters" or to leave the body out.
juce::String SnippetsPanel::paramsBody (const juce::var& params)
{
    juce::StringArray lines;
    if (const auto* array = params.getArray())
        for (const auto& param : *array)
            if (const auto* object = param.getDynamicObject())
                lines.add (paramLine (*object));
    return lines.joinIntoString ("\n");
}

// The text is split first so that every line is indented, not just the first.
juce::String SnippetsPanel::indentLines (const juce::String& text, const juce::String& indent)
{
    juce::StringArray lines;
    lines.addLines (text);
    for (auto& line : lines)
        line = indent + line;
    return lines.joinIntoString ("\n");
}

juce::String SnippetsPanel::tooltipFor (const Row& row) const
{
    const auto* snippet = snippetAt (row.snippetIndex);
    if (snippet == nullptr || snippet->type != 1)
        return {};

    const auto bodyOf = [] (const Snippet::EffectStep& step)
    {
        const auto body = paramsBody (step.params);
        return body.isEmpty() ? juce::String ("No parameters") : body;
    };

    // A step row shows that step alone. The step is checked against the chain because a Row is a
    // pair of plain indices and can outlast the steps it was made from.
    if (row.step >= 0)
        return juce::isPositiveAndBelow (row.step, (int) snippet->steps.size())
            ? apptooltip::encodeTitle (snippet->steps[(size_t) row.step].effectName, bodyOf (snippet->steps[(size_t) row.step]))
            : juce::String();

    // A single step is titled with the effect's name, like a step row, rather than with the
    // snippet's own name.
    if (snippet->steps.size() == 1)
        return apptooltip::encodeTitle (snippet->steps.front().effectName, bodyOf (snippet->steps.front()));

    // A longer chain is titled with the snippet's name and lists its steps numbered from 1, each
    // with its settings indented by four spaces beneath it.
    juce::StringArray parts;
    for (size_t i = 0; i < snippet->steps.size(); ++i)
    {
        auto part = juce::String ((int) i + 1) + ". " + snippet->steps[i].effectName;
        if (const auto body = paramsBody (snippet->steps[i].params); body.isNotEmpty())
            part << "\n"
                 << indentLines (body, "    ");
        parts.add (part);
    }
    return apptooltip::encodeTitle (snippet->name, parts.joinIntoString ("\n"));
}

// Painting ------------------------------------------------------------------------------

void SnippetsPanel::paint (juce::Graphics& g)
{
    const auto& colours = palette();
    g.fillAll (colours.background);

    // With an empty library this text takes the place of the hint, for which resized leaves no
    // area.
    if (library.snippets.empty())
    {
        g.setColour (colours.textDim);
        g.setFont (juce::Font (12.0f));
        const auto text = juce::String ("No snippets yet. Right-click a selection or an effect and choose ") + "\"Create Snippet\"" + ", or add an audio file / drop one here.";
        auto area = getLocalBounds().reduced (24);
        area.removeFromTop (60);
        g.drawFittedText (text, area, juce::Justification::centredTop, 4, 1.0f);
        return;
    }

    if (hintArea.getWidth() >= 1 && hintArea.getHeight() >= 1)
    {
        g.setColour (colours.textDim.withAlpha (0.7f));
        g.setFont (juce::Font (10.5f));
        g.drawText ("Drag a snippet to the editor to use it", hintArea, juce::Justification::centred, true);
    }
}

void SnippetsPanel::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool selected)
{
    // A ListBox may ask its model to paint a row past the last one, so the number is checked
    // before it is used.
    if (! juce::isPositiveAndBelow (rowNumber, (int) rows.size()))
        return;
    const auto& row = rows[(size_t) rowNumber];
    const auto* snippet = snippetAt (row.snippetIndex);
    if (snippet == nullptr)
        return;
    if (row.step >= 0)
        paintEffectSubRow (g, width, height, *snippet, row.step, selected);
    else
        paintSnippetRow (g, width, height, *snippet, row.snippetIndex, selected);
}

void SnippetsPanel::paintSnippetRow (juce::Graphics& g, int width, int height, const Snippet& snippet, int index, bool selected) const
{
    const auto& colours = palette();
    const auto w = (float) width;
    const auto h = (float) height;

    g.setColour (selected ? colours.accent.withAlpha (0.16f) : colours.inset);
    g.fillRoundedRectangle (4.0f, 2.0f, w - 8.0f, h - 4.0f, 5.0f);
    g.setColour (colours.accent.withAlpha (selected ? 0.95f : 0.5f));
    g.fillRoundedRectangle (4.0f, 2.0f, 2.5f, h - 4.0f, 1.25f);

    const bool multiStep = snippet.type == 1 && snippet.steps.size() > 1;
    if (multiStep)
    {
        const auto x = 12.5f;
        // In a 34 high row y is (34 - 4 - 7) / 2 + 2 = 13.5, which centres the triangle in the
        // rounded background. listBoxItemClicked has the matching area as fixed numbers, so moving
        // the triangle means changing them too.
        const auto y = (h - 4.0f - 7.0f) / 2.0f + 2.0f;
        juce::Path triangle;
        if (expanded.count (index) > 0)
            triangle.addTriangle (x, y, x + 7.0f, y, x + 3.5f, y + 7.0f);
        else
            triangle.addTriangle (x, y, x, y + 7.0f, x + 7.0f, y + 3.5f);
        g.setColour (colours.textDim.withAlpha (0.95f));
        g.fillPath (triangle);
    }

    // The icon: a chain's two sliders, a clip's play or stop, or the wave without an engine.
    const auto ix = w - 28.0f;
    // With a height of 34 this is 11, so the 12 high icon ends at 23. listBoxItemClicked accepts y
    // from 6 to 28 around it, and x from 5 left of ix to 5 right of the icon's 16 width.
    const auto iy = (h - 4.0f - 12.0f) / 2.0f + 2.0f;
    if (snippet.type == 1)
    {
        g.setColour (colours.accent.withAlpha (0.9f));
        g.fillRect (ix, iy + 3.84f - 0.7f, 16.0f, 1.4f);
        g.fillRect (ix, iy + 8.16f - 0.7f, 16.0f, 1.4f);
        g.fillEllipse (ix + 10.56f - 2.1f, iy + 3.84f - 2.1f, 4.2f, 4.2f);
        g.fillEllipse (ix + 5.12f - 2.1f, iy + 8.16f - 2.1f, 4.2f, 4.2f);
    }
    else if (audioEngine != nullptr)
    {
        g.setColour (colours.accent.withAlpha (0.9f));
        // previewIndex is set when the clip starts to play, not when it is asked for, so the play
        // triangle stays while the clip is decoded. timerCallback brings it back at the end.
        if (index == previewIndex)
        {
            g.fillRoundedRectangle (ix + 3.5f, iy + 1.5f, 9.0f, 9.0f, 1.5f);
        }
        else
        {
            juce::Path play;
            play.addTriangle (ix + 3.0f, iy + 0.5f, ix + 3.0f, iy + 11.5f, ix + 13.0f, iy + 6.0f);
            g.fillPath (play);
        }
    }
    else
    {
        snipicons::drawWave (g, { ix, iy, 16.0f, 12.0f }, colours.textDim);
    }

    // The text starts at 26 to clear the triangle, which ends at 19.5, and at 14 otherwise. It
    // stops at width - 34, just short of the icon's click area. beginRename places its editor by
    // the same two starts.
    const auto x0 = multiStep ? 26 : 14;
    const auto textWidth = juce::jmax (width - 34 - x0, 0);
    // At a height of 34 the name gets 17, from y 2 to 19, and the subtitle the 13 left above the
    // lower margin.
    const auto nameHeight = juce::jmin (height - 4, height / 2);
    g.setColour (colours.text);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText (snippet.name, x0, 2, textWidth, nameHeight, juce::Justification::centredLeft, true);
    g.setColour (colours.textDim);
    g.setFont (juce::Font (10.0f));
    g.drawText (subtitleFor (snippet), x0, 2 + nameHeight, textWidth, juce::jmax (height - 2 - (2 + nameHeight), 0),
                juce::Justification::centredLeft, true);
}

void SnippetsPanel::paintEffectSubRow (juce::Graphics& g, int width, int height, const Snippet& snippet, int step, bool selected) const
{
    if (! juce::isPositiveAndBelow (step, (int) snippet.steps.size()))
        return;
    const auto& colours = palette();
    const auto& effectStep = snippet.steps[(size_t) step];

    if (selected)
    {
        g.setColour (colours.accent.withAlpha (0.14f));
        g.fillRoundedRectangle (22.0f, 2.0f, (float) width - 26.0f, (float) height - 4.0f, 4.0f);
    }
    g.setColour (colours.textDim.withAlpha (0.7f));
    // The dot's top edge is at 15.5 in a 34 high row, which puts its centre at 17, the middle of
    // the row.
    g.fillEllipse (26.5f, ((float) height - 4.0f) / 2.0f + 2.0f - 1.5f, 3.0f, 3.0f);

    // The name and the count share this box, one from the left and one from the right, so a long
    // name in a narrow pane can run under the count. It spans from 38 to width - 14.
    const juce::Rectangle<int> box (38, 2, juce::jmax (width - 52, 0), juce::jmax (height - 4, 0));
    g.setColour (colours.textSecondary);
    g.setFont (juce::Font (11.0f));
    g.drawText (juce::String (step + 1) + ".  " + effectStep.effectName, box, juce::Justification::centredLeft, true);

    if (const auto n = paramCount (effectStep.params); n >= 0)
    {
        g.setColour (colours.textDim);
        g.setFont (juce::Font (10.0f));
        g.drawText (countOf (n, "param"), box, juce::Justification::centredRight, true);
    }
}

namespace snipicons
{
void drawWave (juce::Graphics& g, juce::Rectangle<float> box, juce::Colour colour)
{
    static constexpr float heights[] = { 0.34f, 0.7f, 1.0f, 0.58f, 0.3f };
    g.setColour (colour);
    const auto centreY = box.getCentreY();
    for (int k = 0; k < 5; ++k)
    {
        // The box is cut into five equal slots with a stroke in the middle of each: a width of 16
        // gives slots of 3.2 and strokes at 1.6, 4.8, 8, 11.2 and 14.4.
        const auto x = box.getX() + (box.getWidth() / 5.0f) * ((float) k + 0.5f);
        // heights holds fractions of the box height, halved here because a stroke extends equally
        // above and below the centre: in a 12 high box, 0.7 gives 4.2 each way.
        const auto half = box.getHeight() / 2.0f * heights[k];
        g.drawLine (x, centreY - half, x, centreY + half, 1.7f);
    }
}
} // namespace snipicons
