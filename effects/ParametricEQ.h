#pragma once

#include "effects/Effect.h"

#include <juce_dsp/juce_dsp.h>

/** A cascade of second-order IIR bands, applied in list order, each from rest at the start of
    the range.
*/
class ParametricEQ : public Effect
{
public:
    enum BandType : int
    {
        Peak = 0,
        LowShelf = 1,
        HighShelf = 2,
        LowPass = 3,
        HighPass = 4,
        Notch = 5
    };

    /** One filter of the cascade, as stored; the render tames its values. */
    struct Band
    {
        BandType type = Peak;   /**< The filter's shape; any other value renders as Peak. */
        float freqHz = 1000.0f; /**< Centre or corner frequency. */
        float gainDb = 0.0f;    /**< peak and shelf types only */
        float q = 0.707f;       /**< The band's width: higher is narrower. */
        bool on = true;         /**< An off band is skipped. */
    };

    /** The bands, applied in this order; settings "b<index>_<field>" address them. */
    std::vector<Band> bands;

    /** One default band. */
    ParametricEQ();
    /** These bands, in this order. */
    explicit ParametricEQ (std::vector<Band> bandsToUse);

    ParametricEQ (const ParametricEQ&) = default;
    ParametricEQ& operator= (const ParametricEQ&) = default;

    /** Destructor. */
    ~ParametricEQ() override;

    juce::String getName() const override { return "EQ"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<ParametricEQ> (*this); }
    /** Five settings per band: "b<index>_type", "_freq", "_gain", "_q" and "_on". */
    std::vector<Param> getParameters() const override;

    /** Sets one field of an existing band; ids of bands the effect does not have are ignored. */
    void setParameter (const juce::String& id, float value) override;

    /** Combined magnitude of the bands that are on at freqHz, in dB, never below -120. */
    float responseDb (float freqHz, double sampleRate) const;

    /** The setting id of one field of a band: "b<index>_<field>", field one of "type",
        "freq", "gain", "q" and "on".
    */
    static juce::String bandParameterId (int index, const char* field);

    /** The index text between "b" and "_" of a band id: non-numeric reads as 0, a negative
        number as -1, and values past the largest int saturate there instead of wrapping.
    */
    static juce::int64 bandIndexFromText (const juce::String& text);

    /** "Peak" for any value outside 1..5. */
    static juce::String bandTypeName (BandType type);

    /** Case-, space-, underscore- and hyphen-insensitive; anything unknown is Peak. */
    static BandType bandTypeFromString (const juce::String& text);

    /** The filter coefficients a band renders with: its frequency, Q and gain are tamed so any
        stored values give a finite filter.
    */
    static juce::dsp::IIR::Coefficients<float>::Ptr coefficientsFor (const Band& band, double sampleRate);

private:
    void setBandField (Band& band, const juce::String& suffix, float value);
};
