#pragma once

#include "analysis/SpectralMask.h"
#include "effects/Effect.h"

/** Changes the level of time-frequency patches of the range in the short-time Fourier domain:
    attenuates, boosts or mutes what the mask covers, or keeps only that (isolate). Mask times
    are seconds from the start of the range the effect is applied to.
*/
class SpectralEdit : public Effect
{
public:
    /** How the mask's coverage sets each bin's factor. */
    enum class Mode : int
    {
        Attenuate = 0, /**< Covered bins take the gain (a positive gain raises them). */
        Boost = 1,     /**< The same rule as Attenuate. */
        Mute = 2,      /**< Covered bins are removed; the gain is not used. */
        Isolate = 3    /**< Covered bins are kept, everything else takes the gain. */
    };

    SpectralMask mask; /**< Region times in seconds from the start of the range. */
    Mode mode = Mode::Attenuate;
    float gainDb = -24.0f; /**< Kept within -96 … 24 dB. */

    SpectralEdit() = default;
    SpectralEdit (SpectralMask maskToUse, Mode modeToUse, float gainDbToUse);

    juce::String getName() const override { return "Spectral Edit"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<SpectralEdit> (*this); }
    std::vector<Param> getParameters() const override;

    /** "gain_db" is clamped to -96 … 24; "mode" is rounded (halves away from zero) into 0 … 3. */
    void setParameter (const juce::String& id, float value) override;

    /** Case-insensitive; anything but "boost", "mute" or "isolate" is Attenuate. */
    static Mode modeFromString (const juce::String& text);

    /** "attenuate", "boost", "mute" or "isolate". */
    static juce::String modeToString (Mode mode);

    /** Turns a mask in document seconds into the effect's region [start, end) of a document of
        `length` samples and a copy of the mask shifted to start at that region. out may be mask.
    */
    static void resolvePlacement (const SpectralMask& mask, double sampleRate, juce::int64 length, SpectralMask& out,
                                  juce::int64& start, juce::int64& end);

    /** The factor a bin with mask coverage c gets in this mode at linear gain g. */
    static float binFactor (Mode mode, float coverage, float gain) noexcept;
};
