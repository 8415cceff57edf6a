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
    // The clipboard shares the selected pieces: copying a whole long file copies no sample.
    AudioClipboard::instance().set (source.version().slice ((int) selection.start, (int) (selection.end - selection.start)), sampleRate);
}

void AudioDocument::cutSelection (Selection selection)
{
    selection.clampTo (getLength());
    if (selection.start >= selection.end)
        return;
    // The clipboard and the Delete's undo step share the pieces cut.
    copySelection (selection);
    deleteSelection (selection);
}

Selection AudioDocument::pasteAt (juce::int64 position, Selection selection, std::function<void (Selection)> pasted)
{
    const auto& clipboard = AudioClipboard::instance();
    if (! clipboard.holdsAudio())
    {
        if (pasted != nullptr)
            pasted ({ position, position });
        return { position, position };
    }
    return insertClip (position, clipboard.audio, clipboard.sampleRate, selection, "Paste", std::move (pasted));
}

juce::uint64 AudioDocument::pasteWhenAdapted (juce::int64 position, Selection selection, std::function<void (Selection)> pasted,
                                              std::function<void()> closed, std::function<void (const juce::String&)> noRoom)
{
    const auto& clipboard = AudioClipboard::instance();
    auto clip = clipboard.holdsAudio() ? clipboard.audio : nullptr;
    juce::uint64 ticket = 0;
    insertClip ({ position, selection, std::move (clip), clipboard.sampleRate, "Paste", std::move (pasted), std::move (closed), std::move (noRoom) }, ticket);
    return ticket;
}
