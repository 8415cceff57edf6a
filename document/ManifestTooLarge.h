#pragma once

#include <juce_core/juce_core.h>

/** The refusal of a project whose manifest is too large to be opened again, naming its largest
    part so that the user knows what to remove.
*/
namespace ManifestTooLarge
{
/** effects and notes are the manifest's lists as stored; manifestBytes its whole size. The
    message says by how much it is too large and names its largest part: one effect (by its
    place on the stack and its name) or the notes together.
*/
juce::String message (const juce::var& effects, const juce::var& notes, juce::int64 manifestBytes);
}
