/*
 * Holds the expected name, family, factory and default parameters of the built-in effects and
 * hands them out whole or by family. The table is built once, on first use, and then stays
 * unchanged for the rest of the program, which is what lets the family lists hold plain pointers
 * into it. Nothing is compared here: a caller makes an effect from an entry and checks it against
 * the rows of that entry.
 */
#include "tests/effects/EffectCases.h"

#include "effects/AutoPan.h"
#include "effects/Bitcrusher.h"
#include "effects/Chorus.h"
#include "effects/Compressor.h"
#include "effects/Delay.h"
#include "effects/Distortion.h"
#include "effects/Fade.h"
#include "effects/Flanger.h"
#include "effects/Gain.h"
#include "effects/LadderFilter.h"
#include "effects/Limiter.h"
#include "effects/NoiseGate.h"
#include "effects/Normalize.h"
#include "effects/ParametricEQ.h"
#include "effects/Phaser.h"
#include "effects/Reverb.h"
#include "effects/Reverse.h"
#include "effects/RingModulator.h"
#include "effects/Saturation.h"
#include "effects/Silence.h"
#include "effects/StereoWidener.h"
#include "effects/Tremolo.h"

namespace effectcases
{
namespace
{
    // Wraps the default constructor of T in a factory, so that one table can build unrelated
    // classes through the same function type. T must be constructible without arguments and derive
    // from Effect. Each call of the factory makes a new object that the caller owns, so settings
    // changed in one test do not reach another.
    template <typename T>
    std::function<std::unique_ptr<Effect>()> maker()
    {
        return []
        {
            // The pointer to T becomes a pointer to Effect when std::function returns it.
            return std::make_unique<T>();
        };
    }
}

// The reference stays valid until the program ends. Row order matters, because tests pair row i
// with parameter i of the effect, and so do the literals, because they are compared as floats
// without tolerance.
const std::vector<EffectCase>& all()
{
    // A row reads id, label, unit, default, minimum, maximum and choices. For a choice the value
    // is an index, so the maximum is one less than the number of names: three waveforms give 0 to
    // 2. An empty list means the parameter must not report itself as a choice, which includes the
    // EQ switch b0_on, while ping_pong has the names Off and On and is one. The EQ starts with a
    // single band, numbered 0 in the ids and 1 in the labels. Being local, the table is built at
    // the first call, and C++ makes that initialisation thread-safe.
    static const std::vector<EffectCase> cases {
        { "Gain", Family::level, maker<Gain>(), { { "db", "Gain", "dB", 0.0f, -36.0f, 36.0f, {} } } },
        { "Fade In", Family::level, maker<Fade>(), { { "direction", "Direction", "", 0.0f, 0.0f, 1.0f, { "In", "Out" } }, { "curve", "Curve", "", 0.0f, 0.0f, 1.0f, { "Linear", "Exponential" } } } },
        { "Normalize", Family::level, maker<Normalize>(), { { "mode", "Mode", "", 0.0f, 0.0f, 1.0f, { "Peak", "LUFS" } }, { "peak_db", "Peak target", "dBFS", 0.0f, -24.0f, 0.0f, {} }, { "target_lufs", "LUFS target", "LUFS", -14.0f, -36.0f, -6.0f, {} }, { "ceiling_db", "TP ceiling", "dBTP", -1.0f, -6.0f, 0.0f, {} } } },
        { "Reverse", Family::level, maker<Reverse>(), {} },
        { "Silence", Family::level, maker<Silence>(), {} },
        { "Compressor", Family::dynamicsEqReverb, maker<Compressor>(), { { "threshold_db", "Threshold", "dBFS", -18.0f, -60.0f, 0.0f, {} }, { "ratio", "Ratio", ":1", 4.0f, 1.0f, 20.0f, {} }, { "attack_ms", "Attack", "ms", 10.0f, 0.1f, 200.0f, {} }, { "release_ms", "Release", "ms", 100.0f, 5.0f, 1000.0f, {} }, { "makeup_db", "Makeup", "dB", 0.0f, 0.0f, 24.0f, {} } } },
        { "Limiter", Family::dynamicsEqReverb, maker<Limiter>(), { { "ceiling_db", "Ceiling", "dBFS", -1.0f, -24.0f, 0.0f, {} }, { "release_ms", "Release", "ms", 100.0f, 5.0f, 1000.0f, {} } } },
        { "NoiseGate", Family::dynamicsEqReverb, maker<NoiseGate>(), { { "threshold_db", "Threshold", "dBFS", -40.0f, -80.0f, 0.0f, {} }, { "ratio", "Ratio", ":1", 10.0f, 1.0f, 100.0f, {} }, { "attack_ms", "Attack", "ms", 1.0f, 0.1f, 200.0f, {} }, { "release_ms", "Release", "ms", 100.0f, 5.0f, 2000.0f, {} } } },
        { "EQ", Family::dynamicsEqReverb, maker<ParametricEQ>(), { { "b0_type", "B1 Type", "", 0.0f, 0.0f, 5.0f, { "Peak", "Low Shelf", "High Shelf", "Low Pass", "High Pass", "Notch" } }, { "b0_freq", "B1 Freq", "Hz", 1000.0f, 20.0f, 20000.0f, {} }, { "b0_gain", "B1 Gain", "dB", 0.0f, -24.0f, 24.0f, {} }, { "b0_q", "B1 Q", "", 0.707f, 0.1f, 10.0f, {} }, { "b0_on", "B1 On", "", 1.0f, 0.0f, 1.0f, {} } } },
        { "Reverb", Family::dynamicsEqReverb, maker<Reverb>(), { { "room_size", "Room", "", 0.5f, 0.0f, 1.0f, {} }, { "damping", "Damping", "", 0.5f, 0.0f, 1.0f, {} }, { "wet_level", "Wet", "", 0.33f, 0.0f, 1.0f, {} }, { "dry_level", "Dry", "", 0.4f, 0.0f, 1.0f, {} }, { "width", "Width", "", 1.0f, 0.0f, 1.0f, {} } } },
        { "Chorus", Family::modulationDriveDelay, maker<Chorus>(), { { "rate_hz", "Rate", "Hz", 1.0f, 0.1f, 10.0f, {} }, { "depth", "Depth", "", 0.25f, 0.0f, 1.0f, {} }, { "centre_delay_ms", "Delay", "ms", 7.0f, 1.0f, 100.0f, {} }, { "feedback", "Feedback", "", 0.0f, -0.95f, 0.95f, {} }, { "mix", "Mix", "", 0.5f, 0.0f, 1.0f, {} } } },
        { "Flanger", Family::modulationDriveDelay, maker<Flanger>(), { { "rate_hz", "Rate", "Hz", 0.2f, 0.02f, 5.0f, {} }, { "depth", "Depth", "", 0.6f, 0.0f, 1.0f, {} }, { "centre_delay_ms", "Delay", "ms", 2.0f, 1.0f, 15.0f, {} }, { "feedback", "Feedback", "", 0.5f, -0.95f, 0.95f, {} }, { "mix", "Mix", "", 0.5f, 0.0f, 1.0f, {} } } },
        { "Phaser", Family::modulationDriveDelay, maker<Phaser>(), { { "rate_hz", "Rate", "Hz", 1.0f, 0.1f, 10.0f, {} }, { "depth", "Depth", "", 0.5f, 0.0f, 1.0f, {} }, { "centre_freq_hz", "Centre", "Hz", 1000.0f, 200.0f, 10000.0f, {} }, { "feedback", "Feedback", "", 0.0f, -0.95f, 0.95f, {} }, { "mix", "Mix", "", 0.5f, 0.0f, 1.0f, {} } } },
        { "Tremolo", Family::modulationDriveDelay, maker<Tremolo>(), { { "rate_hz", "Rate", "Hz", 5.0f, 0.05f, 20.0f, {} }, { "depth", "Depth", "", 0.5f, 0.0f, 1.0f, {} }, { "waveform", "Waveform", "", 0.0f, 0.0f, 2.0f, { "Sine", "Triangle", "Square" } } } },
        { "Auto-Pan", Family::modulationDriveDelay, maker<AutoPan>(), { { "rate_hz", "Rate", "Hz", 1.0f, 0.05f, 10.0f, {} }, { "depth", "Depth", "", 1.0f, 0.0f, 1.0f, {} }, { "waveform", "Waveform", "", 0.0f, 0.0f, 1.0f, { "Sine", "Triangle" } } } },
        { "Ring Modulator", Family::modulationDriveDelay, maker<RingModulator>(), { { "carrier_hz", "Carrier", "Hz", 200.0f, 20.0f, 5000.0f, {} }, { "mix", "Mix", "", 1.0f, 0.0f, 1.0f, {} } } },
        { "Distortion", Family::modulationDriveDelay, maker<Distortion>(), { { "mode", "Mode", "", 0.0f, 0.0f, 4.0f, { "Overdrive", "Tube", "Fuzz", "Rectifier", "Foldback" } }, { "drive_db", "Drive", "dB", 18.0f, 0.0f, 60.0f, {} }, { "tone", "Tone", "", 0.7f, 0.0f, 1.0f, {} }, { "bias", "Bias", "", 0.0f, -1.0f, 1.0f, {} }, { "mix", "Mix", "", 1.0f, 0.0f, 1.0f, {} }, { "level_db", "Level", "dB", 0.0f, -24.0f, 24.0f, {} } } },
        { "Saturation", Family::modulationDriveDelay, maker<Saturation>(), { { "drive_db", "Drive", "dB", 6.0f, 0.0f, 36.0f, {} }, { "mode", "Mode", "", 0.0f, 0.0f, 1.0f, { "Soft", "Hard" } } } },
        { "Bitcrusher", Family::modulationDriveDelay, maker<Bitcrusher>(), { { "sample_rate_hz", "Rate", "Hz", 8000.0f, 200.0f, 48000.0f, {} }, { "bit_depth", "Bits", "", 8.0f, 1.0f, 16.0f, {} }, { "mix", "Mix", "", 1.0f, 0.0f, 1.0f, {} } } },
        { "Delay", Family::modulationDriveDelay, maker<Delay>(), { { "delay_ms", "Delay", "ms", 300.0f, 1.0f, 2000.0f, {} }, { "feedback", "Feedback", "", 0.35f, 0.0f, 0.95f, {} }, { "mix", "Mix", "", 0.35f, 0.0f, 1.0f, {} }, { "ping_pong", "Ping-Pong", "", 0.0f, 0.0f, 1.0f, { "Off", "On" } } } },
        { "Stereo Widener", Family::modulationDriveDelay, maker<StereoWidener>(), { { "width", "Width", "", 1.3f, 0.0f, 2.0f, {} } } },
        { "LadderFilter", Family::modulationDriveDelay, maker<LadderFilter>(), { { "cutoff_hz", "Cutoff", "Hz", 1000.0f, 20.0f, 20000.0f, {} }, { "resonance", "Resonance", "", 0.0f, 0.0f, 1.0f, {} }, { "drive", "Drive", "", 1.0f, 1.0f, 10.0f, {} }, { "mode", "Mode", "", 0.0f, 0.0f, 5.0f, { "LP12", "HP12", "BP12", "LP24", "HP24", "BP24" } } } },
    };
    return cases;
}

// Returns the entries of one family in table order, or an empty list if there are none. The
// pointers refer to the table itself, so callers must not delete them.
std::vector<const EffectCase*> of (Family family)
{
    std::vector<const EffectCase*> members;
    // Has to iterate by reference: the address of a loop copy would dangle after the step.
    for (const auto& effectCase : all())
        if (effectCase.family == family)
            members.push_back (&effectCase);
    return members;
}
}
