#pragma once

#include "agent/ModelsApi.h"
#include "services/ProviderRegistry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

class AppSettings;

// The Agent section of the settings: provider, model, reasoning effort and API key. The model
// list is fetched live with the key in use; nothing is stored before commit.
class AgentSettingsPanel : public juce::Component
{
public:
    explicit AgentSettingsPanel (AppSettings& settings);
    // Stops a running fetch; a result still on its way is dropped.
    ~AgentSettingsPanel() override;

    void resized() override;

    // The provider-table row the provider box shows, or nullptr.
    const ProviderRegistry::ProviderInfo* selectedProvider() const;
    // The typed key, else the selected provider's stored or environment key.
    juce::String keyInUse() const;

    void updateKeyPlaceholder();
    void updateRecommendation();
    // Replaces any running fetch with one for the selected provider and the key in use.
    void startModelFetch();
    void onModelsFetched (const ModelsApi::Result& result);

    // Stores provider, model, reasoning and a typed key; the caller saves the file. A failure
    // means the secret store did not keep the key beyond this session.
    juce::Result commit();

    // The controls, reachable for tests.
    juce::Label providerCaption, modelCaption, reasoningCaption, keyCaption;
    juce::Label modelStatus, keychainNote, recommendation, billingNote;
    juce::ComboBox providerBox, modelBox, reasoningBox;
    juce::TextButton reloadButton { "Reload" };
    juce::TextEditor keyEditor;
    std::vector<ProviderRegistry::ModelInfo> models;

private:
    class FetchThread;

    AppSettings& settings;
    std::unique_ptr<FetchThread> fetchThread;
    // Counts fetches, so the result of one that was replaced meanwhile is dropped.
    int fetchGeneration = 0;
    // The provider the running fetch asks, and the one the listed models belong to: the list
    // stays while another provider's loads, and none of its models may be stored for that one.
    juce::String fetchProviderId, modelsProviderId;

    void stopFetch();
    void deliver (int generation, const ModelsApi::Result& result);

    JUCE_DECLARE_WEAK_REFERENCEABLE (AgentSettingsPanel)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AgentSettingsPanel)
};
