/*
 * Edits a document's stereo downmix in a floating window, with a gain and a pan slider for each
 * source channel. buildRows() makes the rows at construction and loadFromDocument() fills them
 * from the document's map. A slider change goes the other way: commitToDocument() gathers all rows
 * into a new map, gives it to the document and then runs onChanged. The loading flag keeps a fill
 * from being written back. A theme change recolours the rows and labels without touching their
 * values.
 */
#include "ui/dialogs/SurroundMixDialog.h"
#include "document/AudioDocument.h"
#include "document/ChannelNames.h"
#include "ui/dialogs/FloatingWindow.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ThemeManager.h"

#include <cmath>
#include <map>

namespace
{
// The bottom of the gain slider stands for silence: -60 reads as "-inf" and is stored as -100.
// Loading clamps -100 back to -60, so silence survives the round trip.
constexpr double minGainDb = -60.0;
constexpr float silentDb = -100.0f;
constexpr int rowHeight = 30;
constexpr int nameColumn = 54;
constexpr int columnGap = 10;

juce::String displayNameOf (const AudioDocument& document)
{
    return document.displayName.isNotEmpty() ? document.displayName : juce::String ("Untitled");
}

// The open mix window of each document; message thread only.
std::map<const AudioDocument*, juce::Component::SafePointer<FloatingWindow>>& openWindows()
{
    // Entries are not erased when a window closes. The SafePointer turns null instead, which
    // show() takes as "no window" before it overwrites the entry.
    static std::map<const AudioDocument*, juce::Component::SafePointer<FloatingWindow>> windows;
    return windows;
}

juce::String gainText (double db)
{
    return db <= minGainDb ? juce::String ("-inf") : juce::String (db, 1) + " dB";
}

double gainFromText (const juce::String& text)
{
    // Reverses gainText(). getDoubleValue() stops at the first character that is not part of a
    // number, so "-3.5 dB" gives -3.5, and text without a number gives 0. The slider limits the
    // result to its range.
    const auto trimmed = text.trim();
    return trimmed.startsWithIgnoreCase ("-inf") ? minGainDb : trimmed.getDoubleValue();
}

juce::String panText (double pan)
{
    // Half a percent is the limit below which the number would round to 0, so "L0" and "R0" do not
    // appear. A pan of -0.3 reads "L30".
    if (std::abs (pan) < 0.005)
        return "C";
    return juce::String (pan < 0.0 ? "L" : "R") + juce::String (std::lround (std::abs (pan) * 100.0));
}

double panFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    // Drops the side letter and turns percent into a fraction: "L30" gives 0.3, returned as -0.3.
    // Text without a letter is taken as the pan value itself, so "0.5" is half right, while "50"
    // ends at the slider's limit of 1.
    const auto amount = trimmed.substring (1).getDoubleValue() / 100.0;
    if (trimmed.startsWithIgnoreCase ("L"))
        return -amount;
    if (trimmed.startsWithIgnoreCase ("R"))
        return amount;
    return trimmed.startsWithIgnoreCase ("C") ? 0.0 : trimmed.getDoubleValue();
}
} // namespace

// The row is itself the name label, and the sliders are not its children: buildRows() adds all
// three to the dialog, and resized() places them in the dialog's coordinates.
SurroundMixDialog::Row::Row (const juce::String& shortName, const juce::String& longName)
{
    setText (shortName, juce::dontSendNotification);
    setTooltip (longName);
    setFont (juce::Font (13.0f, juce::Font::bold));

    for (auto* slider : { &gain, &pan })
        slider->setSliderStyle (juce::Slider::LinearHorizontal);

    // loadFromDocument() clamps to these same limits; a change of range has to be made in both
    // places.
    gain.setRange (minGainDb, 6.0, 0.5);
    gain.setTextBoxStyle (juce::Slider::TextBoxRight, false, 52, 18);
    gain.textFromValueFunction = gainText;
    gain.valueFromTextFunction = gainFromText;

    pan.setRange (-1.0, 1.0, 0.01);
    pan.setTextBoxStyle (juce::Slider::TextBoxRight, false, 44, 18);
    // A double-click or an Alt-click centres it.
    pan.setDoubleClickReturnValue (true, 0.0, juce::ModifierKeys::altModifier);
    pan.textFromValueFunction = panText;
    pan.valueFromTextFunction = panFromText;

    // The value boxes were made before the texts were given.
    gain.updateText();
    pan.updateText();
}

