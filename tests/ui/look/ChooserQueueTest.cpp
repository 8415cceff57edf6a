#include "ui/look/ChooserQueue.h"
#include "tests/support/MessagePump.h"

#include <gtest/gtest.h>

namespace
{
// Answers every chooser with a file named after its title and keeps the titles asked.
struct TitleAnswers
{
    juce::StringArray asked;
    FileChoosers::ScopedResponder responder { [this] (const FileChoosers::Request& request)
                                              {
                                                  asked.add (request.title);
                                                  return juce::File ("/tmp/" + request.title);
                                              } };
};

ChooserQueue::Ask askFor (const juce::String& title, juce::StringArray& answers)
{
    ChooserQueue::Ask ask;
    ask.request.title = title;
    ask.onResult = [&answers] (const juce::File& chosen)
    {
        answers.add (chosen.getFileName());
    };
    return ask;
}
} // namespace

// Requests made while a chooser is open wait for its answer: each opens in turn, none replaces
// another, and every one is answered in the order made, also one made within an answer.
TEST (ChooserQueue, EveryRequestIsAnsweredInTurn)
{
    TitleAnswers choosers;
    juce::StringArray answers;
    ChooserQueue queue;

    queue.ask (askFor ("first", answers));
    queue.ask (askFor ("second", answers));
    auto third = askFor ("third", answers);
    third.onResult = [&] (const juce::File& chosen)
    {
        answers.add (chosen.getFileName());
        queue.ask (askFor ("asked in an answer", answers));
    };
    queue.ask (std::move (third));
    queue.ask (askFor ("fourth", answers));
    EXPECT_TRUE (queue.isOpen());
    EXPECT_EQ (queue.getNumWaiting(), 3u);
    EXPECT_EQ (choosers.asked, juce::StringArray { "first" }) << "one chooser at a time";

    testsupport::pumpMessages (50);
    EXPECT_EQ (answers, juce::StringArray ({ "first", "second", "third", "fourth", "asked in an answer" }));
    EXPECT_EQ (choosers.asked, answers);
    EXPECT_FALSE (queue.isOpen());
    EXPECT_EQ (queue.getNumWaiting(), 0u);
}

// A request that is no longer wanted when its turn comes opens no chooser: its owner is told
// to say why, and the requests behind it go on.
TEST (ChooserQueue, ARequestNoLongerWantedIsPassedByAndToldSo)
{
    TitleAnswers choosers;
    juce::StringArray answers;
    ChooserQueue queue;
    bool wanted = true;
    int passedBy = 0;

    queue.ask (askFor ("first", answers));
    auto second = askFor ("second", answers);
    second.stillWanted = [&wanted]
    {
        return wanted;
    };
    second.onPassedBy = [&passedBy]
    {
        ++passedBy;
    };
    queue.ask (std::move (second));
    queue.ask (askFor ("third", answers));
    wanted = false; // its document closed while the first chooser was open

    testsupport::pumpMessages (50);
    EXPECT_EQ (answers, juce::StringArray ({ "first", "third" }));
    EXPECT_EQ (choosers.asked, answers);
    EXPECT_EQ (passedBy, 1);
}

// The queue's owner going drops the open chooser and those waiting: nothing is answered later.
TEST (ChooserQueue, DestroyingTheQueueDropsEveryRequest)
{
    TitleAnswers choosers;
    juce::StringArray answers;
    {
        ChooserQueue queue;
        queue.ask (askFor ("first", answers));
        queue.ask (askFor ("second", answers));
    }
    testsupport::pumpMessages (50);
    EXPECT_TRUE (answers.isEmpty());
    EXPECT_EQ (choosers.asked, juce::StringArray { "first" });
}
