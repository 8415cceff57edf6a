/*
 * Shows a spectrogram picture that is computed on a pool thread and kept until the view leaves the
 * span it covers. Changes to the document, view or scale restart a timer; when it has been quiet
 * long enough, a request is planned and a job queued. The job puts its picture into a mailbox
 * guarded by a mutex and triggers an async update, which takes the picture over on the message
 * thread. A generation number on each request lets superseded pictures be dropped. The mailbox is
 * shared with the jobs, so it can outlive the view.
 */
#include "ui/timeline/SpectrogramView.h"
#include "document/RenderedReading.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/ThemeManager.h"
#include "ui/timeline/TimelineView.h"

#include <cmath>

namespace
{
const Palette& palette()
{
    return ThemeManager::getInstance().palette;
}

// The visible span [start, end) of a view, clamped to the document.
juce::Range<juce::int64> visibleSpan (const TimelineView& view, juce::int64 length, double width)
{
    // A view start before 0 or past the end is pulled to the nearest limit, so the span can be
    // empty but never reversed.
    const auto start = juce::jlimit ((juce::int64) 0, length, (juce::int64) view.viewStart);
    const auto end = juce::jlimit (start, length, (juce::int64) (view.viewStart + width * view.samplesPerPixel));
    return { start, end };
}

struct AxisLabel
{
    double hz;
    const char* text;
};
constexpr AxisLabel axisLabels[] = { { 100.0, "100" }, { 1000.0, "1k" }, { 10000.0, "10k" } };
} // namespace

// Draws one request from the rendered buffer that was published when it was made: the buffer
// is never written again, so the job reads it in place and the renderer mixes each frame to
// mono as it goes. It stops between frames when the pool asks or a newer request supersedes it.
class SpectrogramView::RenderJob : public juce::ThreadPoolJob
{
public:
    RenderJob (std::shared_ptr<RenderMailbox> mailboxToUse, RenderRequest requestToDraw, SourceAudio::SharedVersion renderedAudio)
        : juce::ThreadPoolJob ("Spectrogram"), mailbox (std::move (mailboxToUse)), request (requestToDraw), audio (std::move (renderedAudio))
    {
    }

    JobStatus runJob() override
    {
        juce::Image picture;
        // Reading is limited to what the audio holds. If nothing is left, a null picture is
        // delivered, and the view shows its placeholder text.
        const auto available = (juce::int64) audio->getNumSamples() - request.start;
        const auto n = juce::jmin (request.end - request.start, available);
        if (n > 0 && audio->getNumChannels() > 0)
        {
            spectrogram::Options options;
            options.width = request.width;
            options.height = request.height;
            options.scale = request.scale;
            options.maxHz = 0.0f;
            picture = spectrogram::render (RenderedReading::spectrogramFrames (audio), { request.start, request.start + n }, request.sampleRate, options, [this]
                                           { return shouldExit() || mailbox->generation.load() != request.generation; });
            if (picture.isNull())
                return jobHasFinished; // stopped: nobody wants this picture any more
        }
        // Gives up the job's share of the audio before the picture is handed over, so the job does
        // not hold the buffer any longer than it reads it.
        audio.reset();
        mailbox->deliver (request, std::move (picture));
        return jobHasFinished;
    }

private:
    const std::shared_ptr<RenderMailbox> mailbox;
    const RenderRequest request;
    SourceAudio::SharedVersion audio;
};

SpectrogramView::SpectrogramView (AudioDocument& doc)
    : document (doc)
{
    renderMailbox->recipient = this;
    shapeSwitch.onChange = [this] (int index)
    {
        selectionShape = index;
    };
    editButton.glyph = IconButton::glyphFromSvg ("M12 20h9 M16.5 3.5a2.12 2.12 0 0 1 3 3L7 19l-4 1 1-4Z");
    editButton.stroked = true;
    editButton.style = IconButton::toggle;
    editButton.setTooltip ("Edit");
    editButton.onClick = [this]
    {
        setEditMode (! editMode);
    };
}

SpectrogramView::~SpectrogramView()
{
    setEditMode (false);
    stopTimer();
    // The order matters from here: raise the generation, cut off the mailbox, wait for the jobs,
    // then cancel the update. An update cancelled earlier could be posted again by a job still
    // delivering.
    ++renderGeneration;
    {
        const std::lock_guard<std::mutex> lock (renderMailbox->mutex);
        renderMailbox->recipient = nullptr;
        renderMailbox->image = {};
        renderMailbox->ready = false;
    }
    // Asks running jobs to exit and waits up to five seconds. A job that takes longer finds no
    // recipient in the mailbox it shares.
    renderPool.removeAllJobs (true, 5000);
    cancelPendingUpdate();
    scaleBox.setLookAndFeel (nullptr);
}

