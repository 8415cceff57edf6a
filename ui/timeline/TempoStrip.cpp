/*
 * Works out, without drawing anything, what a tempo strip shows for a beat grid and which grid
 * follows from typed text or an analysis. The functions share no state: each takes the grid by
 * const reference and returns a fresh value. A field opens with fieldText, and committedGrid
 * compares the edited text with that same string, so the two must agree on the format. An empty
 * optional tells the caller that there is no new grid to apply.
 */
#include "ui/timeline/TempoStrip.h"

#include <cmath>

namespace tempostrip
{
std::vector<GridLine> gridLines (const BeatGrid& grid, double sampleRate, double firstSample, double lastSample)
{
    std::vector<GridLine> lines;
    // The negated comparisons also turn away NaN, which a plain "<= 0" test would let through.
    if (! grid.set || ! (sampleRate > 0.0) || ! (grid.bpm > 0.0))
        return lines;
    // At 48000 Hz and 120 BPM a beat is 24000 samples. The check below keeps lines at least one
    // sample apart, which bounds the loop.
    const double samplesPerBeat = sampleRate * 60.0 / grid.bpm;
    if (! (samplesPerBeat >= 1.0))
        return lines;

    const auto beatsPerBar = (juce::int64) juce::jmax (grid.beatsPerBar, 1);
    const auto anchor = (double) grid.anchor;
    const auto first = (juce::int64) std::floor ((firstSample - anchor) / samplesPerBeat) - 1;
    const auto last = (juce::int64) std::ceil ((lastSample - anchor) / samplesPerBeat) + 1;
    for (auto n = first; n <= last; ++n)
    {
        const double position = anchor + (double) n * samplesPerBeat;
        if (position < 0.0)
            continue;
        // The remainder of a negative multiple is 0 too, so with four beats to a bar, beats -4, 0
        // and 4 all start bars.
        lines.push_back ({ position, n, n % beatsPerBar == 0 });
    }
    return lines;
}

bool badgeShown (const BeatGrid& grid, const juce::String& beatMessage)
{
    if (grid.set)
        return grid.confidence < 0.5f || grid.context == "mixed" || grid.context == "speech";
    return beatMessage.isNotEmpty();
}

juce::String badgeTooltip (const BeatGrid& grid, const juce::String& beatMessage)
{
    if (! badgeShown (grid, beatMessage))
        return {};
    if (! grid.set)
        return beatMessage + juce::String::fromUTF8 (" \xe2\x80\x94 enter BPM and meter manually");
    if (grid.context == "mixed")
        return juce::String::fromUTF8 ("Mixed speech + music \xe2\x80\x94 beats detected from the musical part only");
    return juce::String::fromUTF8 ("Low-confidence tempo \xe2\x80\x94 no steady beat detected; the grid may be wrong");
}

juce::String fieldText (const BeatGrid& grid, Field field)
{
    switch (field)
    {
        case Field::Bpm:
            return juce::String (grid.bpm, 1);
        case Field::Numerator:
            return juce::String (grid.beatsPerBar);
        case Field::Denominator:
            return juce::String (grid.beatUnit);
        case Field::None:
            break;
    }
    return {};
}

std::optional<BeatGrid> committedGrid (const BeatGrid& current, Field field, const juce::String& text)
{
    auto grid = current;
    bool taken = false;
    const auto trimmed = text.trim();
    // A tempo of 119.96 opens as "120.0"; without this test, closing the field untouched would
    // round the stored value to 120.
    if (current.set && trimmed == fieldText (current, field))
        return std::nullopt;
    if (field == Field::Bpm)
    {
        // getDoubleValue reads "abc" or "" as 0, which the range check turns away.
        const double value = trimmed.getDoubleValue();
        // The character test is needed because number parsing stops at the first foreign
        // character: "120x" would otherwise pass as 120.
        if (trimmed.containsOnly ("0123456789.") && value >= 20.0 && value <= 400.0 && value != grid.bpm)
        {
            grid.bpm = value;
            taken = true;
        }
    }
    else if (field == Field::Numerator || field == Field::Denominator)
    {
        auto& meter = field == Field::Numerator ? grid.beatsPerBar : grid.beatUnit;
        if (trimmed.isNotEmpty() && trimmed.containsOnly ("0123456789"))
        {
            // 0 becomes 1 and 99 becomes 32 rather than being refused.
            const int value = juce::jlimit (1, 32, trimmed.getIntValue());
            if (value != meter)
            {
                meter = value;
                taken = true;
            }
        }
    }

    if (! taken && current.set)
        return std::nullopt;
    if (! current.set)
    {
        grid.set = true;
        grid.beats.clear();
        grid.anchor = 0;
        grid.confidence = 1.0f;
        grid.context = "user";
    }
    return grid;
}

std::optional<BeatGrid> analysedGrid (const BeatGrid& current, const Analysis::BeatAnalysis& analysis)
{
    if (! analysis.hasBeat || ! (analysis.bpm > 0.0f))
        return std::nullopt;
    // Copying first carries beatsPerBar and beatUnit over, as nothing from the analysis is written
    // to them.
    auto grid = current;
    grid.bpm = analysis.bpm;
    grid.confidence = analysis.confidence;
    grid.beats = analysis.beats;
    grid.anchor = analysis.firstBeatSample;
    grid.context = analysis.context;
    return grid;
}

juce::String failureMessage (const Analysis::BeatAnalysis& analysis)
{
    return analysis.context == "speech" ? juce::String (juce::String::fromUTF8 ("No musical beat \xe2\x80\x94 speech"))
                                        : juce::String ("No steady beat");
}
} // namespace tempostrip
