/*
 * Lets the user pick a provider, model, reasoning effort and API key, and lists the models the
 * provider offers for that key. Changing the provider, pressing Return in the key field, leaving
 * it or pressing Reload all lead to startModelFetch(), which stops the running fetch before
 * starting another. The worker thread works on its own copies and posts its result to the message
 * thread, where deliver() drops outdated results and onModelsFetched() fills the box. The panel's
 * own state is therefore touched on the message thread alone. commit() finally copies the choices
 * into the settings. Item ids in the boxes are the table index plus one, since JUCE reserves id 0
 * for no selection.
 */
#include "ui/dialogs/AgentSettingsPanel.h"
#include "services/AppSettings.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/ThemeManager.h"

#include <algorithm>

namespace
{
// Also the left indent of the status and note lines, which lines them up with the controls.
constexpr int captionWidth = 90;
constexpr int rowHeight = 28;
constexpr int noteHeight = 16;

// Needed for literals with escaped bytes, such as the dash, bullets and ellipsis below:
// juce::String expects plain ASCII from a bare char pointer.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

const Palette& palette() { return ThemeManager::getInstance().palette; }

// The reasoning box's items in id order (from 1) and the word each stores.
const char* const reasoningItems[] = { "Default", "Low", "Medium", "High" };
// Runs parallel to reasoningItems, so a new level needs an entry at the same index in both arrays,
// and the literal 4 in the loops and in commit() has to follow.
const char* const reasoningWords[] = { "", "low", "medium", "high" };

// The search starts at index 1, and a word that matches none of the three levels falls back to id
// 1, "Default". For example, "medium" is found at index 2 and gives id 3.
int reasoningIdFor (const juce::String& word)
{
    for (int i = 1; i < 4; ++i)
        if (word == reasoningWords[i])
            return i + 1;
    return 1;
}

// Matches the provider's id exactly. Other providers, or none, get an empty text, which also
// clears the advice shown for the previous one.
juce::String recommendationFor (const ProviderRegistry::ProviderInfo* provider)
{
    const juce::String id = provider != nullptr ? provider->id : "";
    if (id == "openai")
        return "We recommend gpt-5.5 or later with default reasoning.";
    if (id == "anthropic")
        return "We recommend Opus or Sonnet with default reasoning.";
    return {};
}

void styleCaption (juce::Label& label, const juce::String& text)
{
    label.setText (text, juce::dontSendNotification);
    label.setColour (juce::Label::textColourId, palette().textSecondary);
    label.setFont (juce::Font (13.0f));
}

void styleNote (juce::Label& label)
{
    label.setColour (juce::Label::textColourId, palette().textDim);
    label.setFont (juce::Font (11.0f));
}

void styleKeyEditor (juce::TextEditor& editor)
{
    const auto& p = palette();
    editor.setColour (juce::TextEditor::backgroundColourId, p.inset);
    editor.setColour (juce::TextEditor::textColourId, p.text);
    editor.setColour (juce::TextEditor::outlineColourId, p.hairline);
    editor.setColour (juce::TextEditor::focusedOutlineColourId, p.accent);
    editor.setColour (juce::TextEditor::highlightColourId, p.accent.withAlpha (0.3f));
    // The caret is a child component that looks up its colour through its parents, so setting it
    // on the editor is enough.
    editor.setColour (juce::CaretComponent::caretColourId, p.text);
}
} // namespace

//==================================================================================================
// Fetches one model list. The blocking call ends early once the thread is asked to exit (the
// HTTP layer checks in its progress callback), so stopping never needs a forced kill.
class AgentSettingsPanel::FetchThread : public juce::Thread
{
public:
    // Takes everything the fetch needs by value, so run() never reads the panel's controls or
    // settings from the worker thread.
    FetchThread (const ProviderRegistry::ProviderInfo& row, std::string url, std::string apiKey,
                 juce::WeakReference<AgentSettingsPanel> owner, int fetchGeneration)
        : juce::Thread ("ModelFetch"),
          provider (row),
          baseUrl (std::move (url)),
          key (std::move (apiKey)),
          panel (std::move (owner)),
          generation (fetchGeneration)
    {
    }

