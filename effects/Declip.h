#pragma once

#include "effects/Effect.h"
#include "effects/HeavyPassMemo.h"
#include "effects/ParameterTable.h"

/** Rebuilds runs of clipped samples, then optionally lowers the range to make room for the
    restored peaks. "Cubic" bridges each run with a Catmull-Rom curve; "Auto (AR)" starts from
    that curve and re-estimates every clipped sample of a window around the run from an
    autoregressive model, keeping the rebuilt samples beyond the clip level on their own side.
*/
class Declip : public Effect
{
public:
    float thresholdDb = -0.001f; /**< Samples at or beyond this level count as clipped (dBFS). */
    float headroomDb = 0.0f;     /**< Below 0: the range is lowered by this much after the repair. */
    int method = 0;              /**< 0 Auto (AR), 1 Cubic. */

    juce::String getName() const override { return "Declip"; }
    void apply (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range, double sampleRate) override;
    /** Copies share the remembered output of the model fit. */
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
    std::shared_ptr<HeavyPassMemo> memo = std::make_shared<HeavyPassMemo>();

    // Repairs the range in place; false when stopped half-way.
    bool repair (juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range) const;
};
