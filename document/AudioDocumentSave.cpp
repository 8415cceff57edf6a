#include "document/AudioDocument.h"

bool AudioDocument::save (const juce::File& targetFile, const AudioExport::ExportOptions& options, juce::String& error) const
{
    // Until a loaded stack's heavy passes are done, the published audio is the unprocessed source.
    if (isPreparing())
    {
        error = "The effects are still rendering: export again once the render indicator stops.";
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