SurroundMixDialog::SurroundMixDialog (AudioDocument& doc)
    : document (doc)
{
    titleLabel.setText ("Surround Mix", juce::dontSendNotification);
    titleLabel.setFont (juce::Font (16.0f, juce::Font::bold));
    nameLabel.setText (displayNameOf (document), juce::dontSendNotification);
    nameLabel.setFont (juce::Font (12.0f, juce::Font::bold));
    nameLabel.setJustificationType (juce::Justification::centredRight);
    nameLabel.setMinimumHorizontalScale (0.7f);
    descriptionLabel.setText ("Set each channel's level and L/R position for the stereo mixdown (used for playback and "
                              "export). Changes apply immediately.",
                              juce::dontSendNotification);
    descriptionLabel.setFont (juce::Font (12.0f));
    descriptionLabel.setJustificationType (juce::Justification::topLeft);
    descriptionLabel.setMinimumHorizontalScale (1.0f);
    channelHeader.setText ("Channel", juce::dontSendNotification);
    gainHeader.setText ("Gain", juce::dontSendNotification);
    panHeader.setText ("Pan", juce::dontSendNotification);
    for (auto* header : { &channelHeader, &gainHeader, &panHeader })
    {
        header->setFont (juce::Font (11.0f, juce::Font::bold));
        header->setJustificationType (juce::Justification::centredLeft);
    }
    for (auto* label : { &titleLabel, &nameLabel, &descriptionLabel, &channelHeader, &gainHeader, &panHeader })
        addAndMakeVisible (label);

    doneButton.getProperties().set (btnlnf::primaryProperty, true);
    for (auto* button : { &resetButton, &doneButton })
    {
        button->setLookAndFeel (&btnlnf::lookAndFeel());
        addAndMakeVisible (button);
    }
    resetButton.onClick = [this]
    {
        resetToDefaults();
    };
    doneButton.onClick = [this]
    {
        FloatingWindow::closeFor (this);
    };

    // The rows must exist before they can be coloured and filled, and setSize() comes after them
    // because it triggers the resized() that lays them out.
    buildRows();
    applyPalette();
    loadFromDocument();
    ThemeManager::getInstance().addChangeListener (this);

    // The 168 px cover 32 of margins, 94 for the header, description and column titles, 30 of
    // buttons and 12 spare. Six channels give 6 * 30 + 168 = 348. The height allows for at least
    // one row, even with no channels.
    setSize (480, std::max ((int) rows.size(), 1) * rowHeight + 168);
    setWantsKeyboardFocus (true);
}

SurroundMixDialog::~SurroundMixDialog()
{
    ThemeManager::getInstance().removeChangeListener (this);
    resetButton.setLookAndFeel (nullptr);
    doneButton.setLookAndFeel (nullptr);
}

juce::String SurroundMixDialog::windowTitle (const juce::String& displayName)
{
    return juce::String::fromUTF8 ("Surround Mix \xe2\x80\x94 ") + (displayName.isNotEmpty() ? displayName : juce::String ("Untitled"));
}

void SurroundMixDialog::show (AudioDocument& document, std::function<void()> onChanged)
{
    auto& windows = openWindows();
    // When the window is already open, the onChanged passed in is not used; the dialog keeps the
    // one it was opened with.
    if (auto open = windows.find (&document); open != windows.end() && open->second != nullptr)
    {
        open->second->toFront (true);
        return;
    }

    auto* dialog = new SurroundMixDialog (document);
    dialog->onChanged = std::move (onChanged);
    windows[&document] = new FloatingWindow (windowTitle (document.displayName),
                                             ThemeManager::getInstance().palette.surface, dialog, &document);
}

juce::AudioChannelSet SurroundMixDialog::rowLayout() const
{
    // The document's layout counts only if it names exactly as many channels as the source has.
    // Six channels with a two-channel layout fall back to JUCE's canonical set for six, which is
    // 5.1.
    const auto channels = document.source.getNumChannels();
    const auto layout = document.getChannelLayout();
    return channels > 0 && layout.size() == channels ? layout : juce::AudioChannelSet::canonicalChannelSet (channels);
}

void SurroundMixDialog::buildRows()
{
    const auto layout = rowLayout();
    // Row i stands for source channel i. Loading and committing rely on that order, as map entries
    // are matched to rows by index alone.
    for (int i = 0; i < document.source.getNumChannels(); ++i)
    {
        auto row = std::make_unique<Row> (ChannelNames::shortName (layout, i), ChannelNames::longName (layout, i));
        for (auto* slider : { &row->gain, &row->pan })
        {
            slider->onValueChange = [this]
            {
                if (! loading)
                    commitToDocument();
            };
            addAndMakeVisible (slider);
        }
        addAndMakeVisible (*row);
        rows.push_back (std::move (row));
    }
}

