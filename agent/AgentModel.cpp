#include "agent/AgentModel.h"

std::unique_ptr<AgentModel> makeAgentModel (ProviderRegistry::ApiFormat format, const std::string& baseUrl)
{
    // A stored format from a newer or damaged settings file speaks the Messages API.
    switch (format)
    {
        case ProviderRegistry::openAIChatCompletions:
            return createOpenAIChatModel (baseUrl);
        case ProviderRegistry::openAIResponses:
            return createOpenAIModel (baseUrl);
        case ProviderRegistry::anthropicMessages:
        default:
            return createAnthropicModel (baseUrl);
    }
}
