/*
 * Compares two tempo grids field by field, tempo and beats included even when neither grid is set.
 */
#include "document/DocumentRecords.h"

bool BeatGrid::sameGridAs (const BeatGrid& other) const
{
    return set == other.set && bpm == other.bpm && beatsPerBar == other.beatsPerBar && beatUnit == other.beatUnit && anchor == other.anchor && confidence == other.confidence && context == other.context && beats == other.beats;
}