//==============================================================================
// Attaching and following the view

void SpectrogramView::attach (TimelineView& newView)
{
    view = &newView;
    // attach can run more than once; the guard keeps the three entries from being added again.
    if (! scaleBoxFilled)
    {
        scaleBoxFilled = true;
        scaleBox.addItem ("Log", 1);
        scaleBox.addItem ("Mel", 2);
        scaleBox.addItem ("Linear", 3);
        scaleBox.setJustificationType (juce::Justification::centredLeft);
        scaleBox.setLookAndFeel (&combolnf::lookAndFeel());
        scaleBox.onChange = [this]
        {
            scaleBoxChanged();
        };
    }
    // Combo box id 0 means no selection, so ids are the scale's value plus one. No notification is
    // sent, as the scale itself has not changed.
    scaleBox.setSelectedId ((int) scale + 1, juce::dontSendNotification);
    newView.addAndMakeVisible (scaleBox);
    newView.addAndMakeVisible (editButton);
    editButton.toggledOn = editMode;
    newView.addChildComponent (shapeSwitch);
    shapeSwitch.setVisible (editMode);
    placeControls();
    requestRender();
    repaintView();
}

void SpectrogramView::detach()
{
    setEditMode (false);
    if (view != nullptr)
    {
        view->removeChildComponent (&scaleBox);
        view->removeChildComponent (&editButton);
        view->removeChildComponent (&shapeSwitch);
    }
    view = nullptr;
}

void SpectrogramView::placeControls()
{
    if (view == nullptr)
        return;
    const auto area = view->contentArea();
    // The lower bound of 22 leaves the box at least 10 pixels wide in a narrow gutter; a gutter of
    // 60 gives 48.
    scaleBox.setBounds (6, 46, juce::jmax (view->gutterWidth, 22) - 12, 20);
    editButton.setBounds (area.getRight() - 32, area.getY() + 8, 24, 22);
    shapeSwitch.setBounds (area.getRight() - 190, area.getY() + 8, 150, 22);
}

void SpectrogramView::repaintView()
{
    if (view != nullptr)
        view->repaint();
}

void SpectrogramView::documentChanged (const TimelineView&)
{
    reconcileOverlay();
    requestRender();
    repaintView();
}

void SpectrogramView::viewChanged (const TimelineView& timeline)
{
    placeControls();
    if (! cacheCoversView (timeline))
        requestRender(); // a burst of zoom or scroll steps renders once, after the last
    repaintView();
}

bool SpectrogramView::cacheCoversView (const TimelineView& timeline) const
{
    // Zoom may differ by a thousandth before the picture counts as stale: one made at 100 samples
    // per pixel serves 100.05 but not 100.2. A stored value of 0 means there is no picture.
    if (imageSamplesPerPixel <= 0.0 || std::abs (imageSamplesPerPixel - timeline.samplesPerPixel) > 0.001 * imageSamplesPerPixel)
        return false;
    if (image.isNull() || imageScale != scale)
        return false;
    const auto span = visibleSpan (timeline, document.getLength(), juce::jmax ((double) timeline.contentWidth(), 1.0));
    return imageStart <= span.getStart() && imageEnd >= span.getEnd();
}

//==============================================================================
// Scale

void SpectrogramView::scaleBoxChanged()
{
    const int id = scaleBox.getSelectedId();
    // Ignores an empty selection and the scale already in use, so neither starts a render.
    if (id < 1 || id - 1 == (int) scale)
        return;
    scale = (spectrogram::FreqScale) (id - 1);
    scaleBox.setSelectedId (id, juce::dontSendNotification);
    requestRender();
    repaintView();
}

void SpectrogramView::setScale (spectrogram::FreqScale newScale)
{
    if (newScale == scale)
        return;
    scale = newScale;
    scaleBox.setSelectedId ((int) scale + 1, juce::dontSendNotification);
    requestRender();
    repaintView();
}

// Must use the same scale and maxHz as RenderJob, otherwise the axis labels would not line up with
// the picture's rows.
spectrogram::Options SpectrogramView::axisOptions() const
{
    spectrogram::Options options;
    options.scale = scale;
    options.maxHz = 0.0f;
    return options;
}

