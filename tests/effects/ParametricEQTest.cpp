/*
 * Covers the equaliser from its text and number inputs to its sound. Bands keep the values they
 * are given; limits on frequency, Q and gain come in when a band is turned into filter
 * coefficients, and both the drawn response and the rendered audio have to reflect them. The tests
 * therefore compare coefficients, curve and measured gain with one another, and with JUCE's own
 * filters as an outside reference. The last test demands bit equality with plain filtering, band
 * after band.
 */
#include "effects/ParametricEQ.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Range = juce::Range<juce::int64>;
using Band = ParametricEQ::Band;

namespace
{
constexpr double rate = 48000.0;

// Copies the values out of JUCE's reference-counted object, so they outlive it and can be compared
// one by one.
std::vector<float> coefficientsOf (const Band& band, double sampleRate)
{
    const auto coefficients = ParametricEQ::coefficientsFor (band, sampleRate);
    return { coefficients->coefficients.begin(), coefficients->coefficients.end() };
}

// Measures the gain by running a tone of one second through the EQ and comparing RMS levels. The
// filter's start-up is part of the measurement, so callers need some tolerance: a deep cut reads
// shallower than its curve.
float gainDbAt (ParametricEQ& eq, double frequency)
{
    const auto tone = testsignals::sine (1, 48000, rate, frequency, 0.25f);
    auto filtered = tone;
    eq.apply (filtered, Range (0, 48000), rate);
    return 20.0f * std::log10 (testsignals::tailRms (filtered, 0) / testsignals::tailRms (tone, 0));
}
}

TEST (ParametricEQ, BandTypesFromTextAndNames)
{
    // Case, spaces, hyphens and underscores don't matter. Text that names no known type gives
    // Peak, and so does an empty string, so a failed match can't be told from a real Peak.
    const std::vector<std::pair<const char*, ParametricEQ::BandType>> texts {
        { "Low Shelf", ParametricEQ::LowShelf },
        { "low_shelf", ParametricEQ::LowShelf },
        { "LOW-SHELF", ParametricEQ::LowShelf },
        { "lowshelf", ParametricEQ::LowShelf },
        { "High Shelf", ParametricEQ::HighShelf },
        { "low pass", ParametricEQ::LowPass },
        { "HighPass", ParametricEQ::HighPass },
        { " notch ", ParametricEQ::Notch },
        { "bell", ParametricEQ::Peak },
        { "Peak", ParametricEQ::Peak },
        { "", ParametricEQ::Peak },
        { "band pass", ParametricEQ::Peak },
    };
    for (const auto& [text, type] : texts)
        EXPECT_EQ (ParametricEQ::bandTypeFromString (text), type) << text;

    // These numbers are also the values of the band type parameter, so reordering the enum would
    // change what a written number means. Numbers outside 0 to 5 are named Peak.
    const std::vector<std::pair<int, const char*>> names {
        { 0, "Peak" },
        { 1, "Low Shelf" },
        { 2, "High Shelf" },
        { 3, "Low Pass" },
        { 4, "High Pass" },
        { 5, "Notch" },
        { 6, "Peak" },
        { -1, "Peak" },
    };
    for (const auto& [type, name] : names)
        EXPECT_EQ (ParametricEQ::bandTypeName ((ParametricEQ::BandType) type), name) << type;
}

TEST (ParametricEQ, ResponseOfAPeakBand)
{
    ParametricEQ eq ({ { ParametricEQ::Peak, 1000.0f, 6.0f, 0.707f, true } });
    EXPECT_NEAR (eq.responseDb (1000.0f, rate), 6.0f, 0.01f);
    EXPECT_NEAR (eq.responseDb (20.0f, rate), 0.0f, 0.1f);
    // A frequency or sample rate of zero has no usable response and gives a flat 0 dB.
    EXPECT_EQ (eq.responseDb (0.0f, rate), 0.0f);
    EXPECT_EQ (eq.responseDb (1000.0f, 0.0), 0.0f);

    // The rendered audio agrees with the curve.
    EXPECT_NEAR (gainDbAt (eq, 1000.0), 6.0f, 0.1f);

    // With no band active the curve is flat, whether the band is switched off or the list is
    // empty.
    eq.bands[0].on = false;
    EXPECT_EQ (eq.responseDb (1000.0f, rate), 0.0f);
    eq.bands.clear();
    EXPECT_EQ (eq.responseDb (1000.0f, rate), 0.0f);

    // Two bands multiply; a deep notch bottoms out at -120.
    ParametricEQ twice ({ { ParametricEQ::Peak, 1000.0f, 6.0f, 0.707f, true }, { ParametricEQ::Peak, 1000.0f, 6.0f, 0.707f, true } });
    // Multiplying gains adds decibels: 6 dB is a factor of about 1.995, and its square of 3.98 is
    // 12 dB.
    EXPECT_NEAR (twice.responseDb (1000.0f, rate), 12.0f, 0.02f);
    ParametricEQ notch ({ { ParametricEQ::Notch, 1000.0f, 0.0f, 0.707f, true } });
    // At its centre a notch lets through next to nothing, and the logarithm of zero would be minus
    // infinity. The floor keeps the curve finite; rounding may leave the value somewhat above it.
    EXPECT_GE (notch.responseDb (1000.0f, rate), -120.0f);
    EXPECT_LT (notch.responseDb (1000.0f, rate), -60.0f);
}

