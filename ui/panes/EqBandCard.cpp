/*
 * Shows one equaliser band as a card with a header line and three value rows. The constructor
 * wires the child buttons to the card's callbacks, and update turns a band into the texts, colours
 * and flags that painting reads. The rectangles for the dot and the rows come from resized, so
 * paint only draws into them. A click changes nothing on the card itself: its look follows the
 * next update.
 */
#include "ui/panes/EqBandCard.h"

#include "ui/look/ThemeManager.h"

#include <cmath>

namespace
{
const Palette& palette()
{
    // Looked up on each call rather than kept, so every paint uses the colours the theme manager
    // holds at that moment.
    return ThemeManager::getInstance().palette;
}

constexpr float cornerRadius = 10.0f;
constexpr int stepperWidth = 15;
constexpr int rowHeight = 22;
} // namespace

using BandCard = ParametricEQEditor::BandCard;

BandCard::BandCard()
{
    typeButton.fontHeight = 11.0f;
    typeButton.bold = true;
    typeButton.justification = juce::Justification::centredLeft;
    // Asked at each paint, so the text dims or brightens with the band's state without being set
    // again in update.
    typeButton.textColour = [this]
    {
        return on ? palette().text : palette().textDim;
    };
    removeButton.text = juce::String (juce::CharPointer_UTF8 ("\xc3\x97"));
    removeButton.fontHeight = 14.0f;
    removeButton.textColour = []
    {
        return palette().textDim;
    };

    onSwitch.onClick = [this]
    {
        if (onToggle)
            onToggle();
    };
    typeButton.onClick = [this]
    {
        if (onTypeMenu)
            onTypeMenu();
    };
    removeButton.onClick = [this]
    {
        if (onRemove)
            onRemove();
    };
    const auto step = [] (std::function<void (bool)>& callback, bool up)
    {
        // Captures the callback member by reference because it is still empty here: a copy would
        // stay empty after the editor assigns the real one. The reference holds as long as the
        // card, which cannot be copied.
        return [&callback, up]
        {
            if (callback)
                callback (up);
        };
    };
    freqUp.onClick = step (onStepFreq, true);
    freqDown.onClick = step (onStepFreq, false);
    gainUp.onClick = step (onStepGain, true);
    gainDown.onClick = step (onStepGain, false);
    qUp.onClick = step (onStepQ, true);
    qDown.onClick = step (onStepQ, false);

    for (juce::Component* child : std::initializer_list<juce::Component*> { &onSwitch, &typeButton, &removeButton, &freqUp, &freqDown,
                                                                            &gainUp, &gainDown, &qUp, &qDown })
        addAndMakeVisible (child);
}

void BandCard::update (const ParametricEQ::Band& band, bool isSelected, juce::Colour colour, bool removable)
{
    bandColour = colour;
    selected = isSelected;
    on = band.on;
    // A type without gain keeps its middle row, but the row then shows a slope text and its two
    // steppers are hidden.
    hasGain = usesGain (band.type);
    onSwitch.colour = colour;
    onSwitch.on = on;

    typeText = ParametricEQ::bandTypeName (band.type);
    typeButton.text = typeText;
    // 2500 Hz reads "2.50 kHz" and 440.4 Hz reads "440 Hz".
    freqText = band.freqHz >= 1000.0f ? juce::String (band.freqHz / 1000.0f, 2) + " kHz"
                                      : juce::String (std::lround (band.freqHz)) + " Hz";
    // Only a positive gain needs a sign added: 3 gives "+3.0 dB", 0 gives "0.0 dB", and -3 brings
    // its own minus.
    gainText = hasGain ? (band.gainDb > 0.0f ? "+" : "") + juce::String (band.gainDb, 1) + " dB" : juce::String ("24 dB/oct");
    gainLabel = hasGain ? "Gain" : "Slope";
    qText = juce::String (band.q, 2);

    removeButton.setEnabled (removable);
    gainUp.setVisible (hasGain);
    gainDown.setVisible (hasGain);
    // The fields set above are plain data that redraw nothing when assigned, so the repaints have
    // to be asked for here.
    onSwitch.repaint();
    typeButton.repaint();
    repaint();
}

void BandCard::resized()
{
    // Margins are 11 pixels at each side and 10 above and below. The floor of zero keeps a card
    // that has not been sized yet from getting negative rectangles.
    const auto innerWidth = std::max (getWidth() - 22, 0);
    const auto innerHeight = std::max (getHeight() - 20, 0);
    auto header = juce::Rectangle<int> (11, 10, innerWidth, std::min (innerHeight, 16));
    onSwitch.setBounds (header.removeFromLeft (std::min (header.getWidth(), 16)));
    header.removeFromLeft (std::min (header.getWidth(), 7));
    const auto dotColumn = header.removeFromLeft (std::min (header.getWidth(), 7));
    dot = { dotColumn.getX(), header.getY() + (header.getHeight() - 7) / 2, dotColumn.getWidth(), 7 };
    header.removeFromLeft (std::min (header.getWidth(), 7));
    removeButton.setBounds (header.removeFromRight (std::min (header.getWidth(), 16)));
    // The type button takes what is left between the fixed parts: on a card 200 wide, 178 less 16,
    // 7, 7, 7 and 16 leaves 125.
    typeButton.setBounds (header);

    // With a full header the rows start at 34, 58 and 82 and the last ends at 104. They keep their
    // height on a shorter card and run past its bottom.
    int y = 10 + std::min (innerHeight, 16) + 8;
    // The three arrays run in parallel, so a row and its two steppers must stand at the same
    // index.
    juce::Rectangle<int>* rows[] = { &freqRow, &gainRow, &qRow };
    StepButton* ups[] = { &freqUp, &gainUp, &qUp };
    StepButton* downs[] = { &freqDown, &gainDown, &qDown };
    for (int i = 0; i < 3; ++i)
    {
        auto row = juce::Rectangle<int> (11, y, innerWidth, rowHeight);
        auto steppers = row.removeFromRight (std::min (row.getWidth(), stepperWidth));
        *rows[i] = row;
        // Two buttons of 10 in a row of 22 leave a gap of 2 between them.
        ups[i]->setBounds (steppers.getX(), steppers.getY(), steppers.getWidth(), 10);
        downs[i]->setBounds (steppers.getX(), steppers.getBottom() - 10, steppers.getWidth(), 10);
        y += rowHeight + 2;
    }
}

