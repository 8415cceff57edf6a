#pragma once

#include "document/DocumentRecords.h"

#include <vector>

/** Effect and note ids as a project file hands them over. The program counts new ids up from
    the largest one it holds, so a stored id near the top of int would leave no room; and two
    entries under one id would let an operation by id reach only the first. Ids are kept when
    they are in range and unique; the others are renumbered, never refused, so that nothing a
    hand-edited or foreign file holds is lost.
*/
namespace ProjectIds
{
/** The largest id kept as stored: far above what a session creates, far enough below the top of
    int that every id made after it still fits.
*/
constexpr int largestStoredId = 1'000'000'000;

/** Whether a stored id is kept: 0 to largestStoredId. */
constexpr bool isInRange (int id)
{
    return id >= 0 && id <= largestStoredId;
}

/** Gives each effect whose id is out of range, or taken by an earlier one, the next free id,
    and returns the next id to hand out: above every id on the list and at least the stored
    next id (brought into range).
*/
int makeUnique (std::vector<EffectInstance>& effects, int storedNextId);

/** The same for notes; their lanes are also brought into 0 to largestStoredId, as the next note
    goes one lane above the highest.
*/
int makeUnique (std::vector<Annotation>& notes, int storedNextId);
}
