#pragma once

#include "analysis/SpectralMask.h"

#include <juce_core/juce_core.h>

class AudioDocument;

/** What the spectral edits of one document may hold together (ProjectBounds): the editor and the
    assistant check it before they make or extend an edit, so that every document they build
    still fits a project file. Projects saved before the budget existed open as they are.
*/
namespace SpectralEditBudget
{
/** Polygon corners and shapes (regions of any outline). */
struct Use
{
    size_t corners = 0;
    size_t shapes = 0;
};

Use of (const SpectralMask& mask);

/** Over every Spectral Edit on the document's stack. */
Use of (const AudioDocument& doc);

/** The polygon corners the document can still take. */
size_t cornersLeft (const AudioDocument& doc);

/** Whether the document's edits can take what added holds besides what they hold. */
bool hasRoomFor (const AudioDocument& doc, const SpectralMask& added);

/** The refusal, with what the document's edits hold now. */
juce::String fullMessage (const AudioDocument& doc);
}
