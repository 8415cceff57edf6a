#include "plugins/PluginEffect.h"

#include "plugins/PluginManager.h"
#include "plugins/PluginProcess.h"
#include "plugins/PluginRenderCopy.h"
#include "plugins/PluginRenderEntry.h"

#include <utility>

namespace
{
// Marks the effect's own pushes into the editing instance, so the listener callbacks they
// trigger are not taken for edits made in the plug-in's editor.
class ScopedApplyingState
{
public:
    explicit ScopedApplyingState (bool& flagToSet) : flag (flagToSet) { flag = true; }
    ~ScopedApplyingState() { flag = false; }

private:
    bool& flag;
};

// JUCE 7.0.5's MemoryBlock copy assignment passes a null pointer to memcpy when the source is
// empty; copy construction does not.
juce::MemoryBlock copyOf (const juce::MemoryBlock& block)
{
    return juce::MemoryBlock (block);
}

bool isDecimalIndex (const juce::String& text)
{
    // Nine digits at most, so the value always fits an int.
    return text.isNotEmpty() && text.length() <= 9 && text.containsOnly ("0123456789");
}
}

PluginEffect::PluginEffect (PluginManager& managerToUse, juce::PluginDescription descriptionToUse)
    : manager (&managerToUse), description (std::move (descriptionToUse))
{
    // Made here, on the message thread, so listener callbacks on other threads only copy it.
    weakThis = this;
}

PluginEffect::~PluginEffect()
{
    stopTimer();
    stopListening();
    masterReference.clear();
    renderEntry.reset();
    releaseSettledInstance();
    instance.reset();
}

void PluginEffect::releaseSettledInstance()
{
    if (preparedBySettling && instance != nullptr)
        instance->releaseResources();
    preparedBySettling = false;
}

void PluginEffect::settleParameters()
{
    const ScopedApplyingState applying (applyingState);
    settlePluginParameters (*instance, instanceSampleRate, preparedBySettling);
    preparedBySettling = true;
}

void PluginEffect::stopListening()
{
    if (listening && instance != nullptr)
        instance->removeListener (this);
    listening = false;
}

void PluginEffect::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (instance == nullptr || unavailable)
        return;

    // Preparing the plug-in may make it report changes (latency, for one); a render is no edit.
    const ScopedApplyingState applying (applyingState);
    processPluginRegion (*instance, buffer, range, sampleRate);
    preparedBySettling = false; // the render released it
}

std::unique_ptr<Effect> PluginEffect::clone() const
{
    auto copy = std::make_unique<PluginEffect> (*manager, description);
    copy->stateBlob = copyOf (stateBlob);
    copy->committedBlob = copyOf (stateBlob);
    copy->stateVersion = stateVersion.load();
    return copy;
}

std::unique_ptr<Effect> PluginEffect::cloneForRender() const
{
    return makePluginRenderCopy (unavailable ? nullptr : renderEntry, stateBlob, stateVersion.load(), description,
                                 juce::WeakReference<PluginManager> (manager));
}

std::vector<Effect::Param> PluginEffect::getParameters() const
{
    std::vector<Param> params;
    if (instance == nullptr)
        return params;

    const auto& parameters = instance->getParameters();
    const int listed = std::min (parameters.size(), maxListedParameters);
    for (int i = 0; i < listed; ++i)
    {
        const auto* parameter = parameters[i];
        params.push_back ({ "p" + juce::String (i), parameter->getName (64), parameter->getLabel(), parameter->getValue(), 0.0f, 1.0f, false, {} });
    }
    return params;
}

void PluginEffect::setParameter (const juce::String& id, float value)
{
    if (instance == nullptr || ! id.startsWith ("p"))
        return;

    const auto indexText = id.substring (1);
    if (! isDecimalIndex (indexText))
        return;

    const int index = indexText.getIntValue();
    const auto& parameters = instance->getParameters();
    if (index >= parameters.size())
        return;

    {
        const ScopedApplyingState applying (applyingState);
        parameters[index]->setValueNotifyingHost (value);
    }
    settleParameters();
    captureBlobFromInstance();
    noteParameterValues();
}

juce::String PluginEffect::identityString() const
{
    auto text = description.name.isNotEmpty() ? description.name : juce::String ("Unknown plugin");
    if (description.version.isNotEmpty())
        text << "  v" << description.version;

    juce::StringArray origin;
    if (description.manufacturerName.isNotEmpty())
        origin.add (description.manufacturerName);
    if (description.pluginFormatName.isNotEmpty())
        origin.add (description.pluginFormatName);
    if (! origin.isEmpty())
        text << "  (" << origin.joinIntoString (", ") << ")";
    return text;
}

bool PluginEffect::ensureInstance (double sampleRate, int blockSize)
{
    if (instance != nullptr)
        return true;
    if (manager == nullptr)
        return false;

    juce::String error;
    auto created = manager->createInstance (description, sampleRate, blockSize, error);
    if (created == nullptr)
        return false;

    instanceSampleRate = sampleRate;
    takeInstance (std::move (created));
    return true;
}

void PluginEffect::adoptInstance (std::unique_ptr<juce::AudioPluginInstance> newInstance)
{
    if (newInstance == nullptr)
        return;
    if (newInstance->getSampleRate() > 0.0)
        instanceSampleRate = newInstance->getSampleRate();
    takeInstance (std::move (newInstance));
}

