#pragma once

#include <juce_core/juce_core.h>

/** How much a project may hold where each item costs render time at load. Loading renders the
    whole effect stack once, each effect a pass over its region, and a spectral edit's mask costs
    each of its regions at every bin and frame and each polygon corner along the bins its edges
    cross, and an effect processes each entry of its channel list: a manifest of a few megabytes could otherwise hold enough of them to keep the load busy
    for hours. The counts stand far beyond what the editor or the assistant builds; a project
    past them is refused as corrupt rather than opened in part, which would lose the rest on the
    next save.
*/
namespace ProjectBounds
{
constexpr int maxEffects = 1000;
constexpr int maxMaskRegions = 64;
constexpr int maxMaskPoints = 65536; // polygon corners over all regions of one mask
// The corners the editor and the assistant put into one mask. Each takes about a hundred bytes
// of the manifest, whose size loading bounds too (ProjectEntryReading::manifestLimit).
constexpr int maxNewMaskPoints = 16384;
// What the editor and the assistant put into all spectral edits of one document together
// (SpectralEditBudget), so that its manifest still fits: a corner takes at most 110 bytes and a
// shape's bounds about 330, together at most 2.4 MB, which leaves room for a full stack of other
// effects (at most about 1.4 KB each) beside them.
constexpr int maxDocumentMaskPoints = 20480;
constexpr int maxDocumentMaskRegions = 512;
// An effect sees a channel as often as its list names it, each time a channel to process: no
// more entries than the channels a document may have.
constexpr int maxChannelsListed = 128;

/** Whether the stored effect list (the manifest's "effects" as it stands) is within the bounds. */
bool effectsWithinBounds (const juce::var& effects);
}