TEST (ParametricEQ, CoefficientRulesTameFrequencyAndQ)
{
    // Pairs a band as stored with a band already inside the limits; both must lead to the same
    // coefficients.
    struct Case
    {
        Band stored;
        Band computedAs;
        double sampleRate;
    };
    // Frequency is held between 20 Hz and 0.45 times the sample rate: 0.45 * 48000 = 21600 and
    // 0.45 * 44100 = 19845. Q is at least 0.05. The notch row shows that its gain is ignored, as 9
    // and -9 agree, and type 42 is computed as Peak.
    const std::vector<Case> cases {
        { { ParametricEQ::Peak, 5.0f, 3.0f, 1.0f, true }, { ParametricEQ::Peak, 20.0f, 3.0f, 1.0f, true }, rate },
        { { ParametricEQ::Peak, 30000.0f, 3.0f, 1.0f, true }, { ParametricEQ::Peak, 21600.0f, 3.0f, 1.0f, true }, rate },
        { { ParametricEQ::LowPass, 30000.0f, 0.0f, 1.0f, true }, { ParametricEQ::LowPass, 19845.0f, 0.0f, 1.0f, true }, 44100.0 },
        { { ParametricEQ::HighPass, 500.0f, 0.0f, 0.0f, true }, { ParametricEQ::HighPass, 500.0f, 0.0f, 0.05f, true }, rate },
        { { ParametricEQ::Notch, 500.0f, 9.0f, -3.0f, true }, { ParametricEQ::Notch, 500.0f, -9.0f, 0.05f, true }, rate },
        { { (ParametricEQ::BandType) 42, 800.0f, 4.0f, 2.0f, true }, { ParametricEQ::Peak, 800.0f, 4.0f, 2.0f, true }, rate },
    };
    for (const auto& c : cases)
    {
        const auto actual = coefficientsOf (c.stored, c.sampleRate);
        const auto expected = coefficientsOf (c.computedAs, c.sampleRate);
        ASSERT_EQ (actual.size(), expected.size());
        for (size_t i = 0; i < actual.size(); ++i)
            EXPECT_FLOAT_EQ (actual[i], expected[i]) << c.stored.freqHz << " Hz, Q " << c.stored.q << ", coefficient " << i;
    }

    // 21600 Hz is what JUCE's own factory makes of the limited frequency.
    const auto direct = juce::dsp::IIR::Coefficients<float>::makePeakFilter (rate, 21600.0f, 1.0f, std::pow (10.0f, 3.0f / 20.0f));
    // The cases above send both sides through coefficientsFor, so an error common to both would go
    // unnoticed. Here the other side comes straight from JUCE, which takes the gain as a factor:
    // 10^(3/20) is about 1.41.
    const auto limited = coefficientsOf ({ ParametricEQ::Peak, 30000.0f, 3.0f, 1.0f, true }, rate);
    for (size_t i = 0; i < limited.size(); ++i)
        EXPECT_FLOAT_EQ (limited[i], direct->coefficients[(int) i]);
}

TEST (ParametricEQ, SilencingGainsStayFinite)
{
    // Minus infinity dB is a factor of 0, and JUCE's peak formula divides by the square root of
    // that factor, so a raw zero would end in NaN samples. The value -1e39 is beyond the float
    // range of about 3.4e38.
    const float inf = std::numeric_limits<float>::infinity();
    for (float gainDb : { -100.0f, -150.0f, -inf, (float) -1e39, inf })
        for (auto type : { ParametricEQ::Peak, ParametricEQ::LowShelf, ParametricEQ::HighShelf })
        {
            ParametricEQ eq ({ { type, 1000.0f, gainDb, 0.707f, true } });
            auto buffer = testsignals::noise (2, 4800, 0.8f);
            eq.apply (buffer, Range (0, 4800), rate);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 4800; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << gainDb << " type " << type;
            EXPECT_TRUE (std::isfinite (eq.responseDb (1000.0f, rate))) << gainDb << " type " << type;
        }

    // A silencing gain cuts as deep as -100 dB where the band acts, and nowhere else.
    ParametricEQ cut ({ { ParametricEQ::Peak, 1000.0f, -100.0f, 0.707f, true } });
    EXPECT_NEAR (cut.responseDb (1000.0f, rate), -100.0f, 0.5f);
    // The bound is looser than the curve's -100 dB because the measurement includes the filter's
    // start-up.
    EXPECT_LT (gainDbAt (cut, 1000.0), -60.0f);
    ParametricEQ shelf ({ { ParametricEQ::LowShelf, 200.0f, -120.0f, 0.707f, true } });
    EXPECT_LT (shelf.responseDb (20.0f, rate), -80.0f);
    EXPECT_NEAR (shelf.responseDb (15000.0f, rate), 0.0f, 0.1f);
    EXPECT_NEAR (gainDbAt (shelf, 12000.0), 0.0f, 0.2f);
}

