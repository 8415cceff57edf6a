#pragma once

#include "effects/Effect.h"
#include "effects/ParameterTable.h"
#include "effects/PieceWorkers.h"

/** Rebuilds runs of clipped samples, then optionally lowers the range to make room for the
    restored peaks. "Cubic" bridges each run with a Catmull-Rom curve; "Auto (AR)" starts from
    that curve and re-estimates every clipped sample of a window around the run from an
    autoregressive model, keeping the rebuilt samples beyond the clip level on their own side.
    The model fit works on pieces of each channel cut where its content says (contentcuts), in
    gaps between clipped runs where it can, each with the runs around it: a piece's output
    depends only on the samples it reads, is remembered under their key in the process's
    PieceStore, and an edit repairs again only the pieces it reached. Pieces run side by side.
*/
class Declip : public Effect
{
public:
    float thresholdDb = -0.001f; /**< Samples at or beyond this level count as clipped (dBFS). */
    float headroomDb = 0.0f;     /**< Below 0: the range is lowered by this much after the repair. */
    int method = 0;              /**< 0 Auto (AR), 1 Cubic. */

    /** How "Auto (AR)" cuts a channel, in samples (not a setting: tests make pieces short). */
    struct Layout
    {
        juce::int64 shortest = 1 << 16, typical = 1 << 17, longest = 1 << 19; /**< piece lengths */
        int context = 2048;                                                   /**< runs this far beyond a piece are repaired with it */
    };
    Layout layout;

    juce::String getName() const override { return "Declip"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    std::unique_ptr<Effect> clone() const override { return std::make_unique<Declip> (*this); }
    /** The model fit of "Auto (AR)" over heavily clipped audio. */
    bool hasHeavyPass() const override { return method == 0; }
    std::vector<Param> getParameters() const override { return parameterTable().read (*this); }
    void setParameter (const juce::String& id, float value) override { parameterTable().write (*this, id, value); }

    /** Every setting, listed once: its id, label, unit, range and the member it lives in. */
    static const ParameterTable<Declip>& parameterTable();

    /** The level at or beyond which a sample counts as clipped: never above 0.9999. */
    float clipLevel() const noexcept;

    /** Replaces x[start..end] (inclusive) of a channel of n samples by the Catmull-Rom segment
        between its neighbours; a run touching one end takes the neighbour on the other side.
    */
    static void cubicRepair (float* x, int n, int start, int end) noexcept;

private:
    // Repairs every run of the range with the cubic curve.
    void repairCubic (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) const;
    // Repairs the range piece by piece with the model fit; false when stopped.
    bool repairByPieces (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) const;
};
