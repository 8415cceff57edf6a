#pragma once

#include "effects/Effect.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>
#include <vector>

// Where an effect instance applies. A full-file region covers the whole document whatever
// its length; start and end are then kept but ignored.
struct EffectRegion
{
    bool fullFile = true;
    juce::int64 start = 0;
    juce::int64 end = 0;
};

// One effect on a document's stack. Move-only: it owns its effect.
struct EffectInstance
{
    int id = 0;
    std::unique_ptr<Effect> effect;
    EffectRegion region;
    std::vector<int> channels; // empty: every channel
    bool enabled = true;
    bool orphaned = false; // an edit emptied the region; never rendered

    EffectInstance() = default;
    EffectInstance (EffectInstance&&) = default;
    EffectInstance& operator= (EffectInstance&&) = default;
    EffectInstance (const EffectInstance&) = delete;
    EffectInstance& operator= (const EffectInstance&) = delete;
};

// The placement part of one instance, saved around region changes and edits.
struct EffectRegionState
{
    int id = 0;
    EffectRegion region;
    bool enabled = true;
    bool orphaned = false;
};

// One time note.
struct Annotation
{
    int id = 0;
    juce::int64 start = 0;
    juce::int64 end = 0;
    juce::String text;
    juce::String author;
    int lane = 0;
};

// The document's single tempo grid.
struct BeatGrid
{
    bool set = false;
    double bpm = 120.0;
    int beatsPerBar = 4;
    int beatUnit = 4;
    juce::int64 anchor = 0;
    std::vector<double> beats; // seconds
    float confidence = 1.0f;
    juce::String context;
    juce::String author;

    // Equal in everything but the author; floating-point fields compare exactly.
    bool sameGridAs (const BeatGrid& other) const;
};
