#include "agent/ModelsApi.h"
#include "agent/AgentModelSupport.h"
#include "services/Http.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <curl/curl.h>
#include <functional>
#include <memory>
#include <mutex>

namespace ModelsApi
{
    namespace
    {
        const char* const publicAnthropicApiRoot = "https://api.anthropic.com/v1";

        std::mutex rootLock;
        std::string rootOverride;

        size_t writeToString (char* data, size_t size, size_t count, void* userData)
        {
            static_cast<std::string*> (userData)->append (data, size * count);
            return size * count;
        }

        int stopWhenThreadExits (void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
        {
            return juce::Thread::currentThreadShouldExit() ? 1 : 0;
        }

        std::string escaped (CURL* handle, const std::string& text)
        {
            std::unique_ptr<char, decltype (&curl_free)> out (curl_easy_escape (handle, text.c_str(), (int) text.size()), curl_free);
            return out != nullptr ? std::string (out.get()) : std::string();
        }

        struct Reply
        {
            bool ok = false; // transfer completed with a status from 200 to 299
            std::string body;
        };

        // One GET with the Anthropic headers, limited to 30 s as a whole. The path is relative
        // to the API root and escaped by the caller.
        Reply getAnthropic (const std::string& apiKey, const std::function<std::string (CURL*)>& pathFor)
        {
            qel::http::initialiseCurl();
            Reply reply;
            CURL* handle = curl_easy_init();
            if (handle == nullptr)
                return reply;

            const std::string url = anthropicApiRoot() + pathFor (handle);
            curl_slist* headers = curl_slist_append (nullptr, "anthropic-version: 2023-06-01");
            headers = curl_slist_append (headers, ("x-api-key: " + apiKey).c_str());

            curl_easy_setopt (handle, CURLOPT_URL, url.c_str());
            curl_easy_setopt (handle, CURLOPT_HTTPHEADER, headers);
            curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, writeToString);
            curl_easy_setopt (handle, CURLOPT_WRITEDATA, &reply.body);
            curl_easy_setopt (handle, CURLOPT_TIMEOUT, 30L);
            curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
            curl_easy_setopt (handle, CURLOPT_NOPROGRESS, 0L);
            curl_easy_setopt (handle, CURLOPT_XFERINFOFUNCTION, stopWhenThreadExits);

            const auto result = curl_easy_perform (handle);
            long status = 0;
            curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &status);
            reply.ok = result == CURLE_OK && status >= 200 && status <= 299;

            curl_slist_free_all (headers);
            curl_easy_cleanup (handle);
            return reply;
        }
    }

    void setAnthropicApiRoot (const std::string& root)
    {
        std::lock_guard<std::mutex> guard (rootLock);
        rootOverride = root;
    }

    std::string anthropicApiRoot()
    {
        std::lock_guard<std::mutex> guard (rootLock);
        return rootOverride.empty() ? std::string (publicAnthropicApiRoot) : rootOverride;
    }

    int64_t fetchContextWindow (const std::string& apiKey, const std::string& modelId)
    {
        if (apiKey.empty() || modelId.empty())
            return 0;

        const auto reply = getAnthropic (apiKey, [&modelId] (CURL* handle) { return "/models/" + escaped (handle, modelId); });
        if (! reply.ok)
            return 0;

        const auto record = AgentModelSupport::parse (reply.body);
        if (! record.is_object())
            return 0;
        const auto tokens = record.find ("max_input_tokens");
        if (tokens == record.end() || ! tokens->is_number())
            return 0;
        return std::max<int64_t> (0, tokens->get<int64_t>());
    }
}
