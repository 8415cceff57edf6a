#include "services/Http.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <cstdint>
#include <mutex>

namespace
{
size_t appendChunk (char* data, size_t size, size_t count, void* userData)
{
    static_cast<std::string*> (userData)->append (data, size * count);
    return size * count;
}

// How long the transfer waits for its sockets before it looks at the cancel flag again: a
// dialog that closes during a transfer blocks the window no longer than this.
constexpr int pollSliceMs = 20;

bool cancelRequested (const std::atomic<bool>* cancel)
{
    return (cancel != nullptr && cancel->load()) || juce::Thread::currentThreadShouldExit();
}

int abortWhenAsked (void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return cancelRequested (static_cast<const std::atomic<bool>*> (userData)) ? 1 : 0;
}
} // namespace

namespace qel::http
{
// A sign-in, feedback or model-list thread must stop sooner than libcurl's blocking call would.
CURLcode performUnlessCancelled (CURL* handle, const std::atomic<bool>* cancel)
{
    CURLM* multi = curl_multi_init();
    if (multi == nullptr)
        return CURLE_OUT_OF_MEMORY;
    // Taking a stopped transfer off would otherwise wait for its host-name lookup, which runs on
    // libcurl's own thread and may take seconds: this way that thread is left to finish alone,
    // and it frees only what it holds itself.
    curl_easy_setopt (handle, CURLOPT_QUICK_EXIT, 1L);
    CURLcode result = CURLE_FAILED_INIT;
    if (curl_multi_add_handle (multi, handle) == CURLM_OK)
    {
        for (int running = 1;;)
        {
            if (curl_multi_perform (multi, &running) != CURLM_OK)
            {
                result = CURLE_RECV_ERROR;
                break;
            }
            if (running == 0)
            {
                int queued = 0;
                while (const CURLMsg* message = curl_multi_info_read (multi, &queued))
                    if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                        result = message->data.result;
                break;
            }
            if (cancelRequested (cancel))
            {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
            curl_multi_poll (multi, nullptr, 0, pollSliceMs, nullptr);
        }
        curl_multi_remove_handle (multi, handle);
    }
    curl_multi_cleanup (multi);
    return result;
}

// OpenSSL's own clean-up at exit frees the state of request threads that are still ending
// then, and they free it again. Asked before anything starts OpenSSL, it leaves that to the
// exit. Looked up in the libcrypto curl brought in, so no OpenSSL headers are needed.
static void keepTlsStateUntilExit()
{
    using InitCrypto = int (*) (std::uint64_t, const void*);
    constexpr std::uint64_t noAtExit = 0x00080000; // OPENSSL_INIT_NO_ATEXIT
    if (auto* init = reinterpret_cast<InitCrypto> (dlsym (RTLD_DEFAULT, "OPENSSL_init_crypto")))
        init (noAtExit, nullptr);
}

void initialiseCurl()
{
    static std::once_flag once;
    std::call_once (once, []
                    {
        keepTlsStateUntilExit();
        curl_global_init (CURL_GLOBAL_ALL); });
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

    const CURLcode result = performUnlessCancelled (handle, cancel);

    long code = 0;
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &code);
    status = code;

    curl_slist_free_all (headers);
    curl_easy_cleanup (handle);
    return result == CURLE_OK;
}
} // namespace qel::http
