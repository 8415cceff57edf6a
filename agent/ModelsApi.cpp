/*
 * Asks a provider over HTTP which models it offers and how large a model's context window is. Each
 * question builds a URL and headers, runs one blocking GET on a fresh curl handle and gets back a
 * Reply with the transfer code, the status and the body. The list calls pass that reply through
 * listError, which also parses the body, and then collect the entries with appendModels. The
 * window query treats a failure as 0 instead of an error text. No state is kept between calls.
 */
#include "agent/ModelsApi.h"
#include "agent/AgentModelSupport.h"
#include "services/Http.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <curl/curl.h>
#include <functional>
#include <memory>

namespace ModelsApi
{
namespace
{
    const char* const openAIPublicHost = "api.openai.com";
    constexpr int maxAnthropicPages = 32;

    using AgentModelSupport::member;
    using AgentModelSupport::stringMember;

    // curl may deliver a body in several pieces, so each is appended. Returning fewer bytes than
    // were offered would make curl abort the transfer.
    size_t writeToString (char* data, size_t size, size_t count, void* userData)
    {
        static_cast<std::string*> (userData)->append (data, size * count);
        return size * count;
    }

    // A nonzero return makes curl abort, so the transfer then ends with an error code and not with
    // a partial success.
    int stopWhenThreadExits (void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return juce::Thread::currentThreadShouldExit() ? 1 : 0;
    }

    std::string escaped (CURL* handle, const std::string& text)
    {
        // curl allocates the escaped text, so it must be released with curl_free, which the
        // pointer does after the copy is made. An id such as a/b becomes a%2Fb and stays one path
        // segment. A failed escape gives an empty string.
        std::unique_ptr<char, decltype (&curl_free)> out (curl_easy_escape (handle, text.c_str(), (int) text.size()), curl_free);
        return out != nullptr ? std::string (out.get()) : std::string();
    }

    struct Reply
    {
        int curlCode = CURLE_OK;
        // Stays 0 when no response arrived, which succeeded() does not accept.
        long status = 0;
        std::string body;

        bool succeeded() const { return curlCode == CURLE_OK && status >= 200 && status <= 299; }
    };

