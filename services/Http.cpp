#include "services/Http.h"

#include <curl/curl.h>
#include <mutex>

namespace
{
size_t appendChunk (char* data, size_t size, size_t count, void* userData)
{
    static_cast<std::string*> (userData)->append (data, size * count);
    return size * count;
}

int abortWhenAsked (void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A sign-in or feedback thread must end within its owner's stop wait.
    auto* cancel = static_cast<const std::atomic<bool>*> (userData);
    const bool cancelled = (cancel != nullptr && cancel->load()) || juce::Thread::currentThreadShouldExit();
    return cancelled ? 1 : 0;
}
} // namespace

namespace qel::http
{
void initialiseCurl()
{
    static std::once_flag once;
    std::call_once (once, []
                    { curl_global_init (CURL_GLOBAL_ALL); });
}

bool post (const juce::String& url, const juce::String& contentType, const juce::String& body,
           const juce::String& bearerToken, long& status, std::string& response,
           const std::atomic<bool>* cancel)
{
    initialiseCurl();

    CURL* handle = curl_easy_init();
    if (handle == nullptr)
        return false;

    curl_slist* headers = curl_slist_append (nullptr, ("Content-Type: " + contentType).toRawUTF8());
    if (bearerToken.isNotEmpty())
        headers = curl_slist_append (headers, ("Authorization: Bearer " + bearerToken).toRawUTF8());

    const std::string urlText = url.toStdString();
    const std::string bodyBytes = body.toStdString();

    curl_easy_setopt (handle, CURLOPT_URL, urlText.c_str());
    curl_easy_setopt (handle, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt (handle, CURLOPT_POSTFIELDS, bodyBytes.data());
    curl_easy_setopt (handle, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) bodyBytes.size());
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, appendChunk);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, &response);
    curl_easy_setopt (handle, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L); // time-outs without signals: we run on many threads
    curl_easy_setopt (handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (handle, CURLOPT_XFERINFOFUNCTION, abortWhenAsked);
    curl_easy_setopt (handle, CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*> (cancel));

    const CURLcode result = curl_easy_perform (handle);

    long code = 0;
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &code);
    status = code;

    curl_slist_free_all (headers);
    curl_easy_cleanup (handle);
    return result == CURLE_OK;
}
} // namespace qel::http
