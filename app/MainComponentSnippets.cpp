// The main component's side of the snippet store: capturing a selection or effects as
// snippets, and inserting, dropping and applying them on the current document.
#include "app/MainComponent.h"
#include "app/SnippetChains.h"
#include "effects/Overdub.h"
#include "effects/RenderGuards.h"
#include "ui/look/MessageBoxes.h"

#include <cmath>
#include <utility>

namespace
{
// The drop modes the time line sends with a dropped clip.
constexpr int dropInsert = 0;
constexpr int dropReplaceSelection = 1;
constexpr int dropOverdub = 2;

// A warning's title and message; an empty title when there is nothing to tell.
using Warning = std::pair<juce::String, juce::String>;

Warning snippetLeftOut (const juce::String& snippetName, const juce::StringArray& plugins)
{
    if (plugins.isEmpty())
        return {};
    const auto several = plugins.size() > 1;
    return { "Snippet stored without a plugin",
             "\"" + snippetName + "\" holds the audio without the plugin" + (several ? "s " : " ") + plugins.joinIntoString (", ") + ": " + (several ? "they" : "it") + " could not be loaded again to render the moment you captured." };
}

// A clip whose audio could not be had (renderFailure) or whose write failed; one that was
// stopped, or that the locked store refused, is told nothing here (the store's pane says it is
// locked).
Warning snippetNotStored (const SnippetLibrary::PendingClip& clip, const juce::String& renderFailure)
{
    const auto why = renderFailure.isNotEmpty() ? renderFailure : clip.failure;
    if (why.isEmpty())
        return {};
    return { "Snippet not stored", "\"" + clip.name + "\" was not stored. " + why };
}
} // namespace

void MainComponent::wireTabSnippets (EditorTab& tab)
{
    // A drop or a menu answer may arrive from a tab that is no longer shown: it changes nothing.
    auto* tabPointer = &tab;
    tab.timeline.onCreateSnippet = [this, tabPointer] (Selection)
    {
        if (isCurrentTab (*tabPointer))
            captureSelectionToSnippet();
    };
    tab.timeline.onSnippetDropped = [this, tabPointer] (int snippetIndex, juce::int64 position, SnippetDropMode mode)
    {
        if (isCurrentTab (*tabPointer))
            dropSnippet (snippetIndex, position, (int) mode);
    };
    tab.timeline.onEffectSnippetDropped = [this, tabPointer] (int snippetIndex)
    {
        if (isCurrentTab (*tabPointer))
            applyEffectSnippet (snippetIndex);
    };
}

void MainComponent::captureSelectionToSnippet()
{
    auto* doc = activeDoc();
    if (doc == nullptr || doc->getLength() <= 0)
        return;
    doc->takeOpenEditorsEdits(); // the clip holds what the open editors show

    auto range = effectiveSelection();
    range.clampTo (doc->getLength());
    if (range.isEmpty())
        return;

    // The clip holds what was selected now, also when the document changes before its render lands.
    // Its name is taken at once; the audio is written from its shared pieces on the capture's
    // worker, so a long selection never holds the window. One taken from a pending render, which
    // lands later, is shown without its name open for editing: the keys belong to whatever the
    // user has gone on to do.
    const auto clip = snippetLibrary.beginClip (snippetLibrary.nextDefaultName());
    if (clip == nullptr)
    {
        showNewSnippet (-1, false); // the store is locked: its pane says so
        return;
    }
    auto fromCurrentRender = std::make_shared<bool> (false);
    *fromCurrentRender = snippetCapture.capture (
        *doc, range, [clip] (const SourceAudio::Version& audio, double rate)
        { return SnippetLibrary::writeClip (*clip, audio, rate, []
                                            { return renderguards::stopRequested(); }); },
        [weak = juce::WeakReference<MainComponent> (this), clip, fromCurrentRender] (bool, const juce::StringArray& pluginsLeftOut,
                                                                                     const juce::String& renderFailure)
        {
            auto* main = weak.get();
            if (main == nullptr)
                return;
            const auto index = main->snippetLibrary.finishClip (clip);
            main->showNewSnippet (index, *fromCurrentRender);
            main->updateStatusBar();
            const auto warning = index < 0 ? snippetNotStored (*clip, renderFailure) : snippetLeftOut (clip->name, pluginsLeftOut);
            if (warning.first.isNotEmpty())
            {
                // Told before a quit that waited for the snippet could end the program over the
                // box; the user, who quit trusting it would be kept as captured, decides again.
                main->quitAfterSaves = nullptr;
                MessageBoxes::showWarning (warning.first, warning.second, main);
            }
            main->quitIfSavesEnded();
        });
    updateStatusBar();
}

