#include "document/AudioDocument.h"

bool AudioDocument::save (const juce::File& targetFile, const AudioExport::ExportOptions& options, juce::String& error) const
{
    // Until the render lands, the published audio is an older render or the unprocessed source.
    if (! isRenderCurrent())
    {
        error = "The effects are still rendering: export again once the render indicator stops.";
        return false;
    }
    // The render leaves such a plug-in out: a file without it would pass for the document.
    if (const auto problem = renderProblem(); problem.isNotEmpty())
    {
        error = "Cannot export: " + problem;
        return false;
    }
    auto exportOptions = options;
    exportOptions.layout = getChannelLayout();
    exportOptions.downmix = downmix;
    // A share keeps the rendered audio alive however long the export takes.
    const auto audio = getBufferShare();
    return AudioExport::exportToFile (*audio, sampleRate, bitsPerSample, targetFile, exportOptions, error);
}

bool AudioDocument::save (const juce::File& targetFile, double targetSampleRate, int bitDepth, int oggQuality) const
{
    AudioExport::ExportOptions options;
    options.sampleRate = targetSampleRate;
    options.bitsPerSample = bitDepth;
    options.oggQuality = oggQuality;
    juce::String error;
    return save (targetFile, options, error);
}
