#include "app/RenderFailureNotice.h"

#include "ui/look/MessageBoxes.h"

namespace
{
const juce::String noRoomTitle ("Not enough room");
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
    tellEffectFailure();
    tellStorageFailures();
}

void RenderFailureNotice::tellEffectFailure()
{
    const auto& pipeline = document.getRenderPipeline();
    const auto& why = pipeline.getRenderFailure();
    // The failure outlives its render: once another render is published or on its way, it is
    // no longer the news.
    if (why.isEmpty() || pipeline.isCurrent() || pipeline.isBusy())
        return;
    const auto failed = pipeline.share();
    if (toldRender.lock() == failed)
        return;
    toldRender = failed;
    MessageBoxes::showWarning ("Render failed", why, &window);
}

void RenderFailureNotice::tellStorageFailures()
{
    const auto& renderWhy = document.getRenderPipeline().getFailure();
    if (renderWhy.isEmpty())
        renderRoomTold = false;
    else if (! std::exchange (renderRoomTold, true))
        MessageBoxes::showWarning (noRoomTitle, renderWhy, &window);

    // A conversion's failure is told and then let go of, so the next one is told too.
    if (document.storageFailure.isNotEmpty())
        MessageBoxes::showWarning (noRoomTitle, std::exchange (document.storageFailure, {}), &window);
}