    void run() override
    {
        auto row = provider;
        // The address comes from the thread's own string member, which stays alive during the call
        // because stopFetch() waits for the thread before destroying it.
        row.baseUrl = baseUrl.c_str();
        auto result = ModelsApi::fetch (row, key);
        // A fetch that was told to stop posts nothing, whatever it returned.
        if (threadShouldExit())
            return;

        // Components may only be touched on the message thread, so the result is moved into a
        // message and the worker ends without waiting for it to be handled.
        juce::MessageManager::callAsync ([weak = panel, generation = generation, result = std::move (result)]
                                         {
            // The panel may have gone while the message was queued, and then the weak reference is
            // null. The panel is also destroyed on this thread, so it cannot vanish between the
            // test and the call.
            if (auto* owner = weak.get())
                owner->deliver (generation, result); });
    }

private:
    ProviderRegistry::ProviderInfo provider;
    std::string baseUrl;
    std::string key;
    juce::WeakReference<AgentSettingsPanel> panel;
    int generation;
};

//==================================================================================================
AgentSettingsPanel::AgentSettingsPanel (AppSettings& s) : settings (s)
{
    styleCaption (providerCaption, "Provider");
    styleCaption (modelCaption, "Model");
    styleCaption (reasoningCaption, "Reasoning");
    styleCaption (keyCaption, "API key");
    for (auto* note : { &modelStatus, &keychainNote, &recommendation, &billingNote })
        styleNote (*note);
    // Without a Secret Service the key lives in memory only: the user learns it before saving.
    keychainNote.setText (settings.keysOutliveSession()
                              ? utf8 ("The API key is stored securely in your OS keychain \xe2\x80\x94 never shared.")
                              : "No keyring answers: the API key is kept for this session only.",
                          juce::dontSendNotification);
    billingNote.setText ("AI usage is billed directly to your provider account.", juce::dontSendNotification);
    for (auto* label : { &providerCaption, &modelCaption, &reasoningCaption, &keyCaption, &modelStatus, &keychainNote,
                         &recommendation, &billingNote })
        addAndMakeVisible (*label);

    // The same three boxes are detached from the look and feel in the destructor.
    for (auto* box : { &providerBox, &modelBox, &reasoningBox })
    {
        box->setLookAndFeel (&combolnf::lookAndFeel());
        addAndMakeVisible (*box);
    }
    reloadButton.setLookAndFeel (&btnlnf::lookAndFeel());
    addAndMakeVisible (reloadButton);
    styleKeyEditor (keyEditor);
    addAndMakeVisible (keyEditor);

    for (int i = 0; i < 4; ++i)
        reasoningBox.addItem (reasoningItems[i], i + 1);
    reasoningBox.setSelectedId (reasoningIdFor (settings.reasoningEffort()), juce::dontSendNotification);

    const auto& providers = ProviderRegistry::providers();
    // Row one is shown when the stored provider matches no row of the table. A match on the third
    // row, index 2, gives id 3.
    int providerId = 1;
    for (size_t i = 0; i < providers.size(); ++i)
    {
        providerBox.addItem (juce::String::fromUTF8 (providers[i].displayName), (int) i + 1);
        if (settings.providerId() == providers[i].id)
            providerId = (int) i + 1;
    }
    providerBox.setSelectedId (providerId, juce::dontSendNotification);
    // Assigned after the box is filled and selected, so setting up the panel starts just the one
    // fetch at the end of the constructor.
    providerBox.onChange = [this]
    {
        updateKeyPlaceholder();
        updateRecommendation();
        startModelFetch();
    };

    // Masks the display only; getText() still returns the real characters.
    keyEditor.setPasswordCharacter ((juce::juce_wchar) 0x2022);
    // Escape typed in the key field still reaches the dialog window and closes it.
    keyEditor.setEscapeAndReturnKeysConsumed (false);
    // Both calls read the selected provider, so they must follow the selection made above.
    updateKeyPlaceholder();
    updateRecommendation();

    keyEditor.onReturnKey = [this]
    {
        startModelFetch();
    };
    // Leaving the field loads the list for a newly typed key without a press of Return or Reload.
    keyEditor.onFocusLost = [this]
    {
        startModelFetch();
    };
    reloadButton.onClick = [this]
    {
        startModelFetch();
    };

    // Comes last because it reads the provider box and the key field. Without a key it just shows
    // the prompt for one.
    startModelFetch();
}

AgentSettingsPanel::~AgentSettingsPanel()
{
    // The editor may lose the focus while the dialog goes; that must not start a fetch.
    keyEditor.onFocusLost = nullptr;
    // Joins the worker before any member is destroyed.
    stopFetch();
    // A result posted before the join may still be queued. Clearing the references here turns its
    // weak pointer null before the members go.
    masterReference.clear();
    for (auto* box : { &providerBox, &modelBox, &reasoningBox })
        box->setLookAndFeel (nullptr);
    reloadButton.setLookAndFeel (nullptr);
}

