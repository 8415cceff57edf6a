/*
 * Collects a message and a category, checks them and submits them without blocking the window. A
 * press on Send runs send, which creates a SendThread for the blocking call; the thread posts the
 * outcome to the message thread, where onResult closes the dialog or reopens it for another try.
 * The sendThread pointer doubles as the busy state: it is set for the whole submission and cleared
 * by onResult. The client is held by reference and must outlive both dialog and thread.
 */
#include "ui/dialogs/FeedbackDialog.h"
#include "services/AuthClient.h"
#include "ui/dialogs/DialogLauncher.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/ThemeManager.h"

// Blocks on the network; asked to stop, its transfer ends through libcurl's progress check,
// so the wait in the dialog's destructor is always met.
class FeedbackDialog::SendThread : public juce::Thread
{
public:
    SendThread (AuthClient& authClient, juce::String text, juce::String categoryKey,
                juce::WeakReference<FeedbackDialog> owner)
        : juce::Thread ("SubmitFeedback"),
          client (authClient),
          message (std::move (text)),
          category (std::move (categoryKey)),
          dialog (std::move (owner))
    {
    }

    void run() override
    {
        juce::String error;
        const bool ok = client.submitFeedback (message, category, error);
        // Once a stop was asked for, the answer is dropped, whether or not the submission
        // succeeded.
        if (threadShouldExit())
            return;
        // Captures a copy of the weak reference and not the thread itself, since the thread object
        // may be gone when this runs. The reference is tested on the message thread, where the
        // dialog lives.
        juce::MessageManager::callAsync ([target = dialog, ok, error]
                                         {
                                             if (auto* d = target.get())
                                                 d->onResult (ok, error); });
    }

private:
    AuthClient& client;
    const juce::String message, category;
    juce::WeakReference<FeedbackDialog> dialog;
};

FeedbackDialog::FeedbackDialog (AuthClient& authClient)
    : client (authClient)
{
    const auto& palette = ThemeManager::getInstance().palette;
    for (auto* label : { &typeLabel, &messageLabel })
    {
        label->setFont (juce::Font (13.0f));
        label->setColour (juce::Label::textColourId, palette.textSecondary);
        addAndMakeVisible (label);
    }
    statusLabel.setFont (juce::Font (11.0f));
    statusLabel.setColour (juce::Label::textColourId, palette.textDim);
    addAndMakeVisible (statusLabel);

    typeBox.addItem ("Bug", 1);
    typeBox.addItem ("Idea", 2);
    typeBox.addItem ("Other", 3);
    // The item ids here must match the cases in categoryKey; "Other" is preselected and is also
    // the fallback there.
    typeBox.setSelectedId (3, juce::dontSendNotification);
    typeBox.setLookAndFeel (&combolnf::lookAndFeel());
    addAndMakeVisible (typeBox);

    editor.setMultiLine (true, true);
    editor.setReturnKeyStartsNewLine (true);
    editor.setScrollbarsShown (true);
    editor.setFont (juce::Font (13.0f));
    editor.setTextToShowWhenEmpty ("What went wrong, or what would you like to see?", palette.textDim);
    editor.setColour (juce::TextEditor::backgroundColourId, palette.inset);
    editor.setColour (juce::TextEditor::outlineColourId, palette.hairline);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, palette.accent);
    editor.setColour (juce::TextEditor::textColourId, palette.text);
    editor.setColour (juce::TextEditor::highlightColourId, palette.accent.withAlpha (0.3f));
    // A complaint about the previous text disappears as soon as the user edits it.
    editor.onTextChange = [this]
    {
        if (statusLabel.getText().isNotEmpty())
            statusLabel.setText ({}, juce::dontSendNotification);
    };
    // The editor handles Escape itself while it has the focus, so closing is wired here as well as
    // in keyPressed.
    editor.onEscapeKey = [this]
    {
        dialoglauncher::close (*this);
    };
    addAndMakeVisible (editor);

    sendButton.getProperties().set (btnlnf::primaryProperty, true);
    for (auto* button : { &sendButton, &cancelButton })
    {
        button->setLookAndFeel (&btnlnf::lookAndFeel());
        addAndMakeVisible (button);
    }
    sendButton.onClick = [this]
    {
        send();
    };
    cancelButton.onClick = [this]
    {
        dialoglauncher::close (*this);
    };

    // Triggers resized, so it comes after the children have been set up.
    setSize (520, 360);
}