float SpectrogramView::hzToY (double hz, juce::Rectangle<int> area, double sampleRate) const
{
    // Row r of an h-row picture stands for the fraction 1 - r / (h - 1); the picture is as tall
    // as the area, so that row is the area's pixel row r.
    const auto frac = spectrogram::imageHzToFrac ((float) hz, juce::jmax (sampleRate, 1.0), axisOptions());
    // With the area at y 20 and 101 rows high, a fraction of 0.75 lands on 20 + 0.25 * 100 = 45.
    return (float) area.getY() + (1.0f - frac) * (float) juce::jmax (area.getHeight() - 1, 1);
}

// The inverse of hzToY. A y above or below the area is held at its edge, and the result stays
// between 0 and half the sample rate.
double SpectrogramView::yToHz (float y, juce::Rectangle<int> area, double sampleRate) const
{
    const auto rate = juce::jmax (sampleRate, 1.0);
    const auto frac = juce::jlimit (0.0f, 1.0f, 1.0f - (y - (float) area.getY()) / (float) juce::jmax (area.getHeight() - 1, 1));
    return juce::jlimit (0.0, rate / 2.0, (double) spectrogram::imageFracToHz (frac, rate, axisOptions()));
}

//==============================================================================
// Rendering

SpectrogramView::RenderRequest SpectrogramView::planRender (const TimelineView& timeline, juce::int64 length)
{
    // Scale and generation are left for scheduleRender to fill in. For an empty document the
    // default request is returned.
    RenderRequest request;
    if (length <= 0)
        return request;
    const auto area = timeline.contentArea();
    const int w = juce::jmax (area.getWidth(), 1);
    const double spp = timeline.samplesPerPixel;
    const auto span = visibleSpan (timeline, length, (double) w);
    // One screen of margin on either side: scrolling by up to a screen needs no new picture.
    const auto margin = (juce::int64) (spp * (double) w);
    // At 100 samples per pixel and 800 pixels, a view from 200000 to 280000 asks for 120000 to
    // 360000, which makes 2400 columns. Near the document's ends the margin is cut off.
    request.start = juce::jlimit ((juce::int64) 0, length, span.getStart() - margin);
    request.end = juce::jlimit (request.start, length, span.getEnd() + margin);
    const auto width = std::llround ((double) (request.end - request.start) / spp);
    // Capped at three screens plus a few columns for rounding, which bounds the size of the image.
    request.width = width < 1 ? 1 : (int) juce::jmin (width, (long long) (3 * w + 8));
    request.height = juce::jmax (area.getHeight(), 1);
    request.sampleRate = timeline.sampleRate();
    request.samplesPerPixel = spp;
    return request;
}

void SpectrogramView::scheduleRender()
{
    if (view == nullptr)
        return;
    const auto length = document.getLength();
    if (length <= 0)
    {
        image = {};
        imageStart = imageEnd = 0;
        imageSamplesPerPixel = 0.0;
        repaintView();
        return;
    }

    // A new number makes handleAsyncUpdate discard a picture requested earlier, even if its job
    // has already delivered it.
    const int generation = ++renderGeneration;
    // Drops queued jobs without interrupting a running one or waiting for it, so the message
    // thread is not held up.
    renderPool.removeAllJobs (false, 0);
    // A recording grows with every block: it is drawn once the take ends.
    if (document.isRecording())
        return;

    auto request = planRender (*view, length);
    request.scale = scale;
    request.generation = generation;
    // The pool owns the job and deletes it. The job keeps its own share of the rendered audio, so
    // the document can publish a newer version meanwhile.
    renderPool.addJob (new RenderJob (renderMailbox, request, document.getRenderedShare()), true);
}

void SpectrogramView::requestRender()
{
    // Each request restarts the wait, so a steady stream of them postpones the render until it
    // pauses.
    lastRenderRequestMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (debounceMs);
}

void SpectrogramView::timerCallback()
{
    // JUCE's timer thread counts the time it slept before a timer was started against that
    // timer, so the first tick after an idle spell can come early: the quiet time is measured.
    const auto quietMs = juce::Time::getMillisecondCounterHiRes() - lastRenderRequestMs;
    // One millisecond early is accepted. With a wait of 100 ms and 40.5 ms of quiet, the timer is
    // set again for the remaining 60 ms.
    if (quietMs < (double) debounceMs - 1.0)
    {
        startTimer (juce::jmax (1, (int) std::ceil ((double) debounceMs - quietMs)));
        return;
    }
    // JUCE timers repeat, so it has to be stopped or the render would be scheduled again and
    // again.
    stopTimer();
    scheduleRender();
}

