/*
 * Checks how spans, each a group index with a start and an end, are packed into rows under three
 * modes. One table holds input and expected output, and a single test runs each entry through pack
 * and compares the row given to each span and the number of rows given to each group.
 */
#include "ui/timeline/LanePacking.h"

#include <gtest/gtest.h>

using LanePacking::Mode;
using LanePacking::Span;

namespace
{
struct PackingCase
{
    const char* name;
    Mode mode;
    int groupCount;
    std::vector<Span> spans;
    // rows[i] belongs to spans[i] and counts from 0 within that span's own group.
    std::vector<int> rows;
    std::vector<int> groupRows;
};

// First fit against list order: after 0..100 and 10..40, first fit puts 45..80 in row 1, which is
// free from 40 on. In list order 50..60 overlaps 30..100 in row 1 and so goes to row 2, although
// row 0 is free from 40.
const PackingCase packingCases[] = {
    { "nothing still takes one row per group", Mode::firstFit, 3, {}, {}, { 1, 1, 1 } },
    { "first fit: overlapping spans stack", Mode::firstFit, 1, { { 0, 0, 50 }, { 0, 10, 60 }, { 0, 20, 70 } }, { 0, 1, 2 }, { 3 } },
    { "first fit: touching spans share a row", Mode::firstFit, 1, { { 0, 0, 50 }, { 0, 50, 90 } }, { 0, 0 }, { 1 } },
    { "first fit: a later span fills the first free row", Mode::firstFit, 1, { { 0, 0, 100 }, { 0, 10, 40 }, { 0, 45, 80 } }, { 0, 1, 1 }, { 2 } },
    { "first fit: groups pack apart", Mode::firstFit, 2, { { 0, 0, 50 }, { 1, 10, 60 }, { 0, 10, 60 } }, { 0, 0, 1 }, { 2, 1 } },
    // A later span lies below every earlier one it overlaps, even where a row above is free.
    { "list order: below every overlapped earlier span", Mode::listOrder, 1, { { 0, 0, 100 }, { 0, 10, 40 }, { 0, 30, 80 } }, { 0, 1, 2 }, { 3 } },
    { "list order: a free row above is not taken", Mode::listOrder, 1, { { 0, 0, 40 }, { 0, 30, 100 }, { 0, 50, 60 } }, { 0, 1, 2 }, { 3 } },
    { "list order: touching spans share a row", Mode::listOrder, 1, { { 0, 0, 50 }, { 0, 50, 90 } }, { 0, 0 }, { 1 } },
    { "list order: other groups do not push", Mode::listOrder, 2, { { 0, 0, 50 }, { 1, 0, 50 }, { 0, 60, 90 } }, { 0, 0, 0 }, { 1, 1 } },
    { "row per item: counts per group in list order", Mode::rowPerItem, 2, { { 0, 0, 5 }, { 1, 100, 105 }, { 0, 200, 205 } }, { 0, 0, 1 }, { 2, 1 } },
};
} // namespace

TEST (LanePacking, RowsAndGroupHeightsFollowTheMode)
{
    for (const auto& c : packingCases)
    {
        SCOPED_TRACE (c.name);
        const auto result = LanePacking::pack (c.spans, c.groupCount, c.mode);
        EXPECT_EQ (result.rows, c.rows);
        EXPECT_EQ (result.groupRows, c.groupRows);
    }
}