void BandCard::paint (juce::Graphics& g)
{
    // The half-pixel shift puts the one-pixel outline on pixel centres, which keeps it sharp: a
    // width of 200 gives edges at 0.5 and 199.5.
    const auto r = getLocalBounds().toFloat().translated (0.5f, 0.5f).withTrimmedRight (1.0f).withTrimmedBottom (1.0f);
    const auto& colours = palette();
    if (selected)
        g.setColour (colours.isDark ? juce::Colours::white.withAlpha (0.05f) : juce::Colours::black.withAlpha (0.03f));
    else
        g.setColour (colours.inset);
    g.fillRoundedRectangle (r, cornerRadius);
    g.setColour (selected ? bandColour.withAlpha (0.55f) : colours.hairline);
    g.drawRoundedRectangle (r, cornerRadius, 1.0f);
    // The veil for a switched-off band goes over the body and outline but under the dot and texts,
    // which are drawn afterwards and keep their full strength.
    if (! on)
    {
        g.setColour (colours.inset.withAlpha (0.45f));
        g.fillRoundedRectangle (r, cornerRadius);
    }
    g.setColour (bandColour);
    g.fillEllipse (dot.toFloat());

    paintRow (g, freqRow, "Freq", freqText);
    paintRow (g, gainRow, gainLabel, gainText);
    paintRow (g, qRow, "Q", qText);
}

void BandCard::paintRow (juce::Graphics& g, juce::Rectangle<int> row, const juce::String& label, const juce::String& value) const
{
    auto area = row;
    g.setColour (palette().textDim);
    g.setFont (juce::Font (10.0f));
    // The fixed label column of 34 pixels lines up the values of all three rows.
    g.drawText (label, area.removeFromLeft (std::min (area.getWidth(), 34)), juce::Justification::centredLeft, false);
    g.setColour (on ? palette().text : palette().textSecondary);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText (value, area, juce::Justification::centredLeft, false);
}

// The buttons are child components that take their own clicks, so this selects the band only for
// clicks on the rest of the card.
void BandCard::mouseDown (const juce::MouseEvent&)
{
    if (onSelect)
        onSelect();
}

void BandCard::ToggleChip::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    const auto r = getLocalBounds().toFloat().reduced (1.0f);
    // Reads the chip's own flag, not the toggle state of juce::Button, so the tick appears only
    // once update has set it.
    if (on)
    {
        g.setColour (colour);
        g.fillRoundedRectangle (r, 4.0f);
        const auto inset = 0.26f * r.getWidth();
        const auto inner = juce::Rectangle<float> (r.getX() + inset, r.getY() + inset, std::max (r.getWidth() - 2.0f * inset, 0.0f),
                                                   std::max (r.getHeight() - 2.0f * inset, 0.0f));
        juce::Path tick;
        tick.startNewSubPath (inner.getX(), inner.getCentreY());
        tick.lineTo (inner.getX() + 0.36f * inner.getWidth(), inner.getBottom());
        tick.lineTo (inner.getRight(), inner.getY());
        g.setColour (juce::Colours::white);
        g.strokePath (tick, juce::PathStrokeType (1.6f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return;
    }
    g.setColour (highlighted ? palette().textSecondary : palette().textDim);
    g.drawRoundedRectangle (r, 4.0f, 1.5f);
}

void BandCard::FlatButton::paintButton (juce::Graphics& g, bool highlighted, bool)
{
    auto colour = textColour ? textColour() : palette().text;
    if (highlighted)
        colour = colour.brighter (0.4f);
    g.setColour (colour);
    g.setFont (juce::Font (fontHeight, bold ? juce::Font::bold : juce::Font::plain));
    g.drawText (text, getLocalBounds(), justification, true);
}

void BandCard::StepButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // A stepper of 15 by 10 gives a triangle 9 wide and 7 high; the floors cover a button smaller
    // than its margins.
    const auto box = juce::Rectangle<float> (3.0f, 1.5f, std::max ((float) getWidth() - 6.0f, 0.0f), std::max ((float) getHeight() - 3.0f, 0.0f));
    juce::Path triangle;
    if (up)
        triangle.addTriangle (box.getBottomLeft(), box.getBottomRight(), { box.getCentreX(), box.getY() });
    else
        triangle.addTriangle (box.getTopLeft(), box.getTopRight(), { box.getCentreX(), box.getBottom() });
    g.setColour (highlighted || down ? palette().text : palette().textDim);
    g.fillPath (triangle);
}