// Maps the box's id back to a table row: id 3 is index 2. With nothing selected the id is 0 and
// the index -1, which gives nullptr, so callers must check.
const ProviderRegistry::ProviderInfo* AgentSettingsPanel::selectedProvider() const
{
    const auto& providers = ProviderRegistry::providers();
    const auto index = providerBox.getSelectedId() - 1;
    return index >= 0 && index < (int) providers.size() ? &providers[(size_t) index] : nullptr;
}

juce::String AgentSettingsPanel::keyInUse() const
{
    // Trimming drops spaces or line ends pasted along with a key. commit() trims the same way, so
    // the key tested is the key stored.
    const auto typed = keyEditor.getText().trim();
    if (typed.isNotEmpty())
        return typed;
    if (auto* provider = selectedProvider())
        return settings.keyForProvider (provider->id);
    return settings.getApiKey();
}

// A stored key is only hinted at in the placeholder and never copied into the field. That keeps an
// empty field meaning "no change" for commit().
void AgentSettingsPanel::updateKeyPlaceholder()
{
    auto* provider = selectedProvider();
    const bool stored = provider != nullptr && settings.keyForProvider (provider->id).isNotEmpty();
    keyEditor.setTextToShowWhenEmpty (stored ? utf8 ("\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2 (stored \xe2\x80\x93 type to replace)")
                                             : juce::String ("Paste your API key"),
                                      juce::Colour (0xff808080));
    // Setting the placeholder only stores it, so the change needs a repaint to show.
    keyEditor.repaint();
}

void AgentSettingsPanel::updateRecommendation()
{
    recommendation.setText (recommendationFor (selectedProvider()), juce::dontSendNotification);
}

void AgentSettingsPanel::stopFetch()
{
    if (fetchThread == nullptr)
        return;
    // No bounded stop: JUCE would kill a thread that outlives it. The transfer notices the
    // request within its progress interval and returns.
    fetchThread->signalThreadShouldExit();
    // Waits without limit and blocks the message thread meanwhile. run() posts its result
    // asynchronously and does not wait for this thread, so the two cannot hold each other up
    // there.
    fetchThread->waitForThreadToExit (-1);
    fetchThread.reset();
}

void AgentSettingsPanel::startModelFetch()
{
    stopFetch();
    // Raised before the early returns, so a result already queued is dropped even when no new
    // fetch follows. If fetch 4 has posted its result and the key is then cleared, the count is 5
    // and deliver() ignores the 4.
    ++fetchGeneration;

    auto* provider = selectedProvider();
    if (provider == nullptr)
        return;

    // A settings entry "agentBaseUrl.<provider id>" points the agent at another server speaking
    // the same API; the model list comes from there too.
    juce::String refusal;
    const auto baseUrl = settings.agentBaseUrl (provider->id, refusal);
    const auto key = keyInUse();
    // Either condition ends the attempt without a request. When both hold, the missing key is the
    // message shown.
    if (key.isEmpty() || refusal.isNotEmpty())
    {
        // The vector and the box are cleared together, because the box's ids are positions in the
        // vector.
        models.clear();
        modelBox.clear (juce::dontSendNotification);
        modelStatus.setText (key.isEmpty() ? juce::String ("Enter an API key to load models.") : refusal, juce::dontSendNotification);
        return;
    }

    // The old list stays in the box while the new one loads; commit() checks modelsProviderId
    // before it uses that list.
    modelStatus.setText (utf8 ("Loading models\xe2\x80\xa6"), juce::dontSendNotification);
    // Becomes modelsProviderId only when the fetch succeeds.
    fetchProviderId = provider->id;
    fetchThread = std::make_unique<FetchThread> (*provider, baseUrl.toStdString(), key.toStdString(),
                                                 juce::WeakReference<AgentSettingsPanel> (this), fetchGeneration);
    fetchThread->startThread();
}

// Runs on the message thread, as startModelFetch() does, so the count needs no lock.
void AgentSettingsPanel::deliver (int generation, const ModelsApi::Result& result)
{
    // A fetch replaced meanwhile (another provider, another key, no key) would show stale models.
    if (generation == fetchGeneration)
        onModelsFetched (result);
}

