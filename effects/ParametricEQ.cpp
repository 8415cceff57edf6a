/*
 * Filters a range of audio through a chain of second-order bands and exposes each band's fields as
 * numbered settings. Rendering turns the bands that are on into coefficients once, then runs each
 * channel through them in small blocks, with filter state carried from block to block and cleared
 * between channels. The response curve uses the same coefficient function as the render, so both
 * see the same limited frequency, Q and gain. Settings are stored almost as given; limits apply
 * only when coefficients are made.
 */
#include "effects/ParametricEQ.h"

#include "effects/EffectHelpers.h"
#include "effects/RenderGuards.h"

#include <array>
#include <cmath>
#include <limits>
#include <utility>

namespace
{
using Coefficients = juce::dsp::IIR::Coefficients<float>;

constexpr float lowestFreqHz = 20.0f;
constexpr float highestFreqFraction = 0.45f; // of the sample rate, safely below Nyquist
// The filter designs divide by Q, so it must stay above 0.
constexpr float lowestQ = 0.05f;
// Very high Q puts the poles so close to the unit circle that rounding can make them unstable.
constexpr float highestQ = 100.0f;
constexpr float highestGainDb = 60.0f;
// A silencing gain (-100 dB or below) cuts as deep as -100 dB: at a linear gain of exactly 0
// JUCE's peak filter divides by zero and its shelves silence every frequency.
constexpr float deepestCutGain = 1.0e-5f;

// One second-order band with JUCE's IIR::Filter arithmetic, operation for operation, so the
// cascade below renders the same samples as one filter pass per band.
struct Biquad
{
    // Feedforward then feedback terms, already divided by a0; apply fills them by position, so
    // this order matters.
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float state0 = 0.0f, state1 = 0.0f;

    // state0 must be updated before state1, because it needs the state1 left by the previous
    // sample.
    float process (float input) noexcept
    {
        const float output = (b0 * input) + state0;
        state0 = (b1 * input) - (a1 * output) + state1;
        state1 = (b2 * input) - (a2 * output);
        return output;
    }
};

constexpr int samplesPerBlock = 1024;
constexpr size_t bandsPerPass = 4;

// Runs a block through a few bands in turn, sample by sample: the bands' recursions overlap
// instead of each waiting on its own, and the block stays in cache for the next group.
template <size_t... index>
void runBands (float* samples, int count, Biquad* bands, std::index_sequence<index...>) noexcept
{
    // The bands run as local copies, and their state is written back after the loop so the next
    // block continues where this one ended.
    std::array<Biquad, sizeof...(index)> local { bands[index]... };
    for (int i = 0; i < count; ++i)
    {
        float value = samples[i];
        ((value = local[index].process (value)), ...);
        samples[i] = value;
    }
    ((bands[index] = local[index]), ...);
}

// Six bands run as a group of four, then a group of two. Passing the whole block through one group
// before the next gives the same result as taking each sample through all bands, since every band
// still sees its input in order.
void runCascade (float* samples, int count, std::vector<Biquad>& bands) noexcept
{
    for (size_t first = 0; first < bands.size(); first += bandsPerPass)
    {
        auto* group = bands.data() + first;
        switch (std::min (bandsPerPass, bands.size() - first))
        {
            case 1:
                runBands (samples, count, group, std::make_index_sequence<1>());
                break;
            case 2:
                runBands (samples, count, group, std::make_index_sequence<2>());
                break;
            case 3:
                runBands (samples, count, group, std::make_index_sequence<3>());
                break;
            default:
                runBands (samples, count, group, std::make_index_sequence<4>());
                break;
        }
    }
}

// Keeps a hostile type value convertible to int; anything outside 0..5 is a Peak anyway.
constexpr float largestTypeNumber = 1.0e6f;

// Indexed by BandType's numeric value, so the order here must match the enum.
const juce::StringArray& bandTypeNames()
{
    static const juce::StringArray names { "Peak", "Low Shelf", "High Shelf", "Low Pass", "High Pass", "Notch" };
    return names;
}

// NaN needs its own test because std::max would return it unchanged. The upper limit is applied
// last and wins over the lower: 44100 Hz allows up to 19845 Hz, while a 40 Hz rate gives 18 Hz,
// below the usual 20.
float renderFrequency (float freqHz, double sampleRate)
{
    const auto highest = (float) (highestFreqFraction * sampleRate);
    const auto atLeastLowest = std::isnan (freqHz) ? lowestFreqHz : std::max (freqHz, lowestFreqHz);
    return std::min (atLeastLowest, highest);
}

}

