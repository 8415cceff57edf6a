/*
 * Runs the ModelsApi fetches against a FakeProvider on the loopback interface and checks both what
 * they return and what they asked for. A test that needs particular data sets the model list, the
 * model record or an override first, then fetches, and may then read the provider's recorded
 * requests, which prove the paths, headers and page cursors. A result carries ok, error and models
 * together, and a failed fetch is expected to leave the models empty. The last test uses a bare
 * listening socket instead, because it needs a server that stays silent.
 */
#include "agent/ModelsApi.h"
#include "FakeProvider.h"

#include <gtest/gtest.h>

namespace
{
// Reduces a result to its ids in list order, so that one comparison checks filtering, order and
// completeness together.
std::vector<std::string> idsOf (const ModelsApi::Result& result)
{
    std::vector<std::string> ids;
    for (const auto& model : result.models)
        ids.push_back (model.id);
    return ids;
}

// Models "m0", "m1"... with Anthropic's display names.
nlohmann::json anthropicModels (int count)
{
    // An explicit array keeps a count of 0 an empty JSON list instead of null.
    auto models = nlohmann::json::array();
    for (int i = 0; i < count; ++i)
        models.push_back ({ { "type", "model" }, { "id", "m" + std::to_string (i) }, { "display_name", "Model " + std::to_string (i) } });
    return models;
}

// A provider row over `baseUrl`, which must outlive it.
ProviderRegistry::ProviderInfo row (const std::string& baseUrl, ProviderRegistry::ApiFormat format)
{
    return { "test", "Test", 1, "m", baseUrl.c_str(), "TEST_API_KEY", format };
}
}

// An empty key or an empty model id must be settled before a connection is made. The check of the
// recorded requests comes last so that it covers all five calls.
TEST (ModelsApi, WithoutAKeyNothingIsAsked)
{
    FakeProvider provider;
    // A named string keeps the pointer that row() takes from c_str() valid for as long as the
    // provider row is used.
    const auto baseUrl = provider.baseUrl();
    for (const auto& result : { ModelsApi::fetchOpenAI (baseUrl, ""), ModelsApi::fetchAnthropic (baseUrl, ""),
                                ModelsApi::fetch (row (baseUrl, ProviderRegistry::openAIResponses), "") })
    {
        EXPECT_FALSE (result.ok);
        EXPECT_EQ (result.error, "No API key.");
        EXPECT_TRUE (result.models.empty());
    }
    // The context window comes back as a bare number, so a missing key and a missing id both show
    // as 0 and not as an error text.
    EXPECT_EQ (ModelsApi::fetchContextWindow (provider.baseUrl(), "", "m"), 0);
    EXPECT_EQ (ModelsApi::fetchContextWindow (provider.baseUrl(), FakeProvider::apiKey, ""), 0);
    EXPECT_TRUE (provider.requests().empty());
}

TEST (ModelsApi, ACompatibleServerListsEveryModelInItsOrder)
{
    FakeProvider provider;
    // Six entries of which three survive: the one without an id, the one with an empty id and the
    // bare string are skipped without failing the whole list.
    provider.setModels (R"([{"id":"text-embedding-3-small"},{"id":"llama-3","name":"Llama 3"},{"name":"no id"},{"id":""},
                           "not an object",{"id":"gpt-4o","object":"model"}])"_json);

    const auto baseUrl = provider.baseUrl();
    const auto result = ModelsApi::fetch (row (baseUrl, ProviderRegistry::openAIChatCompletions), FakeProvider::apiKey);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (result.error, "");
    // The embedding model stays in because this base URL does not name OpenAI's own host; the next
    // test shows the filter that applies there.
    EXPECT_EQ (idsOf (result), (std::vector<std::string> { "text-embedding-3-small", "llama-3", "gpt-4o" }));
    // An entry without a name shows its id instead.
    EXPECT_EQ (result.models[0].displayName, "text-embedding-3-small");
    EXPECT_EQ (result.models[1].displayName, "Llama 3");

    const auto request = provider.requests().at (0);
    EXPECT_EQ (request.path, "/v1/models");
    EXPECT_EQ (request.headers.at ("authorization"), std::string ("Bearer ") + FakeProvider::apiKey);
}

