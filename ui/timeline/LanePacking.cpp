/*
 * Gives each span a row within its group by one of three strategies, then derives how many rows
 * each group needs. Groups do not affect each other, and results keep the order of the input. The
 * group numbers are used as indices unchecked, so callers must keep them in range.
 */
#include "ui/timeline/LanePacking.h"

#include <algorithm>

namespace LanePacking
{
namespace
{
    // Each row remembers the right edge of the last span put into it.
    void packFirstFit (const std::vector<Span>& spans, Result& result, int groupCount)
    {
        // Only the last right edge counts, so a gap further left is not reused. [0, 10), [5, 15),
        // [10, 20) get rows 0, 1, 0.
        std::vector<std::vector<float>> rowEdges ((size_t) groupCount);
        for (size_t i = 0; i < spans.size(); ++i)
        {
            auto& edges = rowEdges[(size_t) spans[i].group];
            const auto free = std::find_if (edges.begin(), edges.end(), [&] (float edge)
                                            { return edge <= spans[i].x0; });
            if (free != edges.end())
            {
                *free = spans[i].right;
                result.rows[i] = (int) (free - edges.begin());
            }
            else
            {
                result.rows[i] = (int) edges.size();
                edges.push_back (spans[i].right);
            }
        }
    }

    // Strict overlap, so touching spans stay on one row here too.
    void packListOrder (const std::vector<Span>& spans, Result& result)
    {
        // A row above may stay empty: [0, 10), [5, 15), [12, 20) get rows 0, 1, 2, because the
        // third overlaps the second. Each span is compared with all earlier ones, so the cost
        // grows with the square of the count.
        for (size_t i = 0; i < spans.size(); ++i)
        {
            int row = 0;
            for (size_t j = 0; j < i; ++j)
                if (spans[j].group == spans[i].group && spans[j].x0 < spans[i].right && spans[i].x0 < spans[j].right)
                    row = std::max (row, result.rows[j] + 1);
            result.rows[i] = row;
        }
    }

    void packRowPerItem (const std::vector<Span>& spans, Result& result, int groupCount)
    {
        std::vector<int> counts ((size_t) groupCount, 0);
        for (size_t i = 0; i < spans.size(); ++i)
            result.rows[i] = counts[(size_t) spans[i].group]++;
    }
} // namespace

Result pack (const std::vector<Span>& spans, int groupCount, Mode mode)
{
    groupCount = std::max (groupCount, 1);
    Result result;
    result.rows.assign (spans.size(), 0);
    if (mode == Mode::firstFit)
        packFirstFit (spans, result, groupCount);
    else if (mode == Mode::listOrder)
        packListOrder (spans, result);
    else
        packRowPerItem (spans, result, groupCount);

    // Starting at 1 keeps a row for a group without items.
    result.groupRows.assign ((size_t) groupCount, 1);
    for (size_t i = 0; i < spans.size(); ++i)
        result.groupRows[(size_t) spans[i].group] = std::max (result.groupRows[(size_t) spans[i].group], result.rows[i] + 1);
    return result;
}
} // namespace LanePacking
