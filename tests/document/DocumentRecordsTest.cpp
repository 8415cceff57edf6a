/*
 * Checks plain value types without building a document: how a selection is ordered and clamped,
 * which differences count between beat grids, and what a default effect slot holds.
 */
#include "document/DocumentRecords.h"
#include "document/Selection.h"

#include <gtest/gtest.h>

TEST (Selection, ClampToOrdersAndLimitsBothEnds)
{
    struct Case
    {
        juce::int64 start, end, length, wantStart, wantEnd;
    };
    // The first row needs both swap and limit: 900..100 ends as 100..500. A range wholly outside
    // collapses to the nearer end, so 600..700 becomes 500..500.
    const Case cases[] = {
        { 900, 100, 500, 100, 500 },
        { -20, -5, 500, 0, 0 },
        { 600, 700, 500, 500, 500 },
        { 100, 200, 500, 100, 200 },
        { 10, 20, 0, 0, 0 },
    };
    for (const auto& c : cases)
    {
        Selection s { c.start, c.end };
        s.clampTo (c.length);
        EXPECT_EQ (s.start, c.wantStart) << c.start << ".." << c.end;
        EXPECT_EQ (s.end, c.wantEnd) << c.start << ".." << c.end;
    }
}

TEST (Selection, NormaliseSwapsOnlyReversedEnds)
{
    Selection reversed { 30, 10 };
    reversed.normalise();
    EXPECT_EQ (reversed.start, 10);
    EXPECT_EQ (reversed.end, 30);

    Selection ordered { 10, 30 };
    ordered.normalise();
    EXPECT_EQ (ordered.start, 10);
    EXPECT_EQ (ordered.end, 30);
}

TEST (BeatGrid, ComparisonIgnoresOnlyTheAuthor)
{
    BeatGrid a;
    a.set = true;
    a.bpm = 98.5;
    a.beats = { 0.5, 1.1, 1.7 };
    a.context = "music";
    a.author = "agent";

    BeatGrid b = a;
    EXPECT_EQ (b.beats, a.beats);
    EXPECT_EQ (b.context, "music");
    b.author = "user";
    EXPECT_TRUE (a.sameGridAs (b));

    // One beat moved by 0.0000001 already makes the grids differ, so beat times get no tolerance
    // of that size.
    b.beats[1] = 1.1000001;
    EXPECT_FALSE (a.sameGridAs (b));

    // Copied from a, not from the altered b, so the anchor is the only difference.
    BeatGrid c = a;
    c.anchor = 1;
    EXPECT_FALSE (a.sameGridAs (c));
}

TEST (EffectInstance, DefaultIsTheEmptySlot)
{
    EffectInstance empty;
    EXPECT_EQ (empty.id, 0);
    EXPECT_EQ (empty.effect, nullptr);
    EXPECT_TRUE (empty.region.fullFile);
    EXPECT_EQ (empty.region.start, 0);
    EXPECT_EQ (empty.region.end, 0);
    EXPECT_TRUE (empty.channels.empty());
    EXPECT_TRUE (empty.enabled);
    EXPECT_FALSE (empty.orphaned);
}
