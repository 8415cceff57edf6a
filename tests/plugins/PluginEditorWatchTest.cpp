#include "plugins/PluginEditorWatch.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Change = PluginEditorWatch::Change;

// An instance that shows whatever state it is told to, as a plug-in still catching up with a
// restore shows the state it had.
class ShownState : public juce::AudioProcessor
{
public:
    using juce::AudioProcessor::processBlock;

    juce::String shown = "before";

    void getStateInformation (juce::MemoryBlock& state) override { state.replaceAll (shown.toRawUTF8(), shown.getNumBytesAsUTF8()); }
    void setStateInformation (const void*, int) override {}

    const juce::String getName() const override { return "Shown"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
};

juce::MemoryBlock stateOf (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}
}

// A state the effect restores is what the looks compare with at once: what the instance showed
// before is no change while it catches up, also after input; any other state is a change, the
// user's only after input since the restore; once it shows the restored state, what it showed
// before is a change again.
TEST (PluginEditorWatch, ARestoredStateIsNoChangeWhileTheInstanceCatchesUp)
{
    struct Case
    {
        const char* name;
        bool inputBefore, inputAfter;
        const char* shownWhileCatchingUp;
        Change found;
    };
    const Case cases[] = {
        { "the state from before", false, false, "before", Change::nothing },
        { "the state from before, input before the restore", true, false, "before", Change::nothing },
        { "the state from before, input after it", false, true, "before", Change::nothing },
        { "another state, input before the restore", true, false, "changed", Change::pluginsOwn },
        { "another state after input", false, true, "edited", Change::usersEdit },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ShownState instance;
        PluginEditorWatch watch;
        const auto restored = stateOf ("restored");
        if (c.inputBefore)
            watch.noteInput();
        watch.noteRestored (stateOf ("before"));
        if (c.inputAfter)
            watch.noteInput();

        instance.shown = c.shownWhileCatchingUp;
        const auto found = watch.look (instance, restored, PluginEditorWatch::Reading::now);
        EXPECT_EQ (found.change, c.found);
        if (found.change != Change::nothing)
            continue;

        instance.shown = "restored";
        EXPECT_EQ (watch.look (instance, restored, PluginEditorWatch::Reading::now).change, Change::nothing);
        instance.shown = "before";
        EXPECT_EQ (watch.look (instance, restored, PluginEditorWatch::Reading::now).change,
                   c.inputAfter ? Change::usersEdit : Change::pluginsOwn)
            << "a change after the instance caught up was taken for the restore";
    }
}

// Restores one after another (an undo, then a redo at once) wait for the last one, also while
// the instance shows the state from before the first; a plug-in that never shows it is heard
// again once the wait is over.
TEST (PluginEditorWatch, RestoresOneAfterAnotherWaitForTheLastOneAtMostAWhile)
{
    ShownState instance;
    PluginEditorWatch watch;
    watch.noteRestored (stateOf ("before"));
    watch.noteRestored (stateOf ("undone"));
    const auto redone = stateOf ("redone");
    for (const auto* shown : { "before", "undone" })
    {
        instance.shown = shown;
        EXPECT_EQ (watch.look (instance, redone, PluginEditorWatch::Reading::now).change, Change::nothing) << shown;
    }

    std::this_thread::sleep_for (std::chrono::milliseconds (PluginEditorWatch::restoreCatchUpMs + 100));
    const auto found = watch.look (instance, redone, PluginEditorWatch::Reading::now);
    EXPECT_EQ (found.change, Change::pluginsOwn);
    EXPECT_TRUE (PluginEditorWatch::sameState (found.state, stateOf ("undone")));
}
