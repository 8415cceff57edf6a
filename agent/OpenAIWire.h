#pragma once

#include "agent/Transport.h"

#include <nlohmann/json.hpp>

#include <functional>
#include <string>
#include <vector>

// What the two OpenAI back-ends (Responses and Chat Completions) share on the wire.
namespace OpenAIWire
{
    // The text that introduces the images of a batch of tool results.
    extern const char* const imageIntro;
    // What stands in an older message for an image the model has already seen.
    extern const char* const imageOmitted;

    // The system prompt, followed by the open-files context when there is one.
    std::string systemText (const std::string& systemPrompt, const std::string& fileContext);

    // Calls `add` for every tool of the catalogue's list that has an input schema, in list order.
    // The provider's tool-search entry has none and is left out; every other tool goes in full.
    void forEachFunctionTool (const nlohmann::json& tools,
                              const std::function<void (const std::string& name, const std::string& description,
                                                        const nlohmann::json& schema)>& add);

    // A tool result as one output text: a string as it is, the text blocks of a block array
    // joined, "(done)" when nothing is left. The block array's images are appended to `imageUrls`
    // as data URLs, for one user message after the batch.
    std::string flattenToolResult (const nlohmann::json& result, std::vector<std::string>& imageUrls);

    // A streamed POST of `body` to `url` with the key as a bearer token.
    Transport::Request request (const std::string& url, const std::string& apiKey, const nlohmann::json& body);
}
