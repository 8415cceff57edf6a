#include "document/AudioDocument.h"

std::optional<AudioExport::PreparedExport> AudioDocument::prepareExport (const juce::File& targetFile,
                                                                         const AudioExport::ExportOptions& options,
                                                                         juce::String& error) const
{
    // Until the render lands, the published audio is an older render or the unprocessed source.
    if (! isRenderCurrent())
    {
        const auto& failure = renderPipeline.getFailure();
        error = ! failure.isEmpty() ? "Cannot export: " + failure.why
                                    : juce::String ("The effects are still rendering: export again once the render indicator stops.");
        return {};
    }
    // The render leaves such a plug-in out: a file without it would pass for the document.
    if (const auto problem = renderProblem(); problem.isNotEmpty())
    {
        error = "Cannot export: " + problem;
        return {};
    }
    AudioExport::PreparedExport prepared;
    prepared.options = options;
    prepared.options.layout = getChannelLayout();
    prepared.options.downmix = downmix;
    // A share keeps the rendered audio alive however long the export takes.
    prepared.audio = getRenderedShare();
    prepared.sampleRate = sampleRate;
    prepared.bitsPerSample = bitsPerSample;
    prepared.target = targetFile;
    return prepared;
}

bool AudioDocument::save (const juce::File& targetFile, const AudioExport::ExportOptions& options, juce::String& error) const
{
    const auto prepared = prepareExport (targetFile, options, error);
    return prepared.has_value() && AudioExport::writePrepared (*prepared, error);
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
