#include "ui/look/FileChoosers.h"

#include <cstdint>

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

    // Counts launches, so an answer overtaken by a newer chooser can be recognised.
    std::uint64_t launches = 0;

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

std::unique_ptr<juce::FileChooser> launch (const Request& request, std::function<void (const juce::File& chosen)> onResult)
{
    JUCE_ASSERT_MESSAGE_THREAD

    const auto thisLaunch = ++launches;
    auto chooser = std::make_unique<juce::FileChooser> (request.title, request.initialFile, request.patterns,
                                                        true, false, nullptr);

    if (auto& responder = currentResponder())
    {
        // The chooser stays unlaunched: the responder stands in for the window.
        juce::MessageManager::callAsync ([thisLaunch, answer = responder (request), callback = std::move (onResult)]
                                         {
                                             if (thisLaunch == launches && callback)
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
