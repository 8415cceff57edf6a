#pragma once

#include <atomic>
#include <juce_core/juce_core.h>
#include <string>

namespace qel::http
{
/** libcurl's process-wide set-up, done once whichever transfer comes first. */
void initialiseCurl();

/** One blocking POST (30-second limit). True when the transfer completed, whatever the HTTP
    status; the status is 0 when no response arrived. The response is appended to.
    The transfer stops early when `cancel` is set or the calling juce::Thread is asked to exit.
*/
bool post (const juce::String& url, const juce::String& contentType, const juce::String& body,
           const juce::String& bearerToken, long& status, std::string& response,
           const std::atomic<bool>* cancel = nullptr);
} // namespace qel::http
