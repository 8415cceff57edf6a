#include "ui/panes/EffectEditor.h"

#include "document/AudioDocument.h"
#include "effects/Bitcrusher.h"
#include "effects/Compressor.h"
#include "effects/Distortion.h"
#include "effects/LadderFilter.h"
#include "effects/Limiter.h"
#include "effects/NoiseGate.h"
#include "effects/Overdub.h"
#include "effects/ParametricEQ.h"
#include "effects/Saturation.h"
#include "ui/panes/DynamicsCurveEditor.h"
#include "ui/panes/LadderFilterEditor.h"
#include "ui/panes/OverdubEditor.h"
#include "ui/panes/ParametricEQEditor.h"
#include "ui/panes/WaveshaperEditor.h"

namespace
{
template <typename T>
bool is (const Effect& effect)
{
    return dynamic_cast<const T*> (&effect) != nullptr;
}
} // namespace

std::unique_ptr<EffectEditor> makeEffectEditor (const EffectInstance& instance, AudioDocument& doc,
                                                SnippetLibrary* library, AudioEngine* engine)
{
    if (instance.effect == nullptr)
        return {};
    const auto& effect = *instance.effect;
    const auto id = instance.id;
    if (is<ParametricEQ> (effect))
        return std::make_unique<ParametricEQEditor> (doc, id);
    if (is<Overdub> (effect))
        return library != nullptr && engine != nullptr ? std::make_unique<OverdubEditor> (doc, id, *library, *engine)
                                                       : nullptr;
    using Dynamics = DynamicsCurveEditor::Kind;
    if (is<Compressor> (effect))
        return std::make_unique<DynamicsCurveEditor> (doc, id, Dynamics::compressor);
    if (is<Limiter> (effect))
        return std::make_unique<DynamicsCurveEditor> (doc, id, Dynamics::limiter);
    if (is<NoiseGate> (effect))
        return std::make_unique<DynamicsCurveEditor> (doc, id, Dynamics::gate);
    using Shaper = WaveshaperEditor::Kind;
    if (is<Saturation> (effect))
        return std::make_unique<WaveshaperEditor> (doc, id, Shaper::saturation);
    if (is<Distortion> (effect))
        return std::make_unique<WaveshaperEditor> (doc, id, Shaper::distortion);
    if (is<Bitcrusher> (effect))
        return std::make_unique<WaveshaperEditor> (doc, id, Shaper::bitcrusher);
    if (is<LadderFilter> (effect))
        return std::make_unique<LadderFilterEditor> (doc, id);
    return {};
}
