#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class AudioDocument;

// The gain and pan of each channel of a surround document in its stereo downmix. Every slider
// movement writes the whole map to the document at once, without undo; the window floats
// beside the main window and belongs to the document.
class SurroundMixDialog : public juce::Component, private juce::ChangeListener
{
public:
    explicit SurroundMixDialog (AudioDocument& document);
    ~SurroundMixDialog() override;

    // Opens the document's mix window, or brings an open one to the front; onChanged (may be
    // empty) runs after every applied change.
    static void show (AudioDocument& document, std::function<void()> onChanged);

    // The window's title for a document's display name.
    static juce::String windowTitle (const juce::String& displayName);

    std::function<void()> onChanged;

    // One channel: its short name, with the gain and pan sliders that sit beside it.
    class Row : public juce::Label
    {
    public:
        Row (const juce::String& shortName, const juce::String& longName);

        juce::Slider gain, pan;
    };

    const std::vector<std::unique_ptr<Row>>& getRows() const { return rows; }
    juce::TextButton& getResetButton() { return resetButton; }
    juce::TextButton& getDoneButton() { return doneButton; }

    // Writes the rows to the document, as a slider movement does.
    void commitToDocument();
    // Shows the document's map in the sliders, writing nothing.
    void loadFromDocument();
    void resetToDefaults();

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    juce::AudioChannelSet rowLayout() const;
    void buildRows();
    void applyPalette();
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    AudioDocument& document;
    std::vector<std::unique_ptr<Row>> rows;
    juce::Label titleLabel, nameLabel, descriptionLabel, channelHeader, gainHeader, panHeader;
    juce::TextButton resetButton { "Reset to defaults" }, doneButton { "Done" };
    bool loading = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SurroundMixDialog)
};