TEST (ModelsApi, OpenAIsOwnListIsFilteredToChatModels)
{
    // Each id is paired with whether it should be listed. The accepted ones begin, in either
    // letter case, with "gpt-" or with "o" and a digit from 1 up: "o9x" passes, "o0-mini" and
    // "oa-1" do not. "chatgpt-4o-latest" shows that the prefix must stand at the very start. A
    // good prefix is not enough either: "gpt-4o-mini-tts", "gpt-5-codex" and "gpt-4-EMBEDDING-x"
    // are dropped for a word further on.
    const std::vector<std::pair<std::string, bool>> ids {
        { "gpt-4o", true },
        { "GPT-4.1-mini", true },
        { "o1", true },
        { "o3-mini", true },
        { "o9x", true },
        { "o0-mini", false },
        { "oa-1", false },
        { "chatgpt-4o-latest", false },
        { "davinci-002", false },
        { "gpt-4o-audio-preview", false },
        { "gpt-4o-realtime-preview", false },
        { "gpt-4o-mini-tts", false },
        { "gpt-4o-transcribe", false },
        { "gpt-4o-search-preview", false },
        { "gpt-3.5-turbo-instruct", false },
        { "gpt-image-1", false },
        { "o4-mini-deep-research", false },
        { "computer-use-preview", false },
        { "gpt-5-codex", false },
        { "text-embedding-3-large", false },
        { "whisper-1", false },
        { "dall-e-3", false },
        { "omni-moderation-latest", false },
        { "gpt-4-EMBEDDING-x", false },
    };
    auto models = nlohmann::json::array();
    std::vector<std::string> listed;
    // The provider's list and the expectation grow from the same table, so the later comparison
    // also proves that the filter keeps the provider's order.
    for (const auto& [id, chat] : ids)
    {
        models.push_back ({ { "id", id } });
        if (chat)
            listed.push_back (id);
    }

    FakeProvider provider;
    provider.setModels (models);
    // The public host's name in the path stands in for the public host itself.
    const auto local = provider.baseUrl();
    // The 3 is the length of "/v1": a base ending in ":5000/v1" becomes ":5000/api.openai.com/v1".
    // The fake provider ignores what precedes "/v1/", so the request is still served locally.
    const auto baseUrl = local.substr (0, local.size() - 3) + "/api.openai.com/v1";
    const auto result = ModelsApi::fetchOpenAI (baseUrl, FakeProvider::apiKey);
    ASSERT_TRUE (result.ok) << result.error;
    EXPECT_EQ (idsOf (result), listed);

    // When no model passes the filter, the fetch still succeeds; an empty list is not an error.
    provider.setModels (R"([{"id":"whisper-1"}])"_json);
    const auto none = ModelsApi::fetchOpenAI (baseUrl, FakeProvider::apiKey);
    EXPECT_TRUE (none.ok);
    EXPECT_TRUE (none.models.empty());
}

TEST (ModelsApi, FailuresAreReportedInWords)
{
    FakeProvider provider;
    // An error body of the usual shape whose message is a number: it must fall back to the bare
    // status instead of failing on the type.
    const nlohmann::json messageNotText = { { "error", { { "message", 42 } } } };
    // A message text in the error body is appended to the status number; without a usable one the
    // number stands alone. The last three cases are answers with status 200 that lack a "data"
    // array: one has no "data", one has an object there, and one is an array at the top level.
    const std::vector<std::pair<FakeProvider::Reply, std::string>> cases {
        { openai::errorReply (401, "Incorrect API key provided."), "API error (401): Incorrect API key provided." },
        { { 500, { "<html>Bad gateway</html>" } }, "API error (500)" },
        { { 403, { messageNotText.dump() } }, "API error (403)" },
        { { 200, { R"({"object":"list"})" } }, "Unexpected response." },
        { { 200, { R"({"data":{}})" } }, "Unexpected response." },
        { { 200, { "[]" } }, "Unexpected response." },
    };

    // Overrides are keyed by the number of the list request over the provider's whole life, so
    // this counter runs on across both loops: six cases in two formats make requests 1 to 12. It
    // stays in step only while each failed fetch makes exactly one request.
    int request = 0;
    for (const auto& [reply, error] : cases)
    {
        for (const bool anthropic : { false, true })
        {
            provider.overrideModelListRequest (++request, reply);
            const auto result = anthropic ? ModelsApi::fetchAnthropic (provider.baseUrl(), FakeProvider::apiKey)
                                          : ModelsApi::fetchOpenAI (provider.baseUrl(), FakeProvider::apiKey);
            EXPECT_FALSE (result.ok);
            EXPECT_EQ (result.error, error) << anthropic;
            EXPECT_TRUE (result.models.empty());
        }
    }

    // Nothing is expected to listen on port 1, so the connection itself fails and the error has no
    // status number.
    for (const auto& result : { ModelsApi::fetchOpenAI ("http://127.0.0.1:1/v1", FakeProvider::apiKey),
                                ModelsApi::fetchAnthropic ("http://127.0.0.1:1/v1", FakeProvider::apiKey) })
        EXPECT_EQ (result.error, "Network error: Couldn't connect to server");
}

