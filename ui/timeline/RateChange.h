#pragma once

#include "document/Selection.h"

#include <juce_core/juce_core.h>

// A document's change of sample rate as seen by a view that keeps positions in frames: the
// rate and length it last knew and the ones the document has now. Followed positions land on
// the frame at the same time, so they keep pointing at the same audio.
struct RateChange
{
    double oldRate = 0.0;
    double newRate = 0.0;
    juce::int64 oldLength = 0;
    juce::int64 newLength = 0;

    // Whether both rates are known and differ.
    bool changesRate() const;
    double ratio() const { return newRate / oldRate; }

    // The nearest frame at the same time, within the document. The old end is the new end:
    // the resampled length is rounded up, which the nearest frame can fall one short of.
    juce::int64 follow (juce::int64 position) const;

    // Both ends followed, so a selection of the whole document stays whole.
    Selection follow (Selection) const;
};
