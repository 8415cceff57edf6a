#pragma once

#include <juce_core/juce_core.h>
#include <string>
#include <vector>

// The fixed table of language-model providers. Built once, never changed, readable from any
// thread.
class ProviderRegistry
{
public:
    enum ApiFormat : int
    {
        anthropicMessages = 0,
        openAIChatCompletions = 1,
        openAIResponses = 2
    };

    struct ProviderInfo
    {
        const char* id;
        const char* displayName;
        int flag;
        const char* defaultModel;
        const char* baseUrl;
        const char* apiKeyEnvVar;
        ApiFormat format;
    };

    // One model a provider offers to an API key.
    struct ModelInfo
    {
        std::string id;          // stored as the model setting and sent as "model"
        std::string displayName; // the provider's name for it, or the id
    };

    static const std::vector<ProviderInfo>& providers();

    // The row with this id, or nullptr.
    static const ProviderInfo* find (const juce::String& id);

    static const ProviderInfo& defaultProvider() { return providers().front(); }
};
