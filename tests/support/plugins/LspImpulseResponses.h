#pragma once

#include "plugins/PluginEffect.h"

#include <juce_audio_formats/juce_audio_formats.h>

// LSP's Impulse Responses driven as its editor drives it.
namespace lspimpulses
{
// Writes a 16-bit WAV at 48 kHz holding one click a few milliseconds in.
inline juce::File writeImpulse (const juce::File& file)
{
    juce::AudioBuffer<float> impulse (1, 4800);
    impulse.clear();
    impulse.setSample (0, 100, 0.5f);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 48000.0, 1, 16, {}, 0));
    writer->writeFromAudioSampleBuffer (impulse, 0, impulse.getNumSamples());
    return file;
}

// Whether an LV2 state (JUCE keeps it as Turtle text) names the file.
inline bool holdsFile (const juce::MemoryBlock& state, const juce::File& file)
{
    return state.toString().contains (juce::URL (file).toString (false));
}

// Loads the file into the plug-in as its editor does: the plug-in keeps it as the property "ifn"
// of its own state, which the editor's message sets and which a restore of its state properties
// alone sets the same way, moving no port; the plug-in then reads the file on its worker. The
// editor's message reaches the plug-in without the host hearing of it, where a restore through
// the host reports every parameter: those reports are kept from the effect.
inline void loadFileAsTheEditorDoes (PluginEffect& effect, const juce::String& pluginUri, const juce::File& file)
{
    auto& instance = *effect.instance;
    juce::MemoryBlock state;
    instance.getStateInformation (state);
    auto text = state.toString();
    const auto ports = text.indexOf ("\tlv2:port [");
    const auto properties = text.indexOf ("\tstate:state [\n");
    if (ports < 0 || properties < ports)
        return;
    const auto property = "\t\t<" + pluginUri + "/ports#ifn> <" + juce::URL (file).toString (false) + "> ;\n";
    text = text.substring (0, ports) + "\tstate:state [\n" + property + text.substring (properties + 15);
    effect.applyingState = true;
    instance.setStateInformation (text.toRawUTF8(), (int) text.getNumBytesAsUTF8());
    effect.applyingState = false;
}
} // namespace lspimpulses
