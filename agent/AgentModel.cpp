#include "agent/AgentModel.h"

std::unique_ptr<AgentModel> makeAgentModel (ProviderRegistry::ApiFormat format, const std::string& baseUrl)
{
    // Every format without a back-end of its own speaks the Messages API.
    switch (format)
    {
        case ProviderRegistry::anthropicMessages:
        case ProviderRegistry::openAIChatCompletions:
        case ProviderRegistry::openAIResponses:
        default:
            return createAnthropicModel (baseUrl);
    }
}