TEST (ParametricEQ, SetParameterAddressesExistingBandsOnly)
{
    ParametricEQ eq ({ Band(), Band() });
    const auto before = eq.bands;
    // None of these may reach a band: indices past the two that exist, a negative one, one too
    // large for a 32-bit int, wrong case, a wrong first letter, a missing underscore and an
    // unknown field.
    for (const char* ignored : { "b3_gain", "b2_gain", "b-1_gain", "b99999999999999_gain", "B0_gain", "b0_Gain",
                                 "x0_gain", "b0gain", "b0_width", "gain" })
        eq.setParameter (ignored, 9.0f);
    for (size_t i = 0; i < 2; ++i)
    {
        EXPECT_EQ (eq.bands[i].gainDb, before[i].gainDb);
        EXPECT_EQ (eq.bands[i].type, before[i].type);
    }

    eq.setParameter ("b_gain", -4.0f); // an empty index reads as 0
    EXPECT_EQ (eq.bands[0].gainDb, -4.0f);
    eq.setParameter ("b1_freq", 30000.0f);
    // The value is stored as given, although the filter is computed with at most 21600 Hz at a
    // rate of 48000. The same goes for the Q of 0 below.
    EXPECT_EQ (eq.bands[1].freqHz, 30000.0f);
    eq.setParameter ("b1_q", 0.0f);
    EXPECT_EQ (eq.bands[1].q, 0.0f);
    eq.setParameter ("b1_type", 2.5f); // halves go to even
    EXPECT_EQ (eq.bands[1].type, ParametricEQ::HighShelf);
    eq.setParameter ("b1_type", 9.0f); // kept, behaves as Peak
    // Each band lists five entries, so entry 5 is the second band's type. The number survives a
    // read even though no such type exists.
    EXPECT_EQ (eq.getParameters()[5].value, 9.0f);
    eq.setParameter ("b0_on", 0.5f);
    // A band needs more than 0.5 to switch on, whereas a boolean in a ParameterTable is already on
    // at 0.5.
    EXPECT_FALSE (eq.bands[0].on);
    eq.setParameter ("b0_on", 0.51f);
    EXPECT_TRUE (eq.bands[0].on);

    const auto params = eq.getParameters();
    ASSERT_EQ (params.size(), 10u);
    EXPECT_EQ (params[5].id, "b1_type");
    // Ids count bands from 0 and labels from 1, so b1 is shown as B2.
    EXPECT_EQ (params[5].label, "B2 Type");
    EXPECT_EQ (params[9].id, "b1_on");
    EXPECT_EQ (params[9].label, "B2 On");
    EXPECT_FALSE (params[9].isChoice);
}

TEST (ParametricEQ, BandListConstructorAndClone)
{
    ParametricEQ defaults;
    ASSERT_EQ (defaults.bands.size(), 1u);
    EXPECT_EQ (defaults.bands[0].type, ParametricEQ::Peak);
    EXPECT_EQ (defaults.bands[0].freqHz, 1000.0f);
    EXPECT_EQ (defaults.bands[0].q, 0.707f);
    EXPECT_TRUE (defaults.bands[0].on);

    ParametricEQ eq ({ { ParametricEQ::HighPass, 80.0f, 0.0f, 0.7f, true }, { ParametricEQ::Notch, 60.0f, 0.0f, 8.0f, false } });
    const auto copy = eq.clone();
    auto* clonedEq = dynamic_cast<ParametricEQ*> (copy.get());
    ASSERT_NE (clonedEq, nullptr);
    ASSERT_EQ (clonedEq->bands.size(), 2u);
    EXPECT_EQ (clonedEq->bands[0].type, ParametricEQ::HighPass);
    EXPECT_EQ (clonedEq->bands[1].freqHz, 60.0f);
    EXPECT_FALSE (clonedEq->bands[1].on);
    clonedEq->bands[0].freqHz = 100.0f;
    // The clone owns its band list, so editing it leaves the original at 80 Hz.
    EXPECT_EQ (eq.bands[0].freqHz, 80.0f);
}

