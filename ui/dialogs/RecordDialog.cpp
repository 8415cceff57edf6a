/*
 * Asks for the input, sample rate, channel count and bit depth of a recording and hands them on as
 * one RecordSettings value. The combo boxes hold the choices until currentSettings() reads them.
 * The start button, or Return through it, leads to start(), which copies the settings and the
 * callback, closes the dialog and posts the callback. Cancel and Escape just close.
 */
#include "ui/dialogs/RecordDialog.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/ThemeManager.h"

#include <array>

namespace
{
// The boxes are filled from these arrays in this order and chosen() maps the item index back, so a
// value's position ties its caption to it.
constexpr std::array<int, 4> rates { 44100, 48000, 88200, 96000 };
constexpr std::array<int, 3> depths { 16, 24, 32 };

// The value of the selected item, the first when nothing is selected.
template <size_t N>
int chosen (const std::array<int, N>& values, const juce::ComboBox& box)
{
    // The index is -1 when nothing is selected; the clamp makes it 0, which for rates gives 44100.
    const auto index = box.getSelectedItemIndex();
    return values[(size_t) juce::jlimit (0, (int) N - 1, index)];
}
} // namespace

RecordDialog::RecordDialog (const juce::StringArray& inputDevices, const juce::String& currentDevice)
{
    const auto& palette = ThemeManager::getInstance().palette;
    for (auto* label : { &inputLabel, &rateLabel, &channelsLabel, &depthLabel })
    {
        label->setFont (juce::Font (13.0f));
        label->setColour (juce::Label::textColourId, palette.textSecondary);
        addAndMakeVisible (label);
    }

    if (inputDevices.isEmpty())
        inputBox.addItem ("(no input device)", 1);
    else
        inputBox.addItemList (inputDevices, 1);
    // indexOf() gives -1 for a device that is not in the list, so the first entry is taken; with
    // an empty list that is the placeholder.
    inputBox.setSelectedItemIndex (std::max (0, inputDevices.indexOf (currentDevice)), juce::dontSendNotification);

    // Item ids are index + 1, because a ComboBox keeps id 0 for "nothing selected". Id 1 is thus
    // 44100 Hz here and 16-bit in the depth box.
    for (size_t i = 0; i < rates.size(); ++i)
        rateBox.addItem (juce::String (rates[i]) + " Hz", (int) i + 1);
    rateBox.setSelectedId (1, juce::dontSendNotification);

    channelsBox.addItem ("Mono", 1);
    channelsBox.addItem ("Stereo", 2);
    channelsBox.setSelectedId (2, juce::dontSendNotification);

    for (size_t i = 0; i < depths.size(); ++i)
        depthBox.addItem (juce::String (depths[i]) + "-bit", (int) i + 1);
    depthBox.setSelectedId (1, juce::dontSendNotification);

    for (auto* box : { &inputBox, &rateBox, &channelsBox, &depthBox })
    {
        box->setLookAndFeel (&combolnf::lookAndFeel());
        addAndMakeVisible (box);
    }

    startButton.getProperties().set (btnlnf::primaryProperty, true);
    for (auto* button : { &startButton, &cancelButton })
    {
        button->setLookAndFeel (&btnlnf::lookAndFeel());
        addAndMakeVisible (button);
    }
    startButton.onClick = [this]
    {
        start();
    };
    cancelButton.onClick = [this]
    {
        dialoglauncher::close (*this);
    };

    // Without an input only Cancel leaves the dialog.
    inputBox.setEnabled (! inputDevices.isEmpty());
    // This state is also what keyPressed() and parentHierarchyChanged() test before they use the
    // button.
    startButton.setEnabled (! inputDevices.isEmpty());

    setSize (360, 210);
    setWantsKeyboardFocus (true);
}

RecordDialog::~RecordDialog()
{
    for (auto* box : { &inputBox, &rateBox, &channelsBox, &depthBox })
        box->setLookAndFeel (nullptr);
    startButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
}

void RecordDialog::show (const juce::StringArray& inputDevices, const juce::String& currentDevice,
                         std::function<void (RecordSettings)> onStart)
{
    auto* dialog = new RecordDialog (inputDevices, currentDevice);
    // Set before the launch, so that the callback is in place by the time the user can press the
    // button.
    dialog->onStart = std::move (onStart);
    dialoglauncher::launch (dialog, title);
}

RecordSettings RecordDialog::currentSettings() const
{
    RecordSettings settings;
    // Without devices this is the placeholder's text, which is why the start button is disabled in
    // that case.
    settings.inputDevice = inputBox.getText();
    settings.sampleRate = (double) chosen (rates, rateBox);
    settings.numChannels = channelsBox.getSelectedId() == 1 ? 1 : 2;
    settings.bitsPerSample = chosen (depths, depthBox);
    return settings;
}

void RecordDialog::start()
{
    // Both are copied before the dialog closes, and the posted lambda holds its own copies:
    // nothing after close() reads a member, so the dialog may be destroyed by then.
    const auto settings = currentSettings();
    auto callback = onStart;
    dialoglauncher::close (*this);
    // Posted, so that it runs after the dialog has gone.
    if (callback)
        juce::MessageManager::callAsync ([callback = std::move (callback), settings]
                                         { callback (settings); });
}

void RecordDialog::paint (juce::Graphics& g)
{
    g.fillAll (ThemeManager::getInstance().palette.surface);
}

void RecordDialog::resized()
{
    // At 360 by 210 the margins and buttons leave 210 - 32 - 30 = 148 px, and the four rows take 4
    // * (28 + 8) = 144. A further row needs a taller dialog.
    auto area = getLocalBounds().reduced (16);
    auto buttons = area.removeFromBottom (30);
    startButton.setBounds (buttons.removeFromRight (140));
    buttons.removeFromRight (8);
    cancelButton.setBounds (buttons.removeFromRight (90));

    const std::array<std::pair<juce::Label*, juce::ComboBox*>, 4> rows { { { &inputLabel, &inputBox },
                                                                           { &rateLabel, &rateBox },
                                                                           { &channelsLabel, &channelsBox },
                                                                           { &depthLabel, &depthBox } } };
    for (const auto& [label, box] : rows)
    {
        auto row = area.removeFromTop (28);
        area.removeFromTop (8);
        label->setBounds (row.removeFromLeft (110));
        box->setBounds (row);
    }
}

bool RecordDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey)
    {
        // Goes through the button, so that Return takes the same path as a click. The key counts
        // as handled even while the button is disabled.
        if (startButton.isEnabled())
            startButton.triggerClick();
        return true;
    }
    if (key == juce::KeyPress::escapeKey)
    {
        dialoglauncher::close (*this);
        return true;
    }
    return false;
}

void RecordDialog::parentHierarchyChanged()
{
    // Puts the focus on the start button, at once if the dialog is already on screen, otherwise by
    // a posted message.
    if (! startButton.isEnabled())
        return;
    if (isShowing())
    {
        startButton.grabKeyboardFocus();
        return;
    }
    // The window becomes visible after it took the dialog in.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<RecordDialog> (this)]
                                     {
                                         // The dialog may have been deleted or hidden before the
                                         // message arrives; the SafePointer is null in the first
                                         // case.
                                         if (safe != nullptr && safe->isShowing() && safe->startButton.isEnabled())
                                             safe->startButton.grabKeyboardFocus(); });
}
