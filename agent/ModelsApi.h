#pragma once

#include <cstdint>
#include <string>

/** What a provider says about its models. Blocking calls for worker threads; they never throw. */
namespace ModelsApi
{
    /** The context window of an Anthropic model in tokens ("max_input_tokens" of its record), or
        0 when it cannot be had. Always asks the Anthropic API, whatever provider is chosen; ends
        early when the calling juce::Thread is asked to exit.
    */
    int64_t fetchContextWindow (const std::string& apiKey, const std::string& modelId);

    /** Root of the Anthropic API's models endpoints (".../v1"). Tests point it at a local server;
        an empty root restores the public API.
    */
    void setAnthropicApiRoot (const std::string& root);
    /** The root in use. */
    std::string anthropicApiRoot();
}
