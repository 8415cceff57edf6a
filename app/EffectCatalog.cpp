#include "app/EffectCatalog.h"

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
#include "effects/Overdub.h"
#include "effects/ParametricEQ.h"
#include "effects/Phaser.h"
#include "effects/Reverb.h"
#include "effects/Reverse.h"
#include "effects/RingModulator.h"
#include "effects/Saturation.h"
#include "effects/Silence.h"
#include "effects/StereoWidener.h"
#include "effects/Tremolo.h"

#include <initializer_list>
#include <utility>

namespace
{
using Settings = std::initializer_list<std::pair<const char*, float>>;

// The one-click settings are written out even where they match an effect's defaults, so a
// change of a default elsewhere does not change what a click places.
std::unique_ptr<Effect> withSettings (std::unique_ptr<Effect> effect, Settings settings)
{
    for (const auto& [id, value] : settings)
        effect->setParameter (id, value);
    return effect;
}
} // namespace

std::unique_ptr<Effect> createCatalogEffect (int commandId)
{
    switch (commandId)
    {
        case 20:
            return withSettings (std::make_unique<Gain>(), { { "db", 0.0f } });
        case 21:
            return withSettings (std::make_unique<Fade> (0), { { "direction", 0.0f }, { "curve", 0.0f } });
        case 22:
            return withSettings (std::make_unique<Fade> (1), { { "direction", 1.0f }, { "curve", 0.0f } });
        case 23:
            return std::make_unique<Reverse>();
        case 24:
            return withSettings (std::make_unique<Normalize>(), { { "mode", 0.0f }, { "peak_db", 0.0f }, { "target_lufs", -14.0f }, { "ceiling_db", -1.0f } });
        case 25:
            return std::make_unique<Silence>();
        case 26:
            return withSettings (std::make_unique<Compressor>(), { { "threshold_db", -18.0f }, { "ratio", 4.0f }, { "attack_ms", 10.0f }, { "release_ms", 100.0f }, { "makeup_db", 0.0f } });
        case 27:
            return withSettings (std::make_unique<Limiter>(), { { "ceiling_db", -1.0f }, { "release_ms", 100.0f } });
        case 28:
            return withSettings (std::make_unique<NoiseGate>(), { { "threshold_db", -40.0f }, { "ratio", 10.0f }, { "attack_ms", 1.0f }, { "release_ms", 100.0f } });
        case 29:
        {
            ParametricEQ::Band band;
            band.type = ParametricEQ::Peak;
            band.freqHz = 1000.0f;
            band.gainDb = 0.0f;
            band.q = 0.707f;
            band.on = true;
            return std::make_unique<ParametricEQ> (std::vector<ParametricEQ::Band> { band });
        }
        case 30:
            return withSettings (std::make_unique<Reverb>(), { { "room_size", 0.5f }, { "damping", 0.5f }, { "wet_level", 0.33f }, { "dry_level", 0.4f }, { "width", 1.0f } });
        case 31:
            return withSettings (std::make_unique<Chorus>(), { { "rate_hz", 1.0f }, { "depth", 0.25f }, { "centre_delay_ms", 7.0f }, { "feedback", 0.0f }, { "mix", 0.5f } });
        case 32:
            return withSettings (std::make_unique<Phaser>(), { { "rate_hz", 1.0f }, { "depth", 0.5f }, { "centre_freq_hz", 1000.0f }, { "feedback", 0.0f }, { "mix", 0.5f } });
        case 33:
            return withSettings (std::make_unique<Saturation>(), { { "drive_db", 6.0f }, { "mode", 0.0f } });
        case 34:
            return withSettings (std::make_unique<LadderFilter>(), { { "cutoff_hz", 1000.0f }, { "resonance", 0.0f }, { "drive", 1.0f }, { "mode", 0.0f } });
        case 35:
            return std::make_unique<NeuralDenoise> (100.0f);
        case 36:
            return withSettings (std::make_unique<Flanger>(), { { "rate_hz", 0.2f }, { "depth", 0.6f }, { "centre_delay_ms", 2.0f }, { "feedback", 0.5f }, { "mix", 0.5f } });
        case 37:
            return withSettings (std::make_unique<Delay>(), { { "delay_ms", 300.0f }, { "feedback", 0.35f }, { "mix", 0.35f }, { "ping_pong", 0.0f } });
        case 38:
            return withSettings (std::make_unique<Distortion>(), { { "drive_db", 18.0f }, { "mode", 0.0f }, { "tone", 0.7f }, { "bias", 0.0f }, { "mix", 1.0f }, { "level_db", 0.0f } });
        case 39:
            return withSettings (std::make_unique<Bitcrusher>(), { { "sample_rate_hz", 8000.0f }, { "bit_depth", 8.0f }, { "mix", 1.0f } });
        case 40:
            return withSettings (std::make_unique<Tremolo>(), { { "rate_hz", 5.0f }, { "depth", 0.5f }, { "waveform", 0.0f } });
        case 41:
            return withSettings (std::make_unique<AutoPan>(), { { "rate_hz", 1.0f }, { "depth", 1.0f }, { "waveform", 0.0f } });
        case 42:
            return withSettings (std::make_unique<StereoWidener>(), { { "width", 1.3f } });
        case 43:
            return withSettings (std::make_unique<RingModulator>(), { { "carrier_hz", 200.0f }, { "mix", 1.0f } });
        case 44:
            return withSettings (std::make_unique<Overdub>(), { { "mix", 0.5f } });
        case 45:
            return withSettings (std::make_unique<Declip>(), { { "threshold_db", -0.001f }, { "headroom_db", 0.0f }, { "method", 0.0f } });
        default:
            return nullptr;
    }
}

const std::vector<CatalogGroup>& effectCatalog()
{
    static const std::vector<CatalogGroup> groups {
        { "Level & Utility", { { 20, "Gain" }, { 21, "Fade In" }, { 22, "Fade Out" }, { 24, "Normalize" }, { 25, "Silence" }, { 23, "Reverse" } } },
        { "Dynamics", { { 26, "Compressor" }, { 27, "Limiter" }, { 28, "Noise Gate" } } },
        { "Equalization", { { 29, "Parametric EQ" }, { 34, "Ladder Filter" } } },
        { "Modulation", { { 31, "Chorus" }, { 36, "Flanger" }, { 32, "Phaser" }, { 40, "Tremolo" }, { 41, "Auto-Pan" }, { 43, "Ring Modulator" } } },
        { "Distortion", { { 33, "Saturation" }, { 38, "Distortion" }, { 39, "Bitcrusher" } } },
        { "Time & Space", { { 30, "Reverb" }, { 37, "Delay / Echo" }, { 42, "Stereo Widener" } } },
        { "Restoration", { { 35, "Denoise" }, { 45, "Declip" } } },
        { "Layering", { { 44, "Overdub" } } },
    };
    return groups;
}

const CatalogEntry* findCatalogEntry (int commandId)
{
    for (const auto& group : effectCatalog())
        for (const auto& entry : group.entries)
            if (entry.commandId == commandId)
                return &entry;
    return nullptr;
}
