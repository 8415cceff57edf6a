/*
 * Checks how a launched file chooser hands its answer back while a scoped responder answers in
 * place of the dialog. The tests launch requests with a callback and then pump messages, because
 * the answer comes through the message loop and not from inside launch. The returned chooser must
 * be kept until then: letting go of it drops the answer, while choosers held by different owners
 * do not disturb one another.
 */
#include "ui/look/FileChoosers.h"
#include "tests/support/MessagePump.h"
#include "ui/look/ChooserQueue.h"

#include <gtest/gtest.h>

TEST (FileChoosers, ResponderStandsInForTheChooser)
{
    // Just a path; the test does not create the file.
    const auto picked = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("take.wav");
    juce::Array<FileChoosers::Request> asked;
    juce::Array<juce::File> results;

    FileChoosers::ScopedResponder responder ([&] (const FileChoosers::Request& request)
                                             {
                                                 asked.add (request);
                                                 // An empty file is how a responder says the user
                                                 // cancelled, so the save request below is answered
                                                 // with a cancel.
                                                 return request.saving ? juce::File() : picked; });

    FileChoosers::Request open;
    open.title = "Open a project or audio file";
    open.patterns = "*.qel;*.wav";
    auto chooser = FileChoosers::launch (open, [&results] (const juce::File& f)
                                         { results.add (f); });
    ASSERT_NE (chooser, nullptr);
    // Nothing may have arrived yet, so a caller can store the returned chooser before its callback
    // runs.
    EXPECT_TRUE (results.isEmpty());
    testsupport::pumpMessages (20);
    EXPECT_EQ (results, juce::Array<juce::File> { picked });

    FileChoosers::Request save;
    save.saving = true;
    save.title = "Save project";
    save.initialFile = picked.withFileExtension ("qel");
    save.patterns = "*.qel";
    save.warnIfExists = true;
    // Replacing the first chooser does no harm here, since its answer has already been delivered.
    chooser = FileChoosers::launch (save, [&results] (const juce::File& f)
                                    { results.add (f); });
    testsupport::pumpMessages (20);
    // A cancel still reaches the callback, as an empty file.
    ASSERT_EQ (results.size(), 2);
    EXPECT_EQ (results[1], juce::File()); // cancelled

    ASSERT_EQ (asked.size(), 2);
    EXPECT_EQ (asked[0].title, "Open a project or audio file");
    EXPECT_FALSE (asked[0].saving);
    EXPECT_TRUE (asked[1].saving);
    EXPECT_TRUE (asked[1].warnIfExists);
    EXPECT_EQ (asked[1].initialFile, picked.withFileExtension ("qel"));
    EXPECT_EQ (asked[1].patterns, "*.qel");
}

TEST (FileChoosers, ANewerChooserDropsTheAnswerOfTheOneItReplaced)
{
    FileChoosers::ScopedResponder responder ([] (const FileChoosers::Request& request)
                                             { return juce::File ("/tmp/" + request.title); });
    juce::StringArray results;
    auto record = [&results] (const juce::File& f)
    {
        results.add (f.getFileName());
    };

    FileChoosers::Request first, second;
    first.title = "first";
    second.title = "second";
    auto chooser = FileChoosers::launch (first, record);
    // The assignment lets go of the first chooser while its answer is still waiting, which is why
    // "first" is missing from the results.
    chooser = FileChoosers::launch (second, record);
    testsupport::pumpMessages (20);

    EXPECT_EQ (results, juce::StringArray { "second" });
}

// Choosers of different owners open at once (the snippets pane's beside an export's queue):
// each owner that keeps its chooser hears its own answer, whichever was launched last, so a
// queue waiting for its answer never stays open.
TEST (FileChoosers, EveryChooserStillKeptHearsItsAnswer)
{
    FileChoosers::ScopedResponder responder ([] (const FileChoosers::Request& request)
                                             { return juce::File ("/tmp/" + request.title); });
    juce::StringArray results;
    auto record = [&results] (const juce::File& f)
    {
        results.add (f.getFileName());
    };

    FileChoosers::Request queued, panel;
    queued.title = "queued";
    panel.title = "panel";
    ChooserQueue queue;
    ChooserQueue::Ask ask;
    ask.request = queued;
    ask.onResult = record;
    // The queue keeps its own chooser, so the one launched next does not replace it.
    queue.ask (std::move (ask));
    auto panelChooser = FileChoosers::launch (panel, record);
    testsupport::pumpMessages (20);

    // Both answers arrive, in the order of launching.
    EXPECT_EQ (results, juce::StringArray ({ "queued", "panel" }));
    EXPECT_FALSE (queue.isOpen());
}
