#pragma once

#include "app/MainComponent.h"
#include "tests/services/ScopedEnv.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/MessageBoxes.h"

#include <future>
#include <memory>
#include <vector>

namespace apptest
{
// A main component started as the program starts it, in a home folder of the test's own (the
// settings, snippets and plug-in list live there), with no account or release call. restart()
// destroys it and starts a new one on the same home, as the next start of the program would.
class MainTest : public looktest::ThemedTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    MainComponent& start();
    MainComponent& restart();
    void stop();

    // A 16-bit WAV of a sine in the test's folder.
    juce::File writeWav (const juce::String& name, double seconds, double sampleRate = 44100.0, int channels = 2);

    // The settings file as the program writes it.
    juce::File settingsFile() const;

    juce::File folder;
    std::unique_ptr<ScopedEnv> home;
    std::unique_ptr<ScopedEnv> configHome;
    std::unique_ptr<ScopedEnv> offline;
    std::unique_ptr<MainComponent> component;
};

// The current tab's content.
EditorTab* tabAt (MainComponent& main, int index);

// Runs the message loop until every open asked for has told its result (at most a minute).
void waitForOpens (MainComponent& main);
// Runs the message loop until the saves and exports started (a chooser's answer included) have
// written and said so (at most a minute).
void finishSaves (MainComponent& main);
// Opens a file as File > Open does and waits until its tab is there (or its failure told).
void openNow (MainComponent& main, const juce::File& file);

// Answers every box with a fixed button and keeps what was asked.
struct BoxAnswers
{
    explicit BoxAnswers (int answer)
        : responder ([this, answer] (const MessageBoxes::Box& box)
                     {
                         asked.push_back (box);
                         return answer; })
    {
    }

    std::vector<MessageBoxes::Box> asked;
    MessageBoxes::ScopedResponder responder;
};

// An edit that leaves the document dirty.
void makeDirty (AudioDocument& doc);

// Keeps the save worker busy until released, so that what is queued behind it can be watched
// while it waits.
struct HeldSaveWorker
{
    explicit HeldSaveWorker (MainComponent& main)
    {
        main.getFileSaves().start ([released = released.get_future().share()] (juce::String&)
                                   {
                                       released.wait();
                                       return true; },
                                   {});
    }
    ~HeldSaveWorker() { release(); }

    void release()
    {
        if (! done)
            released.set_value();
        done = true;
    }

    std::promise<void> released;
    bool done = false;
};
} // namespace apptest
