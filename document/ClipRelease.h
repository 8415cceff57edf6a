#pragma once

#include "document/DocumentRecords.h"
#include "storage/AudioRelease.h"

#include <memory>

// An effect's own audio (an overdub's clip) handed to audio let go of together: an undo step or
// a tab that goes drops its effects on the message thread, which must not be the one to drop the
// last share of an hour-long clip. The effect is left without its clip; it is on its way out.
namespace ClipRelease
{
void handOver (Effect* effect, AudioRelease::Batch& batch);
void handOver (EffectInstance& instance, AudioRelease::Batch& batch);

// Every instance's clip handed over together, away from the window where it is long, and the
// instances dropped.
void releaseAway (std::vector<EffectInstance>& instances);
}