    // One GET limited to 30 s as a whole, which ends within a slice of the wait for a silent
    // server once the calling thread is asked to exit. The URL is made with the transfer's
    // handle, which escapes the parts that come from outside.
    Reply get (const std::function<std::string (CURL*)>& urlFor, const std::vector<std::string>& headerLines)
    {
        qel::http::initialiseCurl();
        Reply reply;
        CURL* handle = curl_easy_init();
        if (handle == nullptr)
        {
            reply.curlCode = CURLE_FAILED_INIT;
            return reply;
        }

        const auto url = urlFor (handle);
        // curl does not copy the header list, so it has to live until the transfer is over and is
        // freed only after it.
        curl_slist* headers = nullptr;
        for (const auto& line : headerLines)
            headers = curl_slist_append (headers, line.c_str());

        curl_easy_setopt (handle, CURLOPT_URL, url.c_str());
        curl_easy_setopt (handle, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt (handle, CURLOPT_WRITEFUNCTION, writeToString);
        curl_easy_setopt (handle, CURLOPT_WRITEDATA, &reply.body);
        curl_easy_setopt (handle, CURLOPT_TIMEOUT, 30L);
        // Keeps curl from using signals for its timeouts, which matters because these calls run on
        // worker threads.
        curl_easy_setopt (handle, CURLOPT_NOSIGNAL, 1L);
        // Progress reporting is off by default in curl, and without this line the exit check set
        // next would not be called.
        curl_easy_setopt (handle, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt (handle, CURLOPT_XFERINFOFUNCTION, stopWhenThreadExits);

        reply.curlCode = (int) qel::http::performUnlessCancelled (handle);
        curl_easy_getinfo (handle, CURLINFO_RESPONSE_CODE, &reply.status);

        curl_slist_free_all (headers);
        curl_easy_cleanup (handle);
        return reply;
    }

    std::vector<std::string> anthropicHeaders (const std::string& apiKey)
    {
        return { "anthropic-version: 2023-06-01", "x-api-key: " + apiKey };
    }

    // Why a list reply cannot be read, or empty when `body` now holds an object with a "data" array.
    std::string listError (const Reply& reply, nlohmann::json& body)
    {
        if (reply.curlCode != CURLE_OK)
            return std::string ("Network error: ") + curl_easy_strerror ((CURLcode) reply.curlCode);

        // The body is parsed before the status is judged, since an error reply may carry a
        // message. A 401 whose error message is "bad key" gives "API error (401): bad key", and
        // one without a message gives "API error (401)".
        body = AgentModelSupport::parse (reply.body);
        if (reply.status < 200 || reply.status > 299)
        {
            const auto* error = member (body, "error");
            const auto message = error != nullptr ? stringMember (*error, "message") : std::string();
            return "API error (" + std::to_string (reply.status) + ")" + (message.empty() ? std::string() : ": " + message);
        }

        const auto* data = member (body, "data");
        return (data != nullptr && data->is_array()) ? std::string() : std::string ("Unexpected response.");
    }

    Result failure (std::string error)
    {
        Result result;
        result.error = std::move (error);
        return result;
    }

    // Entries without an id are left out; the name falls back to the id.
    void appendModels (const nlohmann::json& data, const char* nameKey,
                       const std::function<bool (const std::string&)>& wanted,
                       std::vector<ProviderRegistry::ModelInfo>& models)
    {
        for (const auto& entry : data)
        {
            auto id = stringMember (entry, "id");
            if (id.empty() || ! wanted (id))
                continue;
            auto name = stringMember (entry, nameKey);
            models.push_back ({ id, name.empty() ? id : std::move (name) });
        }
    }

    bool isOpenAIChatModel (const std::string& modelId)
    {
        // Lower-casing first makes the tests below independent of case. The name must begin with
        // gpt- or with an o and a digit from 1 to 9: o3-mini passes, while omni-moderation fails
        // on its second letter.
        const auto id = AgentModelSupport::lowerCaseAscii (modelId);

        const bool chatFamily = id.rfind ("gpt-", 0) == 0 || (id.size() >= 2 && id[0] == 'o' && id[1] >= '1' && id[1] <= '9');
        if (! chatFamily)
            return false;

        // A family prefix alone is not enough, because other kinds of model share it:
        // gpt-4o-realtime-preview passes the first test and is dropped here for the word realtime.
        for (const auto* word : { "embedding", "whisper", "tts", "dall-e", "image", "moderation", "realtime",
                                  "audio", "transcribe", "search", "instruct", "computer-use", "codex" })
            if (id.find (word) != std::string::npos)
                return false;
        return true;
    }
}

Result fetch (const ProviderRegistry::ProviderInfo& provider, const std::string& apiKey)
{
    // Building a std::string from a null pointer is undefined, so a row without a base URL gives
    // an empty one.
    const std::string baseUrl = provider.baseUrl != nullptr ? provider.baseUrl : "";
    return provider.format == ProviderRegistry::anthropicMessages ? fetchAnthropic (baseUrl, apiKey)
                                                                  : fetchOpenAI (baseUrl, apiKey);
}

Result fetchOpenAI (const std::string& baseUrl, const std::string& apiKey)
{
    if (apiKey.empty())
        return failure ("No API key.");

    const auto reply = get ([&baseUrl] (CURL*)
                            { return baseUrl + "/models"; },
                            { "Authorization: Bearer " + apiKey });
    nlohmann::json body;
    if (auto error = listError (reply, body); ! error.empty())
        return failure (std::move (error));

    // Only OpenAI's own list mixes chat models with embeddings, speech and images.
    const bool filtered = baseUrl.find (openAIPublicHost) != std::string::npos;
    // From here on body["data"] is known to be an array, because listError returned an empty text.
    Result result;
    result.ok = true;
    appendModels (
        body["data"], "name", [filtered] (const std::string& id)
        { return ! filtered || isOpenAIChatModel (id); },
        result.models);
    return result;
}

Result fetchAnthropic (const std::string& baseUrl, const std::string& apiKey)
{
    if (apiKey.empty())
        return failure ("No API key.");

    Result result;
    std::string cursor;
    // The page limit ends the loop even if a server keeps reporting more pages.
    for (int page = 0; page < maxAnthropicPages; ++page)
    {
        const auto reply = get ([&] (CURL* handle)
                                { return baseUrl + "/models?limit=1000" + (cursor.empty() ? std::string() : "&after_id=" + escaped (handle, cursor)); },
                                anthropicHeaders (apiKey));

        nlohmann::json body;
        // An error on a later page discards the models already gathered, so the caller gets a full
        // failure and not a partial list marked as one.
        if (auto error = listError (reply, body); ! error.empty())
            return failure (std::move (error));

        appendModels (
            body["data"], "display_name", [] (const std::string&)
            { return true; },
            result.models);

        const auto* hasMore = member (body, "has_more");
        cursor = stringMember (body, "last_id");
        // Another page is fetched only if has_more is exactly true and there is an id to continue
        // after. With an empty cursor the next request would ask for the first page again and add
        // its models twice.
        if (hasMore == nullptr || *hasMore != true || cursor.empty())
            break;
    }

    result.ok = true;
    return result;
}

int64_t fetchContextWindow (const std::string& baseUrl, const std::string& apiKey, const std::string& modelId)
{
    // An empty model id would leave a URL that names no model, so no request is made.
    if (apiKey.empty() || modelId.empty())
        return 0;

    const auto reply = get ([&] (CURL* handle)
                            { return baseUrl + "/models/" + escaped (handle, modelId); },
                            anthropicHeaders (apiKey));
    if (! reply.succeeded())
        return 0;

    const auto record = AgentModelSupport::parse (reply.body);
    // A missing field gives 0 through the default, and a negative number is raised to 0, so a
    // caller needs to test only for 0.
    return std::max<int64_t> (0, AgentModelSupport::integerMember (record, "max_input_tokens", 0));
}
}