void AgentSettingsPanel::onModelsFetched (const ModelsApi::Result& result)
{
    // Cleared before the result is examined, so a failed fetch leaves no old models to choose
    // from.
    modelBox.clear (juce::dontSendNotification);
    models.clear();

    if (! result.ok)
    {
        modelStatus.setText (result.error.empty() ? juce::String ("Failed to load models.") : juce::String::fromUTF8 (result.error.c_str()),
                             juce::dontSendNotification);
        return;
    }

    models = result.models;
    modelsProviderId = fetchProviderId;
    for (size_t i = 0; i < models.size(); ++i)
        modelBox.addItem (juce::String::fromUTF8 (models[i].displayName.c_str()), (int) i + 1);

    // With no items the selected id stays 0, so commit() leaves the stored model alone.
    if (models.empty())
    {
        modelStatus.setText ("No models available for this key.", juce::dontSendNotification);
        return;
    }

    modelStatus.setText ({}, juce::dontSendNotification);
    auto* provider = selectedProvider();
    const juce::String fallback = provider != nullptr ? provider->defaultModel : "";
    juce::String wanted;
    // The stored model counts only for the provider it was stored with; for another one the search
    // starts from that provider's default.
    if (provider != nullptr)
        wanted = settings.providerId() == provider->id ? settings.modelId() : fallback;

    // Tries the wanted model, then the provider's default, and otherwise keeps the first in the
    // list. If the stored model is no longer offered and the default is at index 4, id 5 is
    // selected.
    int chosen = 1;
    for (const auto& target : { wanted, fallback })
    {
        const auto found = std::find_if (models.begin(), models.end(), [&target] (const auto& model)
                                         { return target.isNotEmpty() && juce::String::fromUTF8 (model.id.c_str()) == target; });
        if (found != models.end())
        {
            chosen = (int) std::distance (models.begin(), found) + 1;
            break;
        }
    }
    modelBox.setSelectedId (chosen, juce::dontSendNotification);
}

// The provider is written first, ahead of the model and the key, whose setters are given no
// provider id. Only the key's outcome is returned, so the other choices are already set when it
// reports a failure.
juce::Result AgentSettingsPanel::commit()
{
    auto* provider = selectedProvider();
    if (provider != nullptr)
        settings.setProvider (provider->id);

    const auto modelId = modelBox.getSelectedId();
    // Stores a model only if the list belongs to the selected provider and the id lies within it.
    // While another provider's list is loading, or after a failed fetch, the model setting is left
    // untouched.
    if (provider != nullptr && modelsProviderId == provider->id && modelId >= 1 && modelId <= (int) models.size())
        settings.setModel (juce::String::fromUTF8 (models[(size_t) modelId - 1].id.c_str()));

    // The limit keeps the array index valid even with nothing selected: id 0 becomes 1, and id 3
    // reads index 2, "medium".
    const auto reasoning = juce::jlimit (1, 4, reasoningBox.getSelectedId());
    settings.setReasoningEffort (reasoningWords[reasoning - 1]);

    const auto typed = keyEditor.getText().trim();
    // An empty field keeps the stored key and counts as success.
    return typed.isNotEmpty() ? settings.setApiKey (typed) : juce::Result::ok();
}

// row() cuts each line off the top of the shared area, so the calls must run in visual order.
// control() gives the caption its 90 pixels and returns the rest. The rows start at y 0, 36, 68,
// 92 and 128 and the notes at 164, 180 and 196, so the panel needs a height of 212; in a shorter
// one the last lines shrink to nothing.
void AgentSettingsPanel::resized()
{
    auto area = getLocalBounds();
    auto row = [&area] (int gapAbove, int height)
    {
        area.removeFromTop (gapAbove);
        return area.removeFromTop (height);
    };
    auto control = [] (juce::Rectangle<int> line, juce::Label& caption)
    {
        caption.setBounds (line.removeFromLeft (captionWidth));
        return line;
    };

    providerBox.setBounds (control (row (0, rowHeight), providerCaption));

    auto modelRow = control (row (8, rowHeight), modelCaption);
    // The button and its gap come off the right first, and the model box takes the rest: a panel
    // 400 wide leaves it 400 - 90 - 80 - 8 = 222.
    reloadButton.setBounds (modelRow.removeFromRight (80));
    modelRow.removeFromRight (8);
    modelBox.setBounds (modelRow);

    modelStatus.setBounds (row (4, noteHeight).withTrimmedLeft (captionWidth));
    reasoningBox.setBounds (control (row (8, rowHeight), reasoningCaption));
    keyEditor.setBounds (control (row (8, rowHeight), keyCaption));

    area.removeFromTop (8);
    for (auto* note : { &keychainNote, &recommendation, &billingNote })
        note->setBounds (area.removeFromTop (noteHeight).withTrimmedLeft (captionWidth));
}