void MainComponent::captureEffectToSnippet (const std::vector<int>& effectIds, int clickedId)
{
    auto* doc = activeDoc();
    if (doc == nullptr || effectIds.empty() || doc->effects.empty())
        return;
    doc->takeOpenEditorsEdits(); // the steps hold what the open editors show

    auto capture = snippetchains::captureChain (*doc, effectIds, clickedId);
    if (capture.steps.empty())
        return;
    if (capture.skipped == 0)
    {
        saveEffectChain (std::move (capture.steps));
        return;
    }

    MessageBoxes::Box box;
    box.icon = juce::MessageBoxIconType::QuestionIcon;
    box.title = "Some effects don't fit this snippet";
    box.message = snippetchains::skippedQuestion (capture.skipped, (int) capture.steps.size());
    box.buttons = { "Continue", "Cancel" };
    box.associatedComponent = this;
    // The steps are copies: the answer needs this component, not the document.
    MessageBoxes::show (box, [weak = juce::WeakReference<MainComponent> (this), steps = std::move (capture.steps)] (int answer) mutable
                        {
                            if (auto* main = weak.get(); main != nullptr && answer == 0)
                                main->saveEffectChain (std::move (steps)); });
}

void MainComponent::saveEffectChain (std::vector<Snippet::EffectStep> steps)
{
    showNewSnippet (snippetLibrary.addEffect (snippetLibrary.nextDefaultName(), std::move (steps)));
}

void MainComponent::showNewSnippet (int index, bool rename)
{
    revealPane ("Snippets");
    if (index >= 0 && rename)
        snippetsPanel.beginRename (index);
}

void MainComponent::fileAddedToSnippets (const juce::File& file, const juce::String& failure)
{
    updateStatusBar();
    if (failure.isNotEmpty())
    {
        // The user, who may have quit trusting the file would be kept, decides again.
        quitAfterSaves = nullptr;
        MessageBoxes::showWarning ("Snippet not stored", "\"" + file.getFileName() + "\" was not added to the snippets. " + failure, this);
    }
    quitIfSavesEnded();
}

void MainComponent::tellSnippetNotRead (const juce::String& title, const juce::String& snippetName, const juce::String& failure)
{
    MessageBoxes::showWarning (title, "\"" + snippetName + "\" could not be read. " + failure, this);
}

void MainComponent::insertSnippet (const Snippet& snippet)
{
    auto* tab = activeTab();
    if (tab == nullptr)
        return;

    // Over a selection the clip replaces it; otherwise it goes in at the playhead.
    const auto selection = tab->timeline.selection;
    const auto replacing = selection.start < selection.end;
    const auto position = replacing ? selection.start : audioEngine.position.load();
    // Decoded on the library's worker and adapted on the document's: the tab asked takes it
    // when it lands, if it is still open.
    snippetLibrary.loadAudioInBackground (snippet, [main = juce::Component::SafePointer<MainComponent> (this), tab = juce::Component::SafePointer<EditorTab> (tab), position, selection = replacing ? selection : Selection {}, name = snippet.name] (SourceAudio::SharedVersion clip, double rate, const juce::String& failure)
                                          {
                                              if (main != nullptr && clip == nullptr)
                                                  main->tellSnippetNotRead ("Snippet not inserted", name, failure);
                                              if (main == nullptr || tab == nullptr || clip == nullptr)
                                                  return;
                                              tab->document.insertAudio (position, std::move (clip), rate, selection, [tab] (Selection inserted)
                                                                         {
                                                                             if (tab != nullptr)
                                                                                 tab->timeline.setSelection (inserted);
                                                                         });
                                              main->updateStatusBar(); });
}

