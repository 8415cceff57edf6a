#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <vector>

/** The fixed table of language-model providers. Built once, never changed, readable from any
    thread.
*/
class ProviderRegistry
{
public:
    /** The wire protocol a provider speaks. */
    enum ApiFormat : int
    {
        anthropicMessages = 0,
        openAIChatCompletions = 1,
        openAIResponses = 2
    };

    /** One provider. */
    struct ProviderInfo
    {
        const char* id;           /**< The key settings and secrets use. */
        const char* displayName;  /**< What the settings show. */
        int flag;                 /**< 1 for every provider offered. */
        const char* defaultModel; /**< The model chosen with the provider. */
        const char* baseUrl;      /**< Where its API lives. */
        const char* apiKeyEnvVar; /**< The environment variable that can supply its key. */
        ApiFormat format;         /**< How requests to it are written. */
    };

    /** One model a provider offers to an API key. */
    struct ModelInfo
    {
        std::string id;          /**< stored as the model setting and sent as "model" */
        std::string displayName; /**< the provider's name for it, or the id */
    };

    /** Every provider, the default first. */
    static const std::vector<ProviderInfo>& providers();

    /** The row with this id, or nullptr. */
    static const ProviderInfo* find (const juce::String& id);

    /** The provider used until the user chooses one. */
    static const ProviderInfo& defaultProvider() { return providers().front(); }
};