TEST (ModelsApi, AnthropicListsArriveInPagesOfAThousand)
{
    FakeProvider provider;
    auto models = anthropicModels (2500);
    // Only "m1" loses its display name, so the fallback to the id is checked right beside a model
    // that has one.
    models[1].erase ("display_name");
    provider.setModels (models);

    const auto baseUrl = provider.baseUrl();
    const auto result = ModelsApi::fetch (row (baseUrl, ProviderRegistry::anthropicMessages), FakeProvider::apiKey);
    ASSERT_TRUE (result.ok) << result.error;
    // The size is asserted, not just expected, because the lines below index up to 2499.
    ASSERT_EQ (result.models.size(), 2500u);
    EXPECT_EQ (result.models[0].displayName, "Model 0");
    EXPECT_EQ (result.models[1].displayName, "m1");
    EXPECT_EQ (result.models[2499].id, "m2499");

    const auto requests = provider.requests();
    // 2500 models at 1000 a page take three requests of 1000, 1000 and 500 models. Each later
    // request names the last id already received, so the second continues after m999 and the third
    // after m1999.
    ASSERT_EQ (requests.size(), 3u);
    EXPECT_EQ (requests[0].path, "/v1/models?limit=1000");
    EXPECT_EQ (requests[1].path, "/v1/models?limit=1000&after_id=m999");
    EXPECT_EQ (requests[2].path, "/v1/models?limit=1000&after_id=m1999");
    EXPECT_EQ (requests[0].headers.at ("x-api-key"), FakeProvider::apiKey);
    EXPECT_EQ (requests[0].headers.at ("anthropic-version"), "2023-06-01");

    // A failure on the last page loses the pages before it too.
    provider.overrideModelListRequest (6, sse::errorReply (529, "Overloaded"));
    // The first fetch used list requests 1 to 3, so this one makes 4 to 6 and the override hits
    // its last page.
    const auto failed = ModelsApi::fetchAnthropic (provider.baseUrl(), FakeProvider::apiKey);
    EXPECT_FALSE (failed.ok);
    EXPECT_EQ (failed.error, "API error (529): Overloaded");
    EXPECT_TRUE (failed.models.empty());
}

TEST (ModelsApi, AnAnthropicListStopsAfterThirtyTwoPagesOrWithoutACursor)
{
    FakeProvider provider;
    // 33000 models would need 33 pages. The fetch stops after 32 and reports the 32000 models it
    // has as a success, not as an error.
    provider.setModels (anthropicModels (33000));
    const auto capped = ModelsApi::fetchAnthropic (provider.baseUrl(), FakeProvider::apiKey);
    EXPECT_TRUE (capped.ok);
    EXPECT_EQ (capped.models.size(), 32000u);
    EXPECT_EQ (provider.requests().size(), 32u);

    FakeProvider endless;
    // The reply claims more pages but gives an empty cursor. The fetch must end with what it has,
    // since it could not tell the provider where to continue.
    endless.overrideModelListRequest (1, { 200, { R"({"data":[{"id":"a"}],"has_more":true,"last_id":""})" } });
    const auto result = ModelsApi::fetchAnthropic (endless.baseUrl(), FakeProvider::apiKey);
    EXPECT_TRUE (result.ok);
    EXPECT_EQ (idsOf (result), std::vector<std::string> { "a" });
    EXPECT_EQ (endless.requests().size(), 1u);
}

