// Floating windows close with their owner, all at once at quit, or later when their own content
// asks, and the registry follows every window's life.

#include "ui/dialogs/FloatingWindow.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
FloatingWindow* open (const void* owner, juce::Component* content = nullptr)
{
    if (content == nullptr)
        content = new juce::Component();
    content->setSize (200, 120);
    return new FloatingWindow ("Test", juce::Colours::darkgrey, content, owner);
}

struct FloatingWindowTest : ::testing::Test
{
    void TearDown() override
    {
        FloatingWindow::closeAll();
        EXPECT_TRUE (FloatingWindow::registry().isEmpty());
    }

    int a = 0, b = 0; // two owners
};
} // namespace

TEST_F (FloatingWindowTest, AWindowTakesItsContentsSizeAndJoinsTheRegistry)
{
    auto* window = open (&a);
    EXPECT_EQ (window->getContentComponent()->getWidth(), 200);
    EXPECT_TRUE (window->isVisible());
    EXPECT_EQ (FloatingWindow::registry(), juce::Array<FloatingWindow*> { window });
    window->closeButtonPressed();
    EXPECT_TRUE (FloatingWindow::registry().isEmpty());
}

TEST_F (FloatingWindowTest, ClosingAnOwnersWindowsLeavesTheOthersOpen)
{
    auto* a1 = open (&a);
    auto* b1 = open (&b);
    auto* a2 = open (&a);
    juce::ignoreUnused (a1, a2);

    FloatingWindow::closeAllOwnedBy (nullptr);
    EXPECT_EQ (FloatingWindow::registry().size(), 3);

    FloatingWindow::closeAllOwnedBy (&a);
    EXPECT_EQ (FloatingWindow::registry(), juce::Array<FloatingWindow*> { b1 });

    open (&a);
    FloatingWindow::closeAll();
    EXPECT_TRUE (FloatingWindow::registry().isEmpty());
}

TEST_F (FloatingWindowTest, ContentAsksForALaterClose)
{
    struct Content : juce::Component
    {
        Content() { addAndMakeVisible (inner); }
        juce::Component inner;
    };
    auto* content = new Content();
    auto* inner = &content->inner;
    juce::Component::SafePointer<FloatingWindow> window (open (&a, content));
    auto* other = open (&b);

    // Asked twice from inside the content (as a Cancel button would): the window stays until
    // the message loop runs, then goes once.
    FloatingWindow::closeFor (inner);
    FloatingWindow::closeFor (inner);
    EXPECT_NE (window, nullptr);
    testsupport::pumpMessages (50);
    EXPECT_EQ (window, nullptr);
    EXPECT_EQ (FloatingWindow::registry(), juce::Array<FloatingWindow*> { other });

    // A component outside every floating window closes nothing.
    juce::Component loose;
    FloatingWindow::closeFor (&loose);
    testsupport::pumpMessages (20);
    EXPECT_EQ (FloatingWindow::registry().size(), 1);
}
