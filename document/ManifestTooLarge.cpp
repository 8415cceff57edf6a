/*
 * Builds the refusal text by measuring each effect, and the notes as a whole, as JSON text and
 * naming the largest.
 */
#include "document/ManifestTooLarge.h"

#include "document/ProjectEntryReading.h"

namespace
{
// As the manifest writes it, less the indentation of its place there.
juce::int64 bytesOf (const juce::var& part)
{
    return (juce::int64) juce::JSON::toString (part, false, 15).getNumBytesAsUTF8();
}

juce::String sizeText (juce::int64 bytes)
{
    return juce::File::descriptionOfSizeInBytes (bytes);
}
}

namespace ManifestTooLarge
{
juce::String message (const juce::var& effects, const juce::var& notes, juce::int64 manifestBytes)
{
    juce::String largest;
    juce::int64 largestBytes = 0;
    if (const auto* list = effects.getArray())
    {
        for (int i = 0; i < list->size(); ++i)
        {
            const auto& effect = list->getReference (i);
            // Strictly larger, so of two equal effects the one earlier in the list is named.
            if (const auto bytes = bytesOf (effect); bytes > largestBytes)
            {
                largestBytes = bytes;
                largest = "effect " + juce::String (i + 1) + " on the stack, \"" + effect.getProperty ("name", {}).toString() + "\",";
            }
        }
    }
    // An empty list is skipped, as its brackets alone have a size and could be named as the
    // largest part.
    if (const auto* list = notes.getArray(); list != nullptr && ! list->isEmpty())
    {
        if (const auto bytes = bytesOf (notes); bytes > largestBytes)
        {
            largestBytes = bytes;
            largest = "the notes";
        }
    }

    // The excess is a plain difference, so this expects manifestBytes above the limit. With no
    // effects and no notes, the sentence goes on without naming a part.
    auto text = "The project's settings are " + sizeText (manifestBytes - ProjectEntryReading::manifestLimit) + " too large for a project file";
    if (largest.isNotEmpty())
        text << ": the largest part is " << largest << " at " << sizeText (largestBytes);
    return text + ". Remove some effects or notes, then save again.";
}
}
