#include "tests/support/XErrors.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test program runs with JUCE initialised, so message-thread code and change
// broadcasters work as in the application.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    ignoreXErrorsAsTheApplicationDoes();
    return RUN_ALL_TESTS();
}