ParametricEQ::ParametricEQ() : bands (1) {}

juce::int64 ParametricEQ::bandIndexFromText (const juce::String& text)
{
    auto digits = text.trimStart();
    if (digits.startsWithChar ('-') && juce::CharacterFunctions::isDigit (digits[1]))
        return -1;
    juce::int64 index = 0;
    for (auto character : digits)
    {
        if (! juce::CharacterFunctions::isDigit (character))
            break;
        // Clamping at every digit keeps the next multiplication by ten well inside 64 bits,
        // however long the text is. Reading stops at the first non-digit, so "12x" gives 12.
        index = std::min<juce::int64> (index * 10 + (character - '0'), std::numeric_limits<int>::max());
    }
    return index;
}

ParametricEQ::ParametricEQ (std::vector<Band> bandsToUse) : bands (std::move (bandsToUse)) {}

ParametricEQ::~ParametricEQ() = default;

juce::String ParametricEQ::bandParameterId (int index, const char* field)
{
    return "b" + juce::String (index) + "_" + field;
}

juce::String ParametricEQ::bandTypeName (BandType type)
{
    return (type >= LowShelf && type <= Notch) ? bandTypeNames()[(int) type] : bandTypeNames()[0];
}

// Names from bandTypeName map back to their own type: "Low Shelf" becomes "lowshelf", and "Peak"
// reaches the fallback.
ParametricEQ::BandType ParametricEQ::bandTypeFromString (const juce::String& text)
{
    const auto key = text.toLowerCase().removeCharacters (" _-");
    if (key == "lowshelf")
        return LowShelf;
    if (key == "highshelf")
        return HighShelf;
    if (key == "lowpass")
        return LowPass;
    if (key == "highpass")
        return HighPass;
    if (key == "notch")
        return Notch;
    return Peak;
}

Coefficients::Ptr ParametricEQ::coefficientsFor (const Band& band, double sampleRate)
{
    const auto frequency = renderFrequency (band.freqHz, sampleRate);
    const auto q = renderguards::limited (band.q, lowestQ, highestQ);
    // A gain of 80 dB is held at 60 dB, a linear gain of 1000. Only the peak and shelf designs
    // below use it.
    const auto gain = std::max (effecthelpers::dbToGain (std::min (band.gainDb, highestGainDb)), deepestCutGain); // NaN cuts

    switch (band.type)
    {
        case LowShelf:
            return Coefficients::makeLowShelf (sampleRate, frequency, q, gain);
        case HighShelf:
            return Coefficients::makeHighShelf (sampleRate, frequency, q, gain);
        case LowPass:
            return Coefficients::makeLowPass (sampleRate, frequency, q);
        case HighPass:
            return Coefficients::makeHighPass (sampleRate, frequency, q);
        case Notch:
            return Coefficients::makeNotch (sampleRate, frequency, q);
        case Peak:
        default:
            return Coefficients::makePeakFilter (sampleRate, frequency, q, gain);
    }
}

