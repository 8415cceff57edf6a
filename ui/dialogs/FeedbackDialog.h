#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class AuthClient;

// "Send Feedback": sends a message with a category through the signed-in account, on a thread
// of its own; the answer returns here on the message thread, or is dropped once the dialog
// has gone.
class FeedbackDialog : public juce::Component
{
public:
    explicit FeedbackDialog (AuthClient& client);
    ~FeedbackDialog() override;

    // Opens the dialog and returns at once.
    static void show (AuthClient& client);

    static constexpr const char* title = "Send Feedback";
    static constexpr int maxMessageLength = 5000;

    // The key sent for the category box's item id.
    static juce::String categoryKey (int itemId);

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    juce::ComboBox& getTypeBox() { return typeBox; }
    juce::TextEditor& getMessageEditor() { return editor; }
    juce::Label& getStatusLabel() { return statusLabel; }
    juce::TextButton& getSendButton() { return sendButton; }
    juce::TextButton& getCancelButton() { return cancelButton; }
    bool isSending() const { return sendThread != nullptr; }

private:
    class SendThread;

    void send();
    void onResult (bool ok, const juce::String& error);
    void setStatus (const juce::String& text, juce::Colour colour);

    AuthClient& client;
    juce::Label typeLabel { {}, "Type" }, messageLabel { {}, "Message" }, statusLabel;
    juce::ComboBox typeBox;
    juce::TextEditor editor;
    juce::TextButton sendButton { "Send" }, cancelButton { "Cancel" };
    std::unique_ptr<SendThread> sendThread;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FeedbackDialog)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackDialog)
};