// Called from the pool thread. It answers false once the view has gone; a picture not yet
// collected is replaced, so the mailbox holds just the latest.
bool SpectrogramView::RenderMailbox::deliver (RenderRequest finished, juce::Image picture)
{
    const std::lock_guard<std::mutex> lock (mutex);
    if (recipient == nullptr)
        return false;
    image = std::move (picture);
    request = finished;
    ready = true;
    // Under the lock: the view's destructor cannot pass its own clearing of the recipient
    // before this call is over, and then cancels what it posted.
    recipient->triggerAsyncUpdate();
    return true;
}

void SpectrogramView::deliverRender (RenderRequest request, juce::Image picture)
{
    renderMailbox->deliver (request, std::move (picture));
}

void SpectrogramView::handleAsyncUpdate()
{
    juce::Image picture;
    RenderRequest description;
    {
        auto& mailbox = *renderMailbox;
        const std::lock_guard<std::mutex> lock (mailbox.mutex);
        if (! mailbox.ready)
            return;
        // Moved out under the lock, so a job can deliver again while the rest of this method runs
        // without it.
        picture = std::move (mailbox.image);
        mailbox.image = {};
        description = mailbox.request;
        mailbox.ready = false;
    }
    if (description.generation != renderGeneration.load())
        return;
    image = std::move (picture);
    // These fields describe the picture and must change together with it: painting places it by
    // them, and cacheCoversView judges by them whether it still serves.
    imageStart = description.start;
    imageEnd = description.end;
    imageSamplesPerPixel = description.samplesPerPixel;
    imageScale = description.scale;
    repaintView();
}

//==============================================================================
// Painting

void SpectrogramView::paintContent (juce::Graphics& g, juce::Rectangle<int> area, const TimelineView& timeline)
{
    {
        juce::Graphics::ScopedSaveState state (g);
        g.reduceClipRegion (area);
        if (image.isValid())
        {
            g.setOpacity (1.0f);
            // Placed by its own sample range, not the view's, so an older picture shifts and
            // stretches with scrolling and zooming until the new one arrives.
            const auto x1 = timeline.sampleToX (imageStart);
            const auto x2 = timeline.sampleToX (imageEnd);
            if (x2 > x1)
                g.drawImage (image, juce::Rectangle<float> (x1, (float) area.getY(), x2 - x1, (float) area.getHeight()),
                             juce::RectanglePlacement::stretchToFit);
        }
        else
        {
            g.setColour (palette().textDim);
            g.setFont (juce::Font (12.0f, juce::Font::plain));
            g.drawText (juce::String::fromUTF8 ("Rendering spectrogram\xe2\x80\xa6"), area, juce::Justification::centred, true);
        }
    }
    // A fresh state, so the opacity, font and colour set for the picture do not carry over into
    // the overlays.
    juce::Graphics::ScopedSaveState state (g);
    g.reduceClipRegion (area);
    paintOverlays (g, area);
}

void SpectrogramView::paintGutter (juce::Graphics& g, juce::Rectangle<int> gutter, const TimelineView& timeline)
{
    const auto& p = palette();
    const int w = gutter.getWidth();
    const int height = gutter.getHeight();
    g.setColour (p.inset);
    g.fillRect (0, 26, w, height - 26);
    g.setColour (p.textDim);
    g.setFont (juce::Font (10.0f, juce::Font::plain));
    g.drawText ("FREQ", juce::Rectangle<int> (6, 32, w - 10, 12), juce::Justification::centredLeft, false);

    const double rate = timeline.sampleRate();
    // Written as a negation so that a NaN rate is turned away as well.
    if (! (rate > 0.0))
        return;
    const auto area = timeline.contentArea();
    g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 9.5f, juce::Font::plain));
    for (const auto& label : axisLabels)
    {
        // Leaves out labels at or above half the sample rate: at 16000 Hz the 10k label is
        // skipped.
        if (label.hz >= rate / 2.0)
            continue;
        // Measured in the content area, not the gutter, so the tick sits level with the picture's
        // row.
        const int y = (int) hzToY (label.hz, area, rate);
        g.setColour (p.textDim.withAlpha (0.4f));
        g.fillRect (w - 4, y, 4, 1);
        g.setColour (p.textDim);
        g.drawText (label.text, juce::Rectangle<int> (6, y - 7, w - 12, 14), juce::Justification::centredRight, false);
    }
}
