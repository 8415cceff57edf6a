/*
 * Turns an effect's display name into a new effect object. A list pairs each name with a small
 * factory; createEffectByName walks it in order and calls the factory of the first exact match.
 * The list is built once, on first use, and only read afterwards, while each successful lookup
 * returns a separate object that the caller owns.
 */
#include "effects/EffectCatalogue.h"

#include "effects/AutoPan.h"
#include "effects/Bitcrusher.h"
#include "effects/Chorus.h"
#include "effects/Compressor.h"
#include "effects/Declip.h"
#include "effects/Delay.h"
#include "effects/Distortion.h"
#include "effects/Fade.h"
#include "effects/Flanger.h"
#include "effects/Gain.h"
#include "effects/LadderFilter.h"
#include "effects/Limiter.h"
#include "effects/NeuralDenoise.h"
#include "effects/NoiseGate.h"
#include "effects/Normalize.h"
#include "effects/ParametricEQ.h"
#include "effects/Phaser.h"
#include "effects/Reverb.h"
#include "effects/Reverse.h"
#include "effects/RingModulator.h"
#include "effects/Saturation.h"
#include "effects/Silence.h"
#include "effects/SpectralEdit.h"
#include "effects/StereoWidener.h"
#include "effects/Tremolo.h"

#include <functional>
#include <utility>

namespace
{
using Maker = std::function<std::unique_ptr<Effect>()>;

// Wraps a constructor call so that it runs per request, not when the list is built. The arguments
// are captured by value because the closure outlives this call.
template <typename EffectType, typename... Args>
Maker maker (Args... args)
{
    return [=]
    {
        return std::make_unique<EffectType> (args...);
    };
}

const std::vector<std::pair<juce::String, Maker>>& catalogue()
{
    // These strings are the lookup keys, and since effects are named in the effect JSON, changing
    // one stops saved effects from being found under it. A class may appear twice: both fades use
    // Fade, with 0 or 1 as constructor argument.
    static const std::vector<std::pair<juce::String, Maker>> entries {
        { "Gain", maker<Gain>() },
        { "Fade In", maker<Fade> (0) },
        { "Fade Out", maker<Fade> (1) },
        { "Reverse", maker<Reverse>() },
        { "Silence", maker<Silence>() },
        { "Normalize", maker<Normalize>() },
        { "Compressor", maker<Compressor>() },
        { "Limiter", maker<Limiter>() },
        { "NoiseGate", maker<NoiseGate>() },
        { "EQ", maker<ParametricEQ>() },
        { "LadderFilter", maker<LadderFilter>() },
        { "Reverb", maker<Reverb>() },
        { "Chorus", maker<Chorus>() },
        { "Phaser", maker<Phaser>() },
        { "Saturation", maker<Saturation>() },
        { "Denoise", maker<NeuralDenoise>() },
        { "Declip", maker<Declip>() },
        { "Flanger", maker<Flanger>() },
        { "Delay", maker<Delay>() },
        { "Distortion", maker<Distortion>() },
        { "Bitcrusher", maker<Bitcrusher>() },
        { "Tremolo", maker<Tremolo>() },
        { "Auto-Pan", maker<AutoPan>() },
        { "Stereo Widener", maker<StereoWidener>() },
        { "Ring Modulator", maker<RingModulator>() },
        { "Spectral Edit", maker<SpectralEdit>() },
    };
    return entries;
}
}

namespace EffectSerialization
{
std::unique_ptr<Effect> createEffectByName (const juce::String& name)
{
    for (const auto& [entryName, make] : catalogue())
        if (entryName == name)
            return make();
    return nullptr;
}
}
