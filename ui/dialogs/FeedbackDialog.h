#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class AuthClient;

// "Send Feedback": sends a message through the signed-in account.
class FeedbackDialog : public juce::Component
{
public:
    explicit FeedbackDialog (AuthClient& client);

    // Opens the dialog and returns at once.
    static void show (AuthClient& client);

private:
    AuthClient& client;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FeedbackDialog)
};
