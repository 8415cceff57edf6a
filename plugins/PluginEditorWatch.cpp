/*
 * A look goes through three gates: whether reading the state is due, whether the state read
 * differs from the held one, and whether the difference is just the instance lagging behind a
 * restore. What passes them all is a change, credited to the user if an input time is pending.
 * Input and restore times share one clock and are negative when nothing is pending.
 */
#include "plugins/PluginEditorWatch.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
// A parameter the plug-in reads as NaN would otherwise count as moved at every look.
bool sameValue (float a, float b)
{
    return a == b || (std::isnan (a) && std::isnan (b));
}
}

PluginEditorWatch::Found PluginEditorWatch::look (juce::AudioProcessor& instance, const juce::MemoryBlock& held,
                                                  Reading reading)
{
    // Called even when the state is read regardless, since it also moves the parameter baseline
    // forward: one move triggers one read, not a read at every later look.
    const auto moved = parametersMoved (instance);
    if (! moved && reading == Reading::whenDue && ! stateReadDue())
        return {};

    // Compared as whole states, not taken from reports: processing may report values the
    // plug-in sets itself without any change.
    auto read = readState (instance);
    const auto input = inputMs >= 0.0;
    if (sameState (read, held))
    {
        // Ends the catch-up, so a later return to a state from before the restore counts as a
        // change.
        caughtUp();
        if (input && juce::Time::getMillisecondCounterHiRes() - inputMs > inputHoldMs)
            inputMs = -1.0;
        return {};
    }
    // Leaves inputMs alone, so an edit made during the catch-up is still credited to the user once
    // it shows.
    if (catchingUpWith (read))
        return {};
    inputMs = -1.0;
    return { input ? Change::usersEdit : Change::pluginsOwn, std::move (read) };
}

bool PluginEditorWatch::awaitsInputsChange() const
{
    return inputMs >= 0.0 && juce::Time::getMillisecondCounterHiRes() - inputMs <= inputHoldMs;
}

void PluginEditorWatch::noteRestored (juce::MemoryBlock shownBefore)
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    // Restores made while no look came (the editor closed) keep nothing past the wait.
    if (restoredMs >= 0.0 && now - restoredMs > restoreCatchUpMs)
        caughtUp();
    inputMs = -1.0;
    restoredMs = now;
    // Restores in quick succession add up here, as the instance may still show the state from
    // before any of them.
    shownBeforeRestores.push_back (std::move (shownBefore));
}

bool PluginEditorWatch::catchingUpWith (const juce::MemoryBlock& read)
{
    if (restoredMs < 0.0)
        return false;
    if (juce::Time::getMillisecondCounterHiRes() - restoredMs > restoreCatchUpMs)
    {
        caughtUp();
        return false;
    }
    for (const auto& shown : shownBeforeRestores)
        if (sameState (read, shown))
            return true;
    // Any other state is a change made since, the baseline of the next look.
    caughtUp();
    return false;
}

void PluginEditorWatch::caughtUp()
{
    restoredMs = -1.0;
    shownBeforeRestores.clear();
}

void PluginEditorWatch::noteInput()
{
    inputMs = juce::Time::getMillisecondCounterHiRes();
}

void PluginEditorWatch::noteParameters (const juce::AudioProcessor& processor)
{
    seenValues.clear();
    for (const auto* parameter : processor.getParameters())
        seenValues.push_back (parameter->getValue());
}

bool PluginEditorWatch::sameState (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    return a.getSize() == b.getSize() && (a.isEmpty() || a == b);
}

bool PluginEditorWatch::parametersMoved (const juce::AudioProcessor& processor)
{
    const auto& parameters = processor.getParameters();
    // A differing count is already a move and skips the loop, which keeps the index within
    // seenValues.
    bool moved = (size_t) parameters.size() != seenValues.size();
    for (int i = 0; i < parameters.size() && ! moved; ++i)
        moved = ! sameValue (parameters[i]->getValue(), seenValues[(size_t) i]);
    if (moved)
        noteParameters (processor);
    return moved;
}

bool PluginEditorWatch::stateReadDue() const
{
    return juce::Time::getMillisecondCounterHiRes() >= nextStateReadMs;
}

juce::MemoryBlock PluginEditorWatch::readState (juce::AudioProcessor& processor)
{
    const auto startedMs = juce::Time::getMillisecondCounterHiRes();
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    const auto readMs = juce::Time::getMillisecondCounterHiRes() - startedMs;
    // Counted from the start of the read: one of 20 ms gives 400 ms, so the 1000 ms minimum holds,
    // while one of 100 ms puts the next read 2000 ms later.
    nextStateReadMs = startedMs + std::max ((double) stateReadIntervalMs, readMs / stateReadShare);
    return state;
}