void MainComponent::dropSnippet (int snippetIndex, juce::int64 position, int mode)
{
    auto* tab = activeTab();
    if (tab == nullptr || ! juce::isPositiveAndBelow (snippetIndex, (int) snippetLibrary.snippets.size()))
        return;
    const auto& snippet = snippetLibrary.snippets[(size_t) snippetIndex];
    if (snippet.type != 0)
        return;

    // Decoded on the library's worker; the tab dropped on takes it when it lands, if it is
    // still open.
    snippetLibrary.loadAudioInBackground (snippet, [main = juce::Component::SafePointer<MainComponent> (this), tab = juce::Component::SafePointer<EditorTab> (tab), position, mode, name = snippet.name] (SourceAudio::SharedVersion clip, double rate, const juce::String& failure)
                                          {
                                              if (main != nullptr && clip == nullptr)
                                                  main->tellSnippetNotRead ("Snippet not inserted", name, failure);
                                              if (main != nullptr && tab != nullptr && clip != nullptr && clip->getNumSamples() > 0)
                                                  main->placeDroppedSnippet (*tab, std::move (clip), rate, name, position, mode); });
}

void MainComponent::placeDroppedSnippet (EditorTab& tab, SourceAudio::SharedVersion clip, double rate, const juce::String& name,
                                         juce::int64 position, int mode)
{
    auto& doc = tab.document;
    const auto selectInserted = [view = juce::Component::SafePointer<TimelineView> (&tab.timeline)] (Selection inserted)
    {
        if (view != nullptr)
            view->setSelection (inserted);
    };
    if (mode == dropOverdub)
    {
        if (! roomForEffects (doc, 1))
            return;
        const auto frames = clip->getNumSamples();
        const auto length = (juce::int64) std::llround (juce::jmax (doc.sampleRate, 1.0) * (double) frames / juce::jmax (rate, 1.0));
        Overdub overdub;
        // A snippet read whole: the buffer it was read into, shared.
        overdub.setSource (clip->whole(), rate, name);
        selectEffect (doc.applyEffect (overdub, { position, position + length }, {}));
    }
    else if (mode == dropReplaceSelection)
    {
        const auto selection = tab.timeline.selection;
        if (selection.start < selection.end)
            doc.insertAudio (selection.start, std::move (clip), rate, selection, selectInserted);
    }
    else if (mode == dropInsert)
    {
        doc.insertAudio (position, std::move (clip), rate, {}, selectInserted);
    }
    updateStatusBar();
}

void MainComponent::applyEffectSnippet (int snippetIndex)
{
    auto* doc = activeDoc();
    if (doc == nullptr || ! juce::isPositiveAndBelow (snippetIndex, (int) snippetLibrary.snippets.size()))
        return;
    const auto& snippet = snippetLibrary.snippets[(size_t) snippetIndex];
    if (snippet.type != 1)
        return;

    std::vector<std::unique_ptr<Effect>> effects;
    for (const auto& step : snippet.steps)
        if (auto built = buildEffectFromStep (step))
            effects.push_back (std::move (built));
    if (effects.empty() || ! roomForEffects (*doc, effects.size()))
        return;

    const auto ids = doc->applyEffects (std::move (effects), effectiveSelection(), {});
    if (! ids.empty())
        selectEffect (ids.front());
    updateStatusBar();
}

std::unique_ptr<Effect> MainComponent::buildEffectFromStep (const Snippet::EffectStep& step)
{
    return snippetchains::effectFromStep (step, pluginManager);
}