void ParametricEQ::apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate)
{
    if (effecthelpers::nothingToProcess (buffer, range) || bands.empty() || ! (sampleRate > 0.0))
        return;

    const auto start = (int) range.getStart();
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        buffer.getWritePointer (c, start); // marks the buffer as no longer cleared, even with every band off

    // Coefficients depend on neither channel nor position, so one cascade serves the whole render.
    std::vector<Biquad> cascade;
    for (const auto& band : bands)
    {
        if (! band.on)
            continue;
        const auto coefficients = coefficientsFor (band, sampleRate);
        jassert (coefficients->getFilterOrder() == 2); // every band type is a biquad
        const auto* raw = coefficients->getRawCoefficients();
        cascade.push_back ({ raw[0], raw[1], raw[2], raw[3], raw[4] });
    }
    if (cascade.empty())
        return;

    renderguards::StopCheck stop;
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        // Each channel starts from silence; otherwise the previous channel's tail would ring into
        // this one.
        for (auto& band : cascade)
            band.state0 = band.state1 = 0.0f;
        auto* samples = buffer.getWritePointer (c, start);
        // A range of 2500 samples runs as blocks of 1024, 1024 and 452.
        for (juce::int64 done = 0; done < range.getLength(); done += samplesPerBlock)
        {
            const auto count = (int) std::min<juce::int64> (samplesPerBlock, range.getLength() - done);
            runCascade (samples + done, count, cascade);
            // Work is counted in samples times bands, so a long cascade reaches the stop check
            // after fewer samples. Stopping leaves the buffer partly filtered.
            if (stop.after (count * (juce::int64) cascade.size()))
                return;
        }
    }
}

float ParametricEQ::responseDb (float freqHz, double sampleRate) const
{
    if (! (freqHz > 0.0f) || ! (sampleRate > 0.0))
        return 0.0f;

    // Magnitudes multiply where decibels would add: gains of 2 and 0.5 cancel to 0 dB.
    double product = 1.0;
    for (const auto& band : bands)
        if (band.on)
            product *= coefficientsFor (band, sampleRate)->getMagnitudeForFrequency (freqHz, sampleRate);

    // Catches zero, whose logarithm is minus infinity, and NaN.
    if (! (product > 0.0))
        return -120.0f;
    return (float) std::max (20.0 * std::log10 (product), -120.0);
}

std::vector<Effect::Param> ParametricEQ::getParameters() const
{
    std::vector<Param> params;
    params.reserve (bands.size() * 5);
    const auto lastType = (float) (bandTypeNames().size() - 1);
    for (size_t i = 0; i < bands.size(); ++i)
    {
        const auto& band = bands[i];
        const auto index = (int) i;
        // Labels count from 1 but ids from 0, so "b0_freq" is shown as "B1 Freq".
        const auto label = "B" + juce::String (index + 1) + " ";
        params.push_back ({ bandParameterId (index, "type"), label + "Type", {}, (float) band.type, 0.0f, lastType, true, bandTypeNames() });
        params.push_back ({ bandParameterId (index, "freq"), label + "Freq", "Hz", band.freqHz, 20.0f, 20000.0f, false, {} });
        params.push_back ({ bandParameterId (index, "gain"), label + "Gain", "dB", band.gainDb, -24.0f, 24.0f, false, {} });
        params.push_back ({ bandParameterId (index, "q"), label + "Q", {}, band.q, 0.1f, 10.0f, false, {} });
        params.push_back ({ bandParameterId (index, "on"), label + "On", {}, band.on ? 1.0f : 0.0f, 0.0f, 1.0f, false, {} });
    }
    return params;
}

void ParametricEQ::setParameter (const juce::String& id, float value)
{
    const auto underscore = id.indexOfChar ('_');
    if (! id.startsWithChar ('b') || underscore < 0)
        return;
    // "b2_freq" splits into index 2 and field "freq". The index is compared at 64 bits before the
    // cast, so a saturated one is rejected.
    const auto index = bandIndexFromText (id.substring (1, underscore));
    if (index < 0 || index >= (juce::int64) bands.size())
        return;
    setBandField (bands[(size_t) index], id.substring (underscore + 1), value);
}

// Unknown fields change nothing. A type outside the enum is kept and renders as Peak, and exactly
// 0.5 leaves a band off.
void ParametricEQ::setBandField (Band& band, const juce::String& suffix, float value)
{
    if (suffix == "type")
        band.type = (BandType) effecthelpers::choiceIndex (renderguards::limited (value, -largestTypeNumber, largestTypeNumber));
    else if (suffix == "freq")
        band.freqHz = value;
    else if (suffix == "gain")
        band.gainDb = value;
    else if (suffix == "q")
        band.q = value;
    else if (suffix == "on")
        band.on = value > 0.5f;
}
