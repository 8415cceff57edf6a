// The editor windows of hosted plug-in effects: one per document and effect, gone with the
// effect.
#include "app/MainComponent.h"
#include "plugins/PluginEffect.h"

namespace
{
PluginEffect* pluginEffectOf (AudioDocument& document, int effectId)
{
    auto* instance = document.find (effectId);
    return instance != nullptr ? dynamic_cast<PluginEffect*> (instance->effect.get()) : nullptr;
}

template <typename OpenDocs>
bool isAmong (const OpenDocs& open, const AudioDocument* doc)
{
    return std::any_of (open.begin(), open.end(), [doc] (const auto& entry)
                        { return entry.doc == doc; });
}
} // namespace

void MainComponent::openPluginEditor (int effectId)
{
    auto* doc = activeDoc();
    if (doc == nullptr)
        return;

    auto* plugin = pluginEffectOf (*doc, effectId);
    if (plugin == nullptr)
        return;

    const auto key = std::make_pair (doc, effectId);
    if (auto open = pluginWindows.find (key); open != pluginWindows.end())
    {
        open->second->toFront (true);
        return;
    }

    // A plug-in that failed to load has nothing to show; the inspector offers the rescan.
    if (plugin->instance == nullptr)
        return;

    // Settled (and so prepared) before its view is made: preparing later would rebuild the view.
    const auto editsWaitForABlock = plugin->editorEditsWaitForABlock();
    if (editsWaitForABlock)
        plugin->takeEditorEdits();
    auto window = std::make_unique<PluginWindow> (*plugin->instance, plugin->getName(), settings.isDarkTheme());
    // What the plug-in changes after the user's input to its window is the user's edit.
    window->onInput = [safeMain = juce::Component::SafePointer<MainComponent> (this), key]
    {
        if (safeMain != nullptr)
            safeMain->notePluginEditorInput (key);
    };
    // A plug-in reports a press in its editor before the next poll of the mouse's buttons.
    plugin->pollEditorInput = [shown = juce::Component::SafePointer<PluginWindow> (window.get())]
    {
        if (shown != nullptr)
            shown->pollInput();
    };
    if (editsWaitForABlock)
        window->takeEditsWhileOpen ([safeMain = juce::Component::SafePointer<MainComponent> (this), key]
                                    {
                                        if (safeMain != nullptr)
                                            safeMain->takePluginEditorEdits (key); });
    // The window is deleted from a later message, never inside its own close handling; a main
    // component gone by then has taken its windows with it.
    window->onClose = [safeMain = juce::Component::SafePointer<MainComponent> (this), key]
    {
        juce::MessageManager::callAsync ([safeMain, key]
                                         {
                                             if (safeMain != nullptr)
                                                 safeMain->closePluginWindow (key); });
    };
    window->toFront (true);
    pluginWindows[key] = std::move (window);
}

PluginEffect* MainComponent::pluginEffectShowing (std::pair<AudioDocument*, int> key,
                                                  const juce::AudioPluginInstance& shown)
{
    if (! isAmong (getOpenDocuments(), key.first))
        return nullptr;
    auto* plugin = pluginEffectOf (*key.first, key.second);
    return plugin != nullptr && plugin->instance.get() == &shown ? plugin : nullptr;
}

PluginEffect* MainComponent::pluginOfOpenWindow (std::pair<AudioDocument*, int> key)
{
    const auto window = pluginWindows.find (key);
    return window != pluginWindows.end() ? pluginEffectShowing (key, window->second->getInstance()) : nullptr;
}

void MainComponent::takePluginEditorEdits (std::pair<AudioDocument*, int> key)
{
    if (auto* plugin = pluginOfOpenWindow (key))
        plugin->takeEditorEdits();
}

void MainComponent::notePluginEditorInput (std::pair<AudioDocument*, int> key)
{
    if (auto* plugin = pluginOfOpenWindow (key))
        plugin->noteEditorInput();
}

void MainComponent::closePluginWindow (std::pair<AudioDocument*, int> key)
{
    const auto window = pluginWindows.find (key);
    if (window == pluginWindows.end())
        return;

    // What the editor wrote since the last look is taken as it goes, and again once it has
    // gone: an editor may write as it shuts.
    auto* plugin = pluginEffectShowing (key, window->second->getInstance());
    if (plugin != nullptr && ! plugin->editorEditsWaitForABlock())
        plugin = nullptr;
    if (plugin != nullptr)
        plugin->takeEditorEdits (PluginEffect::EditorLook::asItCloses);
    pluginWindows.erase (window);
    if (plugin != nullptr)
        plugin->takeEditorEdits (PluginEffect::EditorLook::asItCloses);
}

void MainComponent::takeOpenEditorsEdits (const AudioDocument* document)
{
    // Gathered first: taking an edit commits a step, which may close windows.
    std::vector<juce::WeakReference<PluginEffect>> showing;
    for (const auto& [key, window] : pluginWindows)
        if (document == nullptr || key.first == document)
            if (auto* plugin = pluginEffectShowing (key, window->getInstance()))
                showing.emplace_back (plugin);
    for (auto& plugin : showing)
        if (plugin != nullptr)
            plugin->takeEditsBeforeLeaving();
}

bool MainComponent::hasEditorEditOnItsWay (const AudioDocument* document)
{
    for (const auto& [key, window] : pluginWindows)
        if (document == nullptr || key.first == document)
            if (auto* plugin = pluginEffectShowing (key, window->getInstance()); plugin != nullptr && plugin->editorEditMayBeOnItsWay())
                return true;
    return false;
}

void MainComponent::prunePluginWindows()
{
    // Undo, removal or any edit that drops a plug-in effect from its stack closes its editor.
    const auto open = getOpenDocuments();
    for (auto it = pluginWindows.begin(); it != pluginWindows.end();)
    {
        auto* doc = it->first.first;
        const auto keep = isAmong (open, doc) && pluginEffectOf (*doc, it->first.second) != nullptr;
        it = keep ? std::next (it) : pluginWindows.erase (it);
    }
}
