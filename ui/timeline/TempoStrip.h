#pragma once

#include "analysis/neural/BeatAnalysis.h"
#include "document/DocumentRecords.h"

#include <optional>
#include <vector>

// What the tempo strip shows and takes, apart from drawing: grid lines, the warning badge and
// the values typed into its fields.
namespace tempostrip
{
enum class Field
{
    None = 0,
    Bpm = 1,
    Numerator = 2,
    Denominator = 3
};

struct GridLine
{
    double sample = 0.0;  // not rounded
    juce::int64 beat = 0; // counted from the anchor; negative before it
    bool bar = false;
};

// Bar and beat lines of a set grid between two samples (one beat of margin each side), never
// before sample 0. Beats are numbered from the anchor, so bars continue left of it.
std::vector<GridLine> gridLines (const BeatGrid&, double sampleRate, double firstSample, double lastSample);

// The badge warns of a doubtful grid, or of a failed analysis while no grid is set.
bool badgeShown (const BeatGrid&, const juce::String& beatMessage);
juce::String badgeTooltip (const BeatGrid&, const juce::String& beatMessage);

// What a field shows when it opens: the tempo to one decimal, a meter's number.
juce::String fieldText (const BeatGrid&, Field);

// The grid after committing a field's text, or nothing when it changes nothing: a set grid
// keeps its values when the text is still what the field showed, though that is rounded.
// Tempo text is taken only between 20 and 400 BPM; meters are clamped to 1–32. An unset grid
// becomes set (user's, confidence 1, anchor 0) even when the value stays.
std::optional<BeatGrid> committedGrid (const BeatGrid&, Field, const juce::String& text);

// The grid an analysis gives, or nothing when it found no beat.
std::optional<BeatGrid> analysedGrid (const BeatGrid&, const Analysis::BeatAnalysis&);
// What the strip says about an analysis that found no beat.
juce::String failureMessage (const Analysis::BeatAnalysis&);
} // namespace tempostrip
