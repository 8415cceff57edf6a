#pragma once

#include <atomic>
#include <curl/curl.h>
#include <juce_core/juce_core.h>
#include <string>

namespace qel::http
{
/** libcurl's process-wide set-up, done once whichever transfer comes first. */
void initialiseCurl();

/** Runs a prepared easy handle to its end in short slices: it stops within about 20 ms once
    `cancel` is set or the calling juce::Thread is asked to exit, where libcurl's own blocking
    call waits up to a second for a silent server before it hears of either. A host-name lookup
    still running does not hold the stop up: it finishes on its own. A stopped transfer gives
    CURLE_ABORTED_BY_CALLBACK.
*/
CURLcode performUnlessCancelled (CURL* handle, const std::atomic<bool>* cancel = nullptr);

/** One blocking POST (30-second limit). True when the transfer completed, whatever the HTTP
    status; the status is 0 when no response arrived. The response is appended to.
    The transfer stops early when `cancel` is set or the calling juce::Thread is asked to exit.
*/
bool post (const juce::String& url, const juce::String& contentType, const juce::String& body,
           const juce::String& bearerToken, long& status, std::string& response,
           const std::atomic<bool>* cancel = nullptr);
} // namespace qel::http