TEST (ParametricEQ, BandsOffLeaveAudioBitIdenticalButNotCleared)
{
    ParametricEQ eq ({ { ParametricEQ::LowPass, 200.0f, 0.0f, 0.707f, false } });
    const auto input = testsignals::noise (2, 2048, 0.5f);
    auto buffer = input;
    eq.apply (buffer, Range (0, 2048), rate);
    EXPECT_TRUE (testsignals::bitIdentical (buffer, input));

    juce::AudioBuffer<float> cleared (2, 256);
    cleared.clear();
    eq.apply (cleared, Range (0, 256), rate);
    // JUCE drops a buffer's cleared flag when write access is requested. Apply has to drop it even
    // with all bands off, so the flag changes here while the samples stay zero.
    EXPECT_FALSE (cleared.hasBeenCleared());
}

TEST (ParametricEQ, StereoLowPassFiltersEachChannelFromRest)
{
    ParametricEQ eq ({ { ParametricEQ::LowPass, 500.0f, 0.0f, 0.707f, true } });
    auto stereo = testsignals::noise (2, 9600, 0.5f, 21);
    const auto right = testsignals::noise (1, 9600, 0.5f, 22);
    stereo.copyFrom (1, 0, right, 0, 0, 9600);

    auto filtered = stereo;
    eq.apply (filtered, Range (100, 9000), rate);
    auto rightAlone = right;
    eq.apply (rightAlone, Range (100, 9000), rate);
    // The right channel has to match the same audio filtered alone. That fails if channels share
    // filter state, if the state isn't zero at the start of the range, or if samples outside 100
    // to 8999 are touched.
    for (int i = 0; i < 9600; ++i)
        ASSERT_EQ (filtered.getSample (1, i), rightAlone.getSample (0, i)) << i;

    // Identical channels come out identical.
    auto same = testsignals::noise (2, 4800, 0.5f, 23);
    same.copyFrom (1, 0, same, 0, 0, 4800);
    eq.apply (same, Range (0, 4800), rate);
    for (int i = 0; i < 4800; ++i)
        ASSERT_EQ (same.getSample (0, i), same.getSample (1, i)) << i;

    // The tone at 8000 Hz lies four octaves above the cutoff, and the one at 50 Hz well below it.
    EXPECT_LT (gainDbAt (eq, 8000.0), -20.0f);
    EXPECT_NEAR (gainDbAt (eq, 50.0), 0.0f, 0.2f);
}

TEST (ParametricEQ, CascadeMatchesOneJuceFilterPassPerBand)
{
    // Every band type, some bands off, band counts that leave partial groups, and a range
    // that ends inside a block: bit for bit the same as filtering band after band.
    std::vector<Band> all;
    // The eleven bands run through all six types, with frequencies from 40 to 40 * 11 * 11 = 4840
    // Hz and gains from -6 to 6 dB. Bands 4 and 9 are off.
    for (int i = 0; i < 11; ++i)
        all.push_back ({ (ParametricEQ::BandType) (i % 6), 40.0f * (float) (i + 1) * (float) (i + 1), (float) (i % 5) * 3.0f - 6.0f,
                         0.5f + 0.3f * (float) i, i != 4 && i != 9 });
    const auto input = testsignals::noise (3, 5000, 0.8f, 31);
    for (size_t count : { size_t { 1 }, size_t { 3 }, size_t { 5 }, size_t { 8 }, size_t { 11 } })
    {
        // Counting only bands that are on, the sizes 1, 3, 5, 8 and 11 leave 1, 3, 4, 7 and 9
        // filters to run.
        const std::vector<Band> bands (all.begin(), all.begin() + (long) count);
        auto expected = input;
        for (const auto& band : bands)
        {
            if (! band.on)
                continue;
            for (int c = 0; c < 3; ++c)
            {
                // A new filter for each band and channel starts from zero state at sample 7. Each
                // band is run over the whole range before the next one starts, reading what the
                // band before it wrote.
                juce::dsp::IIR::Filter<float> filter (ParametricEQ::coefficientsFor (band, rate));
                for (int i = 7; i < 4990; ++i)
                    expected.setSample (c, i, filter.processSample (expected.getSample (c, i)));
            }
        }
        auto actual = input;
        ParametricEQ (bands).apply (actual, Range (7, 4990), rate);
        // Bit equality leaves no room for changing the order of bands or the rounding of a step,
        // so a faster cascade has to keep both. Samples outside the range must equal the input.
        EXPECT_TRUE (testsignals::bitIdentical (actual, expected)) << count << " bands";
    }
}
