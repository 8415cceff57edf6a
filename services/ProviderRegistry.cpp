#include "services/ProviderRegistry.h"

const std::vector<ProviderRegistry::ProviderInfo>& ProviderRegistry::providers()
{
    // A function-local static is built once even when two threads ask first at the same time.
    static const std::vector<ProviderInfo> table {
        { "anthropic", "Anthropic", 1, "claude-sonnet-4-6", "https://api.anthropic.com/v1",
          "ANTHROPIC_API_KEY", anthropicMessages },
        { "openai", "OpenAI", 1, "gpt-4o", "https://api.openai.com/v1",
          "OPENAI_API_KEY", openAIResponses },
    };
    return table;
}

const ProviderRegistry::ProviderInfo* ProviderRegistry::find (const juce::String& id)
{
    for (auto& row : providers())
        if (id == row.id)
            return &row;
    return nullptr;
}
