#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The application's icon, name and version, and the licences and attributions of the models
// and libraries it uses.
class AboutDialog : public juce::Component
{
public:
    AboutDialog();
    ~AboutDialog() override;

    // Opens the dialog and returns at once.
    static void show();

    static constexpr const char* title = "About DOR EZ";

    // The licence text, plain, one section per model or library.
    static juce::String licenceText();

    // The icon drawn from an SVG document; an empty image when it cannot be read.
    static juce::Image iconFrom (const juce::String& svg);

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::Label& getNameLabel() { return nameLabel; }
    juce::Label& getVersionLabel() { return versionLabel; }
    juce::TextEditor& getLicenceEditor() { return licence; }
    juce::TextButton& getCloseButton() { return closeButton; }
    const juce::Image& getIcon() const { return icon; }
    juce::Rectangle<int> getIconArea() const { return iconArea; }

private:
    juce::Image icon;
    juce::Rectangle<int> iconArea;
    juce::Label nameLabel, versionLabel;
    juce::TextEditor licence;
    juce::TextButton closeButton { "Close" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutDialog)
};
