#include "effects/Reverb.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <juce_dsp/juce_dsp.h>

namespace
{
// The reverb sizes its delay lines from the whole-number rate: below a few hundred Hz some
// come out empty (and it divides by their length), and very high rates overflow the sizing.
constexpr double lowestTuningRate = 1000.0;
constexpr double highestTuningRate = 768000.0;

// Every setting outside 0..1 can make the reverb's feedback or damping diverge.
float unitRange (float value) noexcept
{
    return renderguards::limited (value, 0.0f, 1.0f);
}
}

void Reverb::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    const auto channels = buffer.getNumChannels();
    if (effecthelpers::nothingToProcess (buffer, range) || channels > 2)
        return;

    juce::dsp::Reverb reverb;
    juce::dsp::Reverb::Parameters parameters;
    parameters.roomSize = unitRange (roomSize);
    parameters.damping = unitRange (damping);
    parameters.wetLevel = unitRange (wetLevel);
    parameters.dryLevel = unitRange (dryLevel);
    parameters.width = unitRange (width);
    parameters.freezeMode = 0.0f;
    reverb.setParameters (parameters);
    const auto tuningRate = std::isnan (sampleRate) ? lowestTuningRate : std::clamp (sampleRate, lowestTuningRate, highestTuningRate);
    reverb.prepare ({ tuningRate, renderguards::blockSizeFor (range), (juce::uint32) channels });

    juce::dsp::AudioBlock<float> whole (buffer); // takes write pointers: no longer cleared
    renderguards::forEachBlock (range, [&] (int start, int length)
                                {
        auto block = whole.getSubBlock ((size_t) start, (size_t) length);
        reverb.process (juce::dsp::ProcessContextReplacing<float> (block)); });
}

const ParameterTable<Reverb>& Reverb::parameterTable()
{
    static const ParameterTable<Reverb> table {
        { "room_size", "Room", "", 0.0f, 1.0f, &Reverb::roomSize, {} },
        { "damping", "Damping", "", 0.0f, 1.0f, &Reverb::damping, {} },
        { "wet_level", "Wet", "", 0.0f, 1.0f, &Reverb::wetLevel, {} },
        { "dry_level", "Dry", "", 0.0f, 1.0f, &Reverb::dryLevel, {} },
        { "width", "Width", "", 0.0f, 1.0f, &Reverb::width, {} }
    };
    return table;
}