TEST (ModelsApi, TheContextWindowIsTheModelRecordsInputLimit)
{
    FakeProvider provider;
    provider.setContextWindow (200000);
    EXPECT_EQ (ModelsApi::fetchContextWindow (provider.baseUrl(), FakeProvider::apiKey, "claude-sonnet-4-6"), 200000);

    // The id is one path segment, whatever it holds.
    EXPECT_EQ (ModelsApi::fetchContextWindow (provider.baseUrl(), FakeProvider::apiKey, "vendor/model one?x=1&y#z"), 200000);
    // A raw slash would split the id into more segments, "?" would start a query and "#" a
    // fragment, so all of them travel percent-encoded.
    EXPECT_EQ (provider.requests().back().path, "/v1/models/vendor%2Fmodel%20one%3Fx%3D1%26y%23z");

    // A missing, negative or textual limit gives 0, as do a body that is not JSON and a 404. A
    // number too large for int64_t, such as 1e300, is capped at 9000000000000000000, a little
    // below the type's maximum.
    const std::vector<std::pair<FakeProvider::Reply, int64_t>> records {
        { { 200, { R"({"id":"m","type":"model"})" } }, 0 },
        { { 200, { R"({"max_input_tokens":-5})" } }, 0 },
        { { 200, { R"({"max_input_tokens":"1000"})" } }, 0 },
        { { 200, { R"({"max_input_tokens":1e300})" } }, 9000000000000000000 },
        { { 200, { "not json" } }, 0 },
        { sse::errorReply (404, "model not found"), 0 },
    };
    for (const auto& [reply, window] : records)
    {
        provider.setModelRecordReply (reply);
        EXPECT_EQ (ModelsApi::fetchContextWindow (provider.baseUrl(), FakeProvider::apiKey, "m"), window) << reply.pieces[0];
    }
    EXPECT_EQ (ModelsApi::fetchContextWindow (provider.baseUrl(), "wrong-key", "m"), 0);
}

// The fetch runs on a juce::Thread because signalThreadShouldExit() only sets a flag on that
// thread; a fetch that is waiting for an answer has to notice the flag by itself.
TEST (ModelsApi, AFetchFromASilentServerEndsSoonAfterItsThreadIsAskedToExit)
{
    // Accepts connections (the system does) and never answers.
    juce::StreamingSocket silent;
    // Port 0 lets the system pick a free port, which getBoundPort() then reports.
    ASSERT_TRUE (silent.createListener (0, "127.0.0.1"));
    const auto baseUrl = "http://127.0.0.1:" + std::to_string (silent.getBoundPort()) + "/v1";

    struct Fetch : juce::Thread
    {
        std::string url;
        // Atomic because the test thread polls it while the fetch thread sets it. The result needs
        // no such protection: it is read only after the thread has ended.
        std::atomic<bool> asking { false };
        ModelsApi::Result result;
        Fetch() : juce::Thread ("ModelFetch") {}
        void run() override
        {
            asking = true;
            result = ModelsApi::fetchAnthropic (url, FakeProvider::apiKey);
        }
    } fetch;
    // The url must be set before the thread starts, as run() reads it without a lock.
    fetch.url = baseUrl;
    fetch.startThread();
    while (! fetch.asking)
        juce::Thread::sleep (1);
    juce::Thread::sleep (300); // the request is out and waits

    const auto asked = juce::Time::getMillisecondCounterHiRes();
    fetch.signalThreadShouldExit();
    // The 5000 ms only keep a hanging fetch from blocking the test run; the real demand is the 250
    // ms below, counted from just before the signal.
    ASSERT_TRUE (fetch.waitForThreadToExit (5000));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - asked, 250.0);
    EXPECT_FALSE (fetch.result.ok);
}
