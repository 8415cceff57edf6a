/*
 * Repairs ids in place through one template shared by effects and notes, which differ only in the
 * clamp on note lanes.
 */
#include "document/ProjectIds.h"

#include <algorithm>
#include <unordered_set>

namespace
{
template <typename Item>
int renumber (std::vector<Item>& items, int storedNextId)
{
    // The count of items bounds how far past largestStoredId the renumbering can reach.
    int next = std::clamp (storedNextId, 1, ProjectIds::largestStoredId + 1);
    // Has to finish before any id is handed out, or a new id could equal one stored further on.
    // Ids 5, 5, -1 with storedNextId 2 become 5, 6, 7, and 8 is returned.
    for (const auto& item : items)
        if (ProjectIds::isInRange (item.id))
            next = std::max (next, item.id + 1);

    std::unordered_set<int> taken;
    for (auto& item : items)
        if (! ProjectIds::isInRange (item.id) || ! taken.insert (item.id).second)
            item.id = next++;
    return next;
}
}

namespace ProjectIds
{
int makeUnique (std::vector<EffectInstance>& effects, int storedNextId)
{
    return renumber (effects, storedNextId);
}

int makeUnique (std::vector<Annotation>& notes, int storedNextId)
{
    for (auto& note : notes)
        note.lane = std::clamp (note.lane, 0, largestStoredId);
    return renumber (notes, storedNextId);
}
}