FeedbackDialog::~FeedbackDialog()
{
    // The thread uses the client and refers to this dialog, so it is ended before the members go.
    // stopThread asks it to exit and waits up to two seconds.
    if (sendThread != nullptr)
        sendThread->stopThread (2000);
    typeBox.setLookAndFeel (nullptr);
    sendButton.setLookAndFeel (nullptr);
    cancelButton.setLookAndFeel (nullptr);
    // Turns the outstanding weak references null, so an answer already posted finds no dialog.
    masterReference.clear();
}

void FeedbackDialog::show (AuthClient& client)
{
    dialoglauncher::launch (new FeedbackDialog (client), title);
}

juce::String FeedbackDialog::categoryKey (int itemId)
{
    switch (itemId)
    {
        case 1:
            return "bug";
        case 2:
            return "idea";
        default:
            return "other";
    }
}

void FeedbackDialog::setStatus (const juce::String& text, juce::Colour colour)
{
    statusLabel.setColour (juce::Label::textColourId, colour);
    statusLabel.setText (text, juce::dontSendNotification);
}

void FeedbackDialog::send()
{
    // A submission is still under way; onResult clears the pointer and so permits the next one.
    if (sendThread != nullptr)
        return;

    const auto& palette = ThemeManager::getInstance().palette;
    // The trimmed text is what gets checked and sent, so blanks alone count as empty and outer
    // spaces do not use up the limit: 5000 characters pass, 5001 are refused.
    const auto text = editor.getText().trim();
    if (text.isEmpty())
    {
        setStatus ("Please enter a message.", palette.text);
        return;
    }
    if (text.length() > maxMessageLength)
    {
        setStatus ("Message is too long (max 5000 characters).", palette.text);
        return;
    }

    sendButton.setEnabled (false);
    setStatus (juce::String::fromUTF8 ("Sending\xe2\x80\xa6"), palette.textDim);
    // The thread gets its own text and category, so edits made while sending do not change what is
    // submitted.
    sendThread = std::make_unique<SendThread> (client, text, categoryKey (typeBox.getSelectedId()),
                                               juce::WeakReference<FeedbackDialog> (this));
    sendThread->startThread();
}

void FeedbackDialog::onResult (bool ok, const juce::String& error)
{
    // The thread has posted its answer as its last act.
    if (sendThread != nullptr)
        sendThread->stopThread (2000);
    // Needed before a retry, as send returns at once while the pointer is set.
    sendThread.reset();

    if (ok)
    {
        // Nothing after this call touches a member, so the message box does not depend on the
        // dialog still existing.
        dialoglauncher::close (*this);
        MessageBoxes::showInformation ("Feedback", "Thank you for providing your feedback!");
        return;
    }
    // The editor is left untouched on failure, so the user can press Send again without retyping.
    sendButton.setEnabled (true);
    setStatus (error.isNotEmpty() ? error : juce::String ("Could not send feedback."),
               ThemeManager::getInstance().palette.text);
}

void FeedbackDialog::paint (juce::Graphics& g)
{
    g.fillAll (ThemeManager::getInstance().palette.surface);
}

void FeedbackDialog::resized()
{
    // Slices are cut from the edges inwards and the editor takes what remains. At 520 by 360 the
    // margins leave 496 by 336, the status label gets 496 - 90 - 8 - 90 = 308 pixels of width and
    // the editor 234 of height.
    auto area = getLocalBounds().reduced (12);
    auto strip = area.removeFromBottom (30);
    sendButton.setBounds (strip.removeFromRight (90));
    strip.removeFromRight (8);
    cancelButton.setBounds (strip.removeFromRight (90));
    statusLabel.setBounds (strip);
    area.removeFromBottom (10);

    auto typeRow = area.removeFromTop (26);
    typeLabel.setBounds (typeRow.removeFromLeft (70));
    typeBox.setBounds (typeRow.removeFromLeft (180));
    area.removeFromTop (12);
    messageLabel.setBounds (area.removeFromTop (20));
    area.removeFromTop (4);
    editor.setBounds (area);
}

bool FeedbackDialog::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        dialoglauncher::close (*this);
        return true;
    }
    // Other keys are reported as unhandled, so they can travel on to the parent.
    return false;
}
