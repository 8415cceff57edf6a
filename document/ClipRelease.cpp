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
    // The effects go only once the list is empty: one that calls back into its document while
    // it is destroyed (a plug-in taking its editor's last edits) finds no list half cleared.
    auto leaving = std::move (instances);
    instances.clear();
    leaving.clear();
}
}