void SurroundMixDialog::applyPalette()
{
    // These colours are stored in the components, so a new theme shows only after they are set
    // again; paint() reads the palette afresh each time.
    const auto& palette = ThemeManager::getInstance().palette;
    titleLabel.setColour (juce::Label::textColourId, palette.text);
    nameLabel.setColour (juce::Label::textColourId, palette.accent);
    descriptionLabel.setColour (juce::Label::textColourId, palette.textSecondary);
    for (auto* header : { &channelHeader, &gainHeader, &panHeader })
        header->setColour (juce::Label::textColourId, palette.textDim);

    for (auto& row : rows)
    {
        row->setColour (juce::Label::textColourId, palette.text);
        for (auto* slider : { &row->gain, &row->pan })
        {
            slider->setColour (juce::Slider::trackColourId, palette.accent);
            slider->setColour (juce::Slider::thumbColourId, palette.accent);
            slider->setColour (juce::Slider::backgroundColourId, palette.inset);
            slider->setColour (juce::Slider::textBoxTextColourId, palette.text);
            slider->setColour (juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
        }
    }
    repaint();
}

void SurroundMixDialog::changeListenerCallback (juce::ChangeBroadcaster*)
{
    applyPalette();
    // The window keeps its own background colour, given to it in show(), so it has to be told as
    // well. A dialog outside a FloatingWindow skips this.
    if (auto* window = findParentComponentOfClass<FloatingWindow>())
        window->setBackgroundColour (ThemeManager::getInstance().palette.surface);
}

void SurroundMixDialog::loadFromDocument()
{
    // Restores the flag on leaving the function. The fills below also send no notification, so a
    // load neither commits nor runs onChanged.
    const juce::ScopedValueSetter<bool> filling (loading, true);
    const auto& map = document.downmix;
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The map may be shorter than the rows, or empty; the remaining rows then show a default
        // DownmixChannel.
        const auto entry = i < map.size() ? map[i] : AudioConvert::DownmixChannel {};
        rows[i]->gain.setValue (juce::jlimit (minGainDb, 6.0, (double) entry.gainDb), juce::dontSendNotification);
        rows[i]->pan.setValue (juce::jlimit (-1.0, 1.0, (double) entry.pan), juce::dontSendNotification);
    }
}

void SurroundMixDialog::commitToDocument()
{
    AudioConvert::DownmixMap map;
    map.reserve (rows.size());
    for (auto& row : rows)
    {
        const auto db = row->gain.getValue();
        // A slider at -60 is written as -100, one at -12.5 as -12.5. Every row is written, not
        // just the one that moved.
        map.push_back ({ db <= minGainDb ? silentDb : (float) db, (float) row->pan.getValue() });
    }
    document.setDownmixMap (std::move (map));
    if (onChanged)
        onChanged();
}

void SurroundMixDialog::resetToDefaults()
{
    // The defaults go to the document directly and not by way of the sliders, which would snap
    // them to steps of 0.5 dB and 0.01 pan. The reload then writes nothing, so onChanged runs
    // once.
    document.setDownmixMap (AudioConvert::defaultStereoDownmix (rowLayout()));
    loadFromDocument();
    if (onChanged)
        onChanged();
}

void SurroundMixDialog::paint (juce::Graphics& g)
{
    g.fillAll (ThemeManager::getInstance().palette.surface);
}

void SurroundMixDialog::resized()
{
    auto area = getLocalBounds().reduced (16);
    const auto width = area.getWidth();
    // At a width of 480 the inner width is 448, so gain gets 0.56 * (448 - 54 - 10) = 215 px, and
    // pan the 159 px left after the second gap. The column titles use the same widths and so line
    // up with the sliders.
    const auto gainWidth = (int) (0.56 * (width - nameColumn - columnGap));

    auto header = area.removeFromTop (24);
    titleLabel.setBounds (header.removeFromLeft (width / 2));
    nameLabel.setBounds (header);
    area.removeFromTop (6);
    descriptionLabel.setBounds (area.removeFromTop (34));
    area.removeFromTop (8);

    auto columns = area.removeFromTop (18);
    channelHeader.setBounds (columns.removeFromLeft (nameColumn));
    columns.removeFromLeft (columnGap);
    gainHeader.setBounds (columns.removeFromLeft (gainWidth));
    columns.removeFromLeft (columnGap);
    panHeader.setBounds (columns);
    area.removeFromTop (4);

    // Taken from the bottom before the rows are placed, so that the spare height falls between the
    // last row and the buttons.
    auto buttons = area.removeFromBottom (30);
    doneButton.setBounds (buttons.removeFromRight (90));
    buttons.removeFromRight (8);
    resetButton.setBounds (buttons.removeFromRight (150));

    for (auto& row : rows)
    {
        auto line = area.removeFromTop (rowHeight);
        row->setBounds (line.removeFromLeft (nameColumn));
        line.removeFromLeft (columnGap);
        row->gain.setBounds (line.removeFromLeft (gainWidth));
        line.removeFromLeft (columnGap);
        row->pan.setBounds (line);
    }
}

bool SurroundMixDialog::keyPressed (const juce::KeyPress& key)
{
    // Escape does the same as "Done": the changes are already in the document, so closing does not
    // take them back. Other keys are reported as unhandled.
    if (key != juce::KeyPress::escapeKey)
        return false;
    FloatingWindow::closeFor (this);
    return true;
}
