#pragma once

#include "services/ProviderRegistry.h"

#include <cstdint>
#include <string>
#include <vector>

/** What a provider says about its models. Blocking calls for worker threads (up to 30 s for each
    HTTP request); they never throw, and each ends within a few tens of milliseconds when the
    calling juce::Thread is asked to exit.

    The Anthropic endpoints are found under the base URL of the provider's row (".../v1"), which is
    the public API unless the row points elsewhere.
*/
namespace ModelsApi
{
/** A model list, or why there is none. */
struct Result
{
    bool ok = false;
    std::string error;                               /**< English text when not ok */
    std::vector<ProviderRegistry::ModelInfo> models; /**< in the provider's order; empty when not ok */
};

/** The models the key can use: the Anthropic list for the Anthropic format, the OpenAI-style
    list under the row's base URL for every other format.
*/
Result fetch (const ProviderRegistry::ProviderInfo& provider, const std::string& apiKey);

/** GET <base URL>/models. Only OpenAI's own API is filtered down to chat models; a compatible
    server's list is taken whole.
*/
Result fetchOpenAI (const std::string& baseUrl, const std::string& apiKey);

/** GET <base URL>/models page by page (1000 models each, at most 32 pages). */
Result fetchAnthropic (const std::string& baseUrl, const std::string& apiKey);

/** The context window of an Anthropic model in tokens ("max_input_tokens" of its record under
    <base URL>/models/), or 0 when it cannot be had.
*/
int64_t fetchContextWindow (const std::string& baseUrl, const std::string& apiKey, const std::string& modelId);
}
