#pragma once

#include "document/DocumentRecords.h"
#include "effects/EffectCatalogue.h"
#include "storage/SourceAudio.h"

#include <functional>
#include <memory>

class PluginManager;

/** One stack entry as a JSON object and back: the form a project file and the snippet store
    keep effects in. Message thread only.
*/
namespace EffectSerialization
{
/** Stores an overdub layer's audio and returns the name it can be read back under. The audio
    comes as it is held, a buffer of its own or the pieces it shares, never copied: a store that
    codes it may do so later, on another thread.
*/
using WriteAsset = std::function<juce::String (SourceAudio::SharedVersion audio, double sampleRate, const juce::String& label)>;
/** The audio stored under entryName, or null; may set sampleRate to the stored rate. */
using ReadAsset = std::function<std::shared_ptr<const juce::AudioBuffer<float>> (const juce::String& entryName,
                                                                                 double& sampleRate)>;

/** Whether json is an overdub layer with stored audio: then entryName names the audio and
    sampleRate is the rate the layer records for it (deserializeEffectInstance reads it so).
    Any thread: what opens a project decodes its layers' audio before their effects are made.
*/
bool storedOverdubAudio (const juce::var& json, juce::String& entryName, double& sampleRate);

/** The effect's parameters as a stored "params" array. */
juce::var paramsToVar (const Effect& effect);

/** The number of EQ bands a stored "params" array names ("b<index>_…" ids): 0 for none. */
int eqBandCountFromParams (const juce::var& params);

/** Brings stored parameters from savedVersion to currentVersion, and warns when they were
    saved by a newer schema.
*/
void migrateParams (const juce::String& effectName, int savedVersion, int currentVersion, juce::var& params,
                    juce::StringArray& warnings);

/** The instance as a JSON object; void for an instance without an effect. An empty
    writeAsset stores no overdub audio.
*/
juce::var serializeEffectInstance (const EffectInstance& instance, const WriteAsset& writeAsset);

/** Always gives an instance with an effect: what cannot be created becomes an
    UnresolvedEffect. Warnings about the stored settings go to warnings.
*/
EffectInstance deserializeEffectInstance (const juce::var& json, PluginManager& plugins, const ReadAsset& readAsset,
                                          juce::StringArray& warnings);

/** As above, for callers that show no warnings. */
EffectInstance deserializeEffectInstance (const juce::var& json, PluginManager& plugins, const ReadAsset& readAsset);
}
