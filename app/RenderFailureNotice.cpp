#include "app/RenderFailureNotice.h"

#include "ui/look/MessageBoxes.h"

namespace
{
const juce::String noRoomTitle ("Not enough room");
const juce::String notConvertedTitle ("File not converted");
}

RenderFailureNotice::RenderFailureNotice (AudioDocument& documentToWatch, juce::Component& windowToUse)
    : document (documentToWatch), window (windowToUse)
{
    document.addChangeListener (this);
}

RenderFailureNotice::~RenderFailureNotice()
{
    document.removeChangeListener (this);
}

void RenderFailureNotice::changeListenerCallback (juce::ChangeBroadcaster*)
{
    tellRenderFailure();
    tellConversionFailure();
}

void RenderFailureNotice::tellRenderFailure()
{
    const auto& pipeline = document.getRenderPipeline();
    const auto& failure = pipeline.getFailure();
    // Once another render is on its way, the failure is no longer the news.
    if (failure.isEmpty() || pipeline.isBusy() || failure.number == toldFailure)
        return;
    toldFailure = failure.number;
    const auto title = failure.cause == RenderPipeline::Failure::Cause::noRoom ? noRoomTitle : juce::String ("Render failed");
    MessageBoxes::showWarning (title, failure.why, &window);
}

void RenderFailureNotice::tellConversionFailure()
{
    // A conversion's failure is told and then let go of, so the next one is told too.
    if (document.storageFailure.isEmpty())
        return;
    const auto tooLong = document.storageFailureCause == AudioDocument::FailureCause::tooLongToConvert;
    MessageBoxes::showWarning (tooLong ? notConvertedTitle : noRoomTitle, std::exchange (document.storageFailure, {}), &window);
}