void PluginEffect::takeInstance (std::unique_ptr<juce::AudioPluginInstance> newInstance)
{
    stopListening();
    releaseSettledInstance();
    instance = std::move (newInstance);
    unavailable = false;

    if (! stateBlob.isEmpty())
    {
        juce::MemoryBlock shownBefore;
        instance->getStateInformation (shownBefore);
        instance->setStateInformation (stateBlob.getData(), (int) stateBlob.getSize());
        editorWatch.noteRestored (std::move (shownBefore));
    }
    else
    {
        instance->getStateInformation (stateBlob);
    }
    committedBlob = copyOf (stateBlob);

    instance->addListener (this);
    listening = true;
    noteParameterValues();
}

void PluginEffect::captureBlobFromInstance()
{
    if (instance == nullptr)
        return;
    stateBlob.reset();
    instance->getStateInformation (stateBlob);
    ++stateVersion;
}

void PluginEffect::setStateBlob (const juce::MemoryBlock& blob)
{
    // What the looks last found the instance showing.
    auto shownBefore = copyOf (stateBlob);
    stateBlob = copyOf (blob);
    committedBlob = copyOf (blob);
    ++stateVersion;

    if (instance != nullptr && ! blob.isEmpty())
    {
        // A burst still to be committed is replaced, never committed over the restored state.
        stopTimer();
        {
            const ScopedApplyingState applying (applyingState);
            instance->setStateInformation (blob.getData(), (int) blob.getSize());
        }
        noteParameterValues();
        editorWatch.noteRestored (std::move (shownBefore));
    }
}

bool PluginEffect::rendersInBackground() const
{
    return renderEntry != nullptr && renderEntry->hasRenderInstance() && ! renderEntry->hasRenderInstanceFailed();
}

bool PluginEffect::rendersOnlyInItsEditor() const
{
    return instance != nullptr && renderEntry != nullptr && renderEntry->hasRenderInstanceFailed();
}

void PluginEffect::audioProcessorParameterChanged (juce::AudioProcessor*, int, float)
{
    handleReportedChange();
}

void PluginEffect::audioProcessorChanged (juce::AudioProcessor*, const juce::AudioProcessorListener::ChangeDetails&)
{
    handleReportedChange();
}

void PluginEffect::handleReportedChange()
{
    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    if (onMessageThread && applyingState)
        return;

    // Looked at from a later message, once for a run of reports: an editor made of JUCE
    // components reports a press before the press itself reaches the window's listeners, and
    // plug-ins also report from their own threads.
    if (reportLookPosted.exchange (true))
        return;
    juce::MessageManager::callAsync ([weak = weakThis]
                                     {
        if (auto* effect = weak.get())
            effect->lookAfterReports(); });
}

void PluginEffect::lookAfterReports()
{
    reportLookPosted = false;
    if (instance == nullptr)
        return;
    if (pollEditorInput)
        pollEditorInput();
    // A reported parameter may reach the plug-in's state only once it runs (JUCE's VST3 host).
    settleParameters();
    take (editorWatch.look (*instance, stateBlob, PluginEditorWatch::Reading::now));
}

bool PluginEffect::editorEditsWaitForABlock() const
{
    return description.pluginFormatName == "LV2";
}

void PluginEffect::noteEditorInput()
{
    editorWatch.noteInput();
}

void PluginEffect::takeEditorEdits (EditorLook look)
{
    // Also while renders leave the plug-in out (its render instance failed): what its editor
    // shows is the state the document keeps, and renders once Rescan brings the plug-in back.
    if (instance == nullptr)
        return;

    settleParameters();
    const auto reading = look == EditorLook::whileOpen ? PluginEditorWatch::Reading::whenDue
                                                       : PluginEditorWatch::Reading::now;
    take (editorWatch.look (*instance, stateBlob, reading));
}

void PluginEffect::takeEditsBeforeLeaving()
{
    // A report's look still on its way is made now, so what the editor reported is kept.
    if (reportLookPosted)
        lookAfterReports();
    if (editorEditsWaitForABlock())
        takeEditorEdits (EditorLook::beforeLeaving);
    if (isTimerRunning())
        timerCallback();
}

void PluginEffect::take (PluginEditorWatch::Found found)
{
    if (found.change == PluginEditorWatch::Change::nothing)
        return;

    stateBlob = std::move (found.state);
    ++stateVersion;
    if (found.change == PluginEditorWatch::Change::usersEdit)
    {
        if (onChange)
            onChange();
        startTimer (commitDelayMs);
    }
    else if (! isTimerRunning())
    {
        // The plug-in's own: the next step starts from here, and a render goes on as it was.
        committedBlob = copyOf (stateBlob);
    }
}

void PluginEffect::noteParameterValues()
{
    if (instance != nullptr)
        editorWatch.noteParameters (*instance);
}

bool PluginEffect::settleInstanceState()
{
    if (instance == nullptr)
        return false;

    settleParameters();
    juce::MemoryBlock settled;
    instance->getStateInformation (settled);
    if (sameState (settled, stateBlob))
        return false;

    stateBlob = std::move (settled);
    ++stateVersion;
    return true;
}

void PluginEffect::timerCallback()
{
    stopTimer();

    // Settled once the burst is over, not on every edit: settling runs the plug-in, and the
    // first settle prepares it, which rebuilds an LV2 plug-in's editor view.
    if (settleInstanceState() && onChange)
        onChange();

    if (sameState (stateBlob, committedBlob))
        return;

    auto before = committedBlob;
    committedBlob = copyOf (stateBlob);
    if (onCommit)
        onCommit (std::move (before), stateBlob);
}
