#include "ui/look/FileChoosers.h"

#include <cstdint>
#include <map>

namespace FileChoosers
{
namespace
{
    // Message thread only, like the choosers themselves.
    Responder& currentResponder()
    {
        static Responder responder;
        return responder;
    }

    // The choosers a responder answers that are still kept, each with the number of its launch:
    // an answer arriving after its chooser was deleted (and perhaps another made at its address)
    // is dropped.
    std::uint64_t launches = 0;
    std::map<const juce::FileChooser*, std::uint64_t>& standInsKept()
    {
        static std::map<const juce::FileChooser*, std::uint64_t> kept;
        return kept;
    }

    bool isKept (const juce::FileChooser* chooser, std::uint64_t launch)
    {
        const auto found = standInsKept().find (chooser);
        return found != standInsKept().end() && found->second == launch;
    }

    int flagsFor (const Request& request)
    {
        int flags = juce::FileBrowserComponent::canSelectFiles;
        if (! request.saving)
            return flags | juce::FileBrowserComponent::openMode;

        flags |= juce::FileBrowserComponent::saveMode;
        if (request.warnIfExists)
            flags |= juce::FileBrowserComponent::warnAboutOverwriting;
        return flags;
    }
} // namespace

void ChooserDeleter::operator() (juce::FileChooser* chooser) const
{
    JUCE_ASSERT_MESSAGE_THREAD
    standInsKept().erase (chooser);
    delete chooser;
}

Chooser launch (const Request& request, std::function<void (const juce::File& chosen)> onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD

    Chooser chooser (new juce::FileChooser (request.title, request.initialFile, request.patterns, true, false, nullptr));

    if (auto& responder = currentResponder())
    {
        // The chooser stays unlaunched: the responder stands in for the window.
        const auto thisLaunch = ++launches;
        standInsKept()[chooser.get()] = thisLaunch;
        juce::MessageManager::callAsync ([standIn = chooser.get(), thisLaunch, answer = responder (request), callback = std::move (onResult)]
                                         {
                                             if (isKept (standIn, thisLaunch) && callback)
                                                 callback (answer); });
        return chooser;
    }

    chooser->launchAsync (flagsFor (request), [callback = std::move (onResult)] (const juce::FileChooser& finished)
                          {
                              if (callback)
                                  callback (finished.getResult()); });
    return chooser;
}

ScopedResponder::ScopedResponder (Responder responder)
    : ScopedReplacement (currentResponder(), std::move (responder))
{
}
} // namespace FileChoosers
