#include "app/EditorTab.h"

#include "ui/dialogs/SurroundMixDialog.h"
#include "ui/look/ThemeManager.h"

EditorTab::EditorTab()
{
    addAndMakeVisible (timeline);
    addAndMakeVisible (viewSwitch);
    addChildComponent (surroundButton);
    addChildComponent (hScroll);

    surroundButton.glyph = IconButton::glyphFromSvg ("M12 10.6a1.4 1.4 0 1 0 0.01 0Z M8.5 8a5 5 0 0 0 0 8 "
                                                     "M15.5 8a5 5 0 0 1 0 8 M5.5 5.5a9 9 0 0 0 0 13 "
                                                     "M18.5 5.5a9 9 0 0 1 0 13");
    surroundButton.stroked = true;
    surroundButton.setTooltip ("Surround Mix");
    surroundButton.onClick = [this]
    {
        SurroundMixDialog::show (document, {});
    };

    timeline.setContent (&waveform);
    timeline.onViewChanged = [this]
    {
        placeViewSwitch();
        updateScrollBar();
    };
    viewSwitch.onChange = [this] (int index)
    {
        showView (index);
    };
    spectrogram.onSpectralEditApplied = [this] (int effectId)
    {
        if (onEffectSelected)
            onEffectSelected (effectId);
    };

    hScroll.setAutoHide (false);
    hScroll.addListener (this);
    hScroll.setColour (juce::ScrollBar::thumbColourId, ThemeManager::getInstance().palette.accent);

    document.addChangeListener (this);
    ThemeManager::getInstance().addChangeListener (this);
}

EditorTab::~EditorTab()
{
    hScroll.removeListener (this);
    document.removeChangeListener (this);
    ThemeManager::getInstance().removeChangeListener (this);
    // The contents go before the time line that shows them.
    timeline.setContent (nullptr);
}

void EditorTab::setFile (const juce::File& newFile)
{
    document.file = newFile;
    document.displayName = newFile == juce::File() ? juce::String() : newFile.getFileName();
}

juce::String EditorTab::getTitle() const
{
    return document.file == juce::File() ? juce::String ("Untitled") : document.file.getFileName();
}

void EditorTab::showView (int index)
{
    timeline.setContent (index == 0 ? static_cast<TimelineContent*> (&waveform) : &spectrogram);
}

void EditorTab::paint (juce::Graphics& g)
{
    g.fillAll (ThemeManager::getInstance().palette.inset);
}

void EditorTab::resized()
{
    // The drawers above and below the time line have no content yet and take no height.
    const int h = getHeight();
    const int w = getWidth();
    const int s = juce::jmin (h, scrollBarHeight);
    hScroll.setBounds (timeline.gutterWidth, h - s, juce::jmax (w - timeline.gutterWidth, 0), s);
    timeline.setBounds (0, 0, w, h - s);
    placeViewSwitch();
    updateScrollBar();
}

void EditorTab::placeViewSwitch()
{
    const bool surround = document.source.getNumChannels() > 2;
    const int width = juce::jlimit (50, 110, timeline.gutterWidth - 38 + (surround ? 0 : 26));
    viewSwitch.setBounds (timeline.getX() + 6, timeline.getY() + 3, width, switchHeight);
    surroundButton.setBounds (viewSwitch.getRight() + 4, viewSwitch.getY(), switchHeight, switchHeight);
    surroundButton.setVisible (surround);
}

void EditorTab::updateScrollBar()
{
    // Silently: the bar follows the view here, and only the user's own moves come back.
    const double visible = timeline.samplesPerPixel * (double) timeline.contentWidth();
    const auto length = (double) document.getLength();
    hScroll.setRangeLimits (0.0, juce::jmax (length, visible), juce::dontSendNotification);
    hScroll.setCurrentRange (timeline.viewStart, visible, juce::dontSendNotification);
    hScroll.setVisible (document.getLength() >= 1);
}

void EditorTab::scrollBarMoved (juce::ScrollBar* bar, double newRangeStart)
{
    if (bar != &hScroll)
        return;
    timeline.viewStart = newRangeStart;
    timeline.clampView();
    if (timeline.content != nullptr)
        timeline.content->viewChanged (timeline);
    timeline.repaint();
}

void EditorTab::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &document)
    {
        placeViewSwitch();
        updateScrollBar();
    }
    else if (source == &ThemeManager::getInstance())
    {
        hScroll.setColour (juce::ScrollBar::thumbColourId, ThemeManager::getInstance().palette.accent);
        repaint();
    }
}
