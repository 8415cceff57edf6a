#include "agent/Transport.h"
#include "services/Http.h"

#include <juce_core/juce_core.h>

#include <curl/curl.h>
#include <mutex>

namespace Transport
{
namespace
{
    struct WriteContext
    {
        const std::function<void (const char*, size_t)>& onData;
        std::string& received;
    };

    size_t writeCallback (char* data, size_t size, size_t count, void* userData)
    {
        auto& context = *static_cast<WriteContext*> (userData);
        const size_t length = size * count;
        context.received.append (data, length);
        context.onData (data, length);
        return length;
    }

    // Also stops when the agent thread is asked to exit, so that no owner's bounded wait
    // ever has to kill a thread that sits in a quiet stream.
    int progressCallback (void* userData, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        const auto& shouldAbort = *static_cast<const std::function<bool()>*> (userData);
        return (shouldAbort() || juce::Thread::currentThreadShouldExit()) ? 1 : 0;
    }

    // curl_easy_perform waits up to a second for a quiet stream before the progress callback
    // runs again; polling every tick instead lets a stop take effect within that tick.
    constexpr int pollTickMs = 20;

    CURLcode performPolled (CURL* handle)
    {
        auto* multi = curl_multi_init();
        if (multi == nullptr || curl_multi_add_handle (multi, handle) != CURLM_OK)
        {
            if (multi != nullptr)
                curl_multi_cleanup (multi);
            return curl_easy_perform (handle);
        }

        int running = 1;
        while (running > 0)
        {
            if (curl_multi_perform (multi, &running) != CURLM_OK)
                break;
            if (running > 0 && curl_multi_poll (multi, nullptr, 0, pollTickMs, nullptr) != CURLM_OK)
                break;
        }

        auto result = CURLE_RECV_ERROR;
        int queued = 0;
        while (auto* message = curl_multi_info_read (multi, &queued))
            if (message->msg == CURLMSG_DONE && message->easy_handle == handle)
                result = message->data.result;

        curl_multi_remove_handle (multi, handle);
        curl_multi_cleanup (multi);
        return result;
    }

    struct HandleAndHeaders
    {
        CURL* handle = curl_easy_init();
        curl_slist* headers = nullptr;

        ~HandleAndHeaders()
        {
            curl_slist_free_all (headers);
            if (handle != nullptr)
                curl_easy_cleanup (handle);
        }
    };
}

Response streamRequest (const Request& request,
                        const std::function<void (const char*, size_t)>& onData,
                        const std::function<bool()>& shouldAbort)
{
    qel::http::initialiseCurl();

    Response response;
    HandleAndHeaders transfer;
    if (transfer.handle == nullptr)
    {
        response.curlCode = CURLE_FAILED_INIT;
        return response;
    }

    for (const auto& line : request.headers)
        transfer.headers = curl_slist_append (transfer.headers, line.c_str());

    WriteContext context { onData, response.body };
    auto* handle = transfer.handle;
    curl_easy_setopt (handle, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt (handle, CURLOPT_HTTPHEADER, transfer.headers);
    curl_easy_setopt (handle, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt (handle, CURLOPT_POSTFIELDSIZE_LARGE, (curl_off_t) request.body.size());
    curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, writeCallback);
    curl_easy_setopt (handle, CURLOPT_WRITEDATA, &context);
    curl_easy_setopt (handle, CURLOPT_CONNECTTIMEOUT, 30L);
    curl_easy_setopt (handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt (handle, CURLOPT_TCP_KEEPIDLE, 60L);
    curl_easy_setopt (handle, CURLOPT_TCP_KEEPINTVL, 30L);
    curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L); // time-outs without signals: several threads stream at once
    // A stop during the host-name lookup leaves libcurl's lookup thread to finish alone rather
    // than waiting for it when the transfer is taken off.
    curl_easy_setopt (handle, CURLOPT_QUICK_EXIT, 1L);
    curl_easy_setopt (handle, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt (handle, CURLOPT_XFERINFOFUNCTION, progressCallback);
    curl_easy_setopt (handle, CURLOPT_XFERINFODATA, const_cast<std::function<bool()>*> (&shouldAbort));

    response.curlCode = (int) performPolled (handle);
    curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &response.httpStatus);
    return response;
}

std::string errorText (int curlCode)
{
    return curl_easy_strerror ((CURLcode) curlCode);
}
}
