#include "document/ClipRelease.h"

#include "document/RenderedReading.h"
#include "effects/Overdub.h"

namespace ClipRelease
{
void handOver (Effect* effect, AudioRelease::Batch& batch)
{
    auto* overdub = dynamic_cast<Overdub*> (effect);
    if (overdub == nullptr)
        return;
    if (overdub->source != nullptr)
        batch.add (std::make_shared<const SourceAudio::Version> (std::move (overdub->source)));
    batch.add (RenderedReading::versionOf (overdub->sharedSource));
    overdub->source = nullptr;
    overdub->sharedSource = nullptr;
}

void handOver (EffectInstance& instance, AudioRelease::Batch& batch)
{
    handOver (instance.effect.get(), batch);
}

void releaseAway (std::vector<EffectInstance>& instances)
{
    AudioRelease::Batch batch;
    for (auto& instance : instances)
        handOver (instance, batch);
    instances.clear();
}
}
