#include "ui/look/ChooserQueue.h"

void ChooserQueue::ask (Ask next)
{
    JUCE_ASSERT_MESSAGE_THREAD

    waiting.push_back (std::move (next));
    if (! open)
        openNext();
}

void ChooserQueue::openNext()
{
    while (! open && ! waiting.empty())
    {
        auto next = std::move (waiting.front());
        waiting.pop_front();
        if (next.stillWanted && ! next.stillWanted())
        {
            if (next.onPassedBy)
                next.onPassedBy();
            continue;
        }
        open = true;
        // Replaces only a chooser that has answered already.
        chooser = FileChoosers::launch (next.request,
                                        [weak = juce::WeakReference<ChooserQueue> (this), onResult = std::move (next.onResult)] (const juce::File& chosen)
                                        {
                                            if (auto* queue = weak.get())
                                                queue->answered (onResult, chosen);
                                        });
    }
}

void ChooserQueue::answered (const std::function<void (const juce::File&)>& onResult, const juce::File& chosen)
{
    // Still open while the answer is handled: a request made there waits its turn.
    const juce::WeakReference<ChooserQueue> weak (this);
    if (onResult)
        onResult (chosen);
    if (weak.get() == nullptr)
        return; // its owner went with the answer
    open = false;
    // The next chooser opens on a later turn of the message loop, once the one that answered
    // has left its own callback: it is deleted only then.
    juce::MessageManager::callAsync ([weak]
                                     {
                                         if (auto* queue = weak.get())
                                             queue->openNext(); });
}
