#pragma once

#include <vector>

// Sorts the items of a swim lane into rows so that overlapping items never share one. Items
// are given in list order as on-screen spans [x0, right); touching spans may share a row.
namespace LanePacking
{
enum class Mode
{
    firstFit,  // the first row from the top whose last item ends at or before the span
    listOrder, // one row below every earlier item of the group the span overlaps
    rowPerItem // every item its own row, in list order
};

struct Span
{
    int group = 0; // already within [0, group count - 1]
    float x0 = 0.0f;
    float right = 0.0f;
};

struct Result
{
    std::vector<int> rows;      // per span
    std::vector<int> groupRows; // per group, at least 1
};

Result pack (const std::vector<Span>& spans, int groupCount, Mode mode);
} // namespace LanePacking
