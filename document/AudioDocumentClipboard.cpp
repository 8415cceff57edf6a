// Copy, cut and paste of AudioDocument through the process-wide audio clipboard.
#include "document/AudioClipboard.h"
#include "document/AudioDocument.h"

bool AudioDocument::hasClipboard()
{
    return AudioClipboard::instance().holdsAudio();
}

void AudioDocument::copySelection (Selection selection)
{
    JUCE_ASSERT_MESSAGE_THREAD
    selection.clampTo (getLength());
    if (selection.start >= selection.end)
        return;
    AudioClipboard::instance().set (copyRange (selection.start, selection.end - selection.start), sampleRate);
}

void AudioDocument::cutSelection (Selection selection)
{
    selection.clampTo (getLength());
    if (selection.start >= selection.end)
        return;
    copySelection (selection);
    deleteSelection (selection);
}

Selection AudioDocument::pasteAt (juce::int64 position, Selection selection)
{
    const auto& clipboard = AudioClipboard::instance();
    return insertClip (position, clipboard.buffer, clipboard.sampleRate, selection, "Paste");
}
