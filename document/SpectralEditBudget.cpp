/*
 * Counts the polygon corners and shapes in a document's spectral edits and compares them with the
 * limits in ProjectBounds. One overload of of counts a single mask, the other sums that over the
 * effect stack. The remaining functions count afresh from the document on each call, so no stored
 * total can go stale.
 */
#include "document/SpectralEditBudget.h"

#include "document/AudioDocument.h"
#include "document/ProjectBounds.h"
#include "effects/SpectralEdit.h"

namespace SpectralEditBudget
{
Use of (const SpectralMask& mask)
{
    Use use;
    use.shapes = mask.regions.size();
    for (const auto& region : mask.regions)
        use.corners += region.points.size();
    return use;
}

Use of (const AudioDocument& doc)
{
    Use use;
    for (const auto& instance : doc.effects)
    {
        // Other kinds of effect fail the cast and add nothing.
        if (const auto* edit = dynamic_cast<const SpectralEdit*> (instance.effect.get()))
        {
            const auto own = of (edit->mask);
            use.corners += own.corners;
            use.shapes += own.shapes;
        }
    }
    return use;
}

size_t cornersLeft (const AudioDocument& doc)
{
    const auto used = of (doc).corners;
    // Compared before subtracting, because the counts are unsigned: a document already over the
    // limit gets 0, not a huge wrapped number.
    return used < (size_t) ProjectBounds::maxDocumentMaskPoints ? (size_t) ProjectBounds::maxDocumentMaskPoints - used : 0;
}

bool hasRoomFor (const AudioDocument& doc, const SpectralMask& added)
{
    const auto used = of (doc);
    const auto more = of (added);
    // Both limits must hold, and landing exactly on one still fits.
    return used.corners + more.corners <= (size_t) ProjectBounds::maxDocumentMaskPoints && used.shapes + more.shapes <= (size_t) ProjectBounds::maxDocumentMaskRegions;
}

juce::String fullMessage (const AudioDocument& doc)
{
    const auto used = of (doc);
    return "A document's spectral edits hold at most " + juce::String (ProjectBounds::maxDocumentMaskPoints) + " polygon points and " + juce::String (ProjectBounds::maxDocumentMaskRegions) + " shapes together, so that its project file opens again; this document's hold " + juce::String ((juce::int64) used.corners) + " points and " + juce::String ((juce::int64) used.shapes) + " shapes. Remove a spectral edit, or add a smaller one.";
}
}
