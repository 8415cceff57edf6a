// The tempo strip of the time line: its drawing, hit boxes, tooltips, inline fields and the
// background beat analysis.

#include "analysis/RhythmAnalysis.h"
#include "document/RenderedReading.h"
#include "ui/look/ThemeManager.h"
#include "ui/timeline/InlineFieldLnF.h"
#include "ui/timeline/TimelineView.h"

#include <cmath>

namespace
{
// Draws the tempo strip, turns presses on it into actions and runs the beat analysis behind it.
// analyzeBeat starts a job on the view's pool, or waits for a recording or a render to finish; the
// job's result returns through deliverBeatResult on the message thread. beatGeneration ties these
// steps together: raising it makes earlier jobs and callbacks stale. Analysis results and edits of
// the inline fields both end in the document's beat grid, from which the strip is painted. Hit
// boxes, field bounds and drawing share the same fixed pixel layout and must change together.
const Palette& palette()
{
    return ThemeManager::getInstance().palette;
}

// Shared by the badge and the marks of the individual beats.
const juce::Colour warning { 0xffe0a030 };

// Right edge of the fields: the gutter width kept between 127 and 155 px.
int fieldsEdge (int gutterWidth)
{
    // A gutter of 100 still gives 127 and one of 200 gives 155, so the fields keep a workable
    // width and do not spread out in a wide gutter.
    return juce::jlimit (127, 155, gutterWidth);
}

juce::Rectangle<float> rect (float x, float y, float w, float h)
{
    return { x, y, w, h };
}

Analysis::BeatAnalysis analyseBeats (const Analysis::AudioBlocks& audio, juce::int64 numSamples, double rate,
                                     const std::function<bool()>& shouldStop)
{
#if DOREZ_NEURAL_MODELS
    return Analysis::analyzeBeats (audio, numSamples, rate, 0.0f, shouldStop);
#else
    // Without the sound classifier the content is unknown and the whole audio is measured.
    Analysis::BeatAnalysis result;
    // The range is end exclusive and covers the whole audio.
    const juce::Range<juce::int64> whole { 0, numSamples };
    const auto tempo = Analysis::detectTempo (audio, whole, rate, shouldStop);
    result.bpm = tempo.bpm;
    result.confidence = tempo.confidence;
    // The beats are searched for with the tempo just found, so detectTempo has to run first.
    result.beats = Analysis::detectBeats (audio, whole, rate, result.bpm, shouldStop);
    // A stopped analysis may hold partial values, so it never counts as having found a beat.
    // shouldStop may be an empty function and is tested before the call.
    result.hasBeat = result.bpm > 0.0f && ! (shouldStop && shouldStop());
    // Beat times are in seconds: a first beat at 0.5 s and a rate of 48000 give sample 24000.
    // Without beats the position is 0.
    result.firstBeatSample = result.beats.empty() ? 0 : (juce::int64) std::llround (rate * result.beats.front());
    result.analyzedEnd = whole.getEnd();
    return result;
#endif
}
} // namespace

// Analyses the rendered audio as it was when the request was made. It stops inside the
// analysis as soon as a newer request, the end of the view or the pool asks it to.
class TimelineView::BeatJob : public juce::ThreadPoolJob
{
public:
    // The counter is held by reference, to see later requests, while the generation, audio and
    // rate are fixed for this job.
    BeatJob (TimelineView& owner, int requestGeneration, SourceAudio::SharedVersion renderedAudio, double rate)
        : juce::ThreadPoolJob ("BeatAnalysis"), view (&owner), generations (owner.beatGeneration), generation (requestGeneration), audio (std::move (renderedAudio)), sampleRate (rate)
    {
    }

    JobStatus runJob() override
    {
        // The view's destructor waits for this job, so its generation counter outlives it.
        const auto stale = [this]
        {
            // True once the pool asks the job to exit or the view's counter has moved past this
            // request.
            return shouldExit() || generations.load() != generation;
        };
        // The analysis reads a long take's pieces a block at a time: no mix of it is held.
        auto result = analyseBeats (*RenderedReading::blocksOf (audio, stale), audio->getNumSamples(), sampleRate, stale);
        // The job gives up its share of the audio here, so that it does not hold the buffer while
        // the result is on its way.
        audio.reset();
        // A stale result is not even posted. deliverBeatResult checks the generation again, since
        // a newer request can come in before the message is handled.
        if (! stale())
            juce::MessageManager::callAsync ([target = view, requestGeneration = generation, found = std::move (result)]
                                             {
                                                 if (auto* owner = target.getComponent())
                                                     owner->deliverBeatResult (requestGeneration, found); });
        return jobHasFinished;
    }

private:
    juce::Component::SafePointer<TimelineView> view;
    const std::atomic<int>& generations;
    const int generation;
    SourceAudio::SharedVersion audio;
    const double sampleRate;
};

//==============================================================================
// Visibility and document changes

void TimelineView::setTempoStripVisible (bool shouldBeVisible)
{
    if (shouldBeVisible == tempoStripVisible)
        return;
    tempoStripVisible = shouldBeVisible;
    if (! tempoStripVisible && fieldEditor != nullptr)
    {
        // Hiding drops the edit: the editor's focus loss must not commit it on the way out.
        fieldEditor->onFocusLost = nullptr;
        fieldEditor.reset();
        // Left set, it would keep paintStripFields from drawing this field when the strip is shown
        // again.
        editingField = StripField::None;
    }
    // The strip's height has been added to or taken from the room for the lanes, so the scroll bar
    // is updated before others hear of the new layout.
    updateLaneScrollBar();
    notifyViewChanged();
}

void TimelineView::reactToBeatGrid()
{
    if (document.beatGrid.set && ! tempoStripVisible)
        setTempoStripVisible (true);

    if (document.isRecording())
    {
        // The take replaces the audio being analysed: start again once it has ended.
        if (beatAnalysisRunning && ! beatAnalysisAwaitsRecordingEnd)
        {
            cancelBeatJob();
            beatAnalysisAwaitsRecordingEnd = true;
        }
    }
    else if (beatAnalysisAwaitsRecordingEnd)
    {
        // Reached on the first call after the recording has ended; startBeatJob clears the flag,
        // so it happens once.
        startBeatJob();
    }
}

bool TimelineView::isInTempoStripRow (float y) const
{
    // The row is half open: with a ruler of 26 and a strip of 22 it covers y from 26 up to, but
    // not including, 48.
    return y >= (float) rulerHeight && y < (float) (rulerHeight + tempoStripHeight);
}

//==============================================================================
// Beat analysis

void TimelineView::analyzeBeat()
{
    // A request made while one is running or waiting is ignored, so there is one analysis at a
    // time.
    if (isEmptyDocument() || beatAnalysisRunning)
        return;
    beatAnalysisRunning = true;
    spinnerFrame = 0;
    // At 24 frames a second the 48 spinner steps make one turn in two seconds.
    startTimerHz (24);
    if (document.isRecording())
        beatAnalysisAwaitsRecordingEnd = true;
    else
        startBeatJob();
    repaint();
}

void TimelineView::startBeatJob()
{
    beatAnalysisAwaitsRecordingEnd = false;
    // Taking a new generation makes any earlier job or waiting callback stale before the new
    // request begins.
    const int generation = ++beatGeneration;
    beatAnalysisAwaitsRender = ! document.isRenderCurrent();
    if (beatAnalysisAwaitsRender)
    {
        // When the render is done, startBeatJob runs again from the top, with a new generation and
        // a fresh test of the render. The generation check drops the callback if the request was
        // cancelled or replaced in the meantime.
        document.whenRendered ([view = juce::Component::SafePointer<TimelineView> (this), generation] (bool rendered)
                               {
                                   auto* owner = view.getComponent();
                                   if (owner != nullptr && rendered && generation == owner->beatGeneration.load())
                                       owner->startBeatJob(); });
        return;
    }
    // The pool owns the job and deletes it when it has finished. The job gets its own share of the
    // audio, so the buffer stays alive while it is read.
    beatPool.addJob (new BeatJob (*this, generation, document.getRenderedShare(), sampleRate()), true);
}

void TimelineView::cancelBeatJob()
{
    // A job already running is stopped by this change alone: removeAllJobs is told not to
    // interrupt it and does not wait, and just takes queued jobs out.
    ++beatGeneration;
    beatAnalysisAwaitsRender = false;
    beatPool.removeAllJobs (false, 0);
}

void TimelineView::deliverBeatResult (int generation, const Analysis::BeatAnalysis& result)
{
    // Nothing may be touched for an old request, because the running flag and the timer now belong
    // to the newer one.
    if (generation != beatGeneration.load())
        return;
    beatAnalysisRunning = false;
    stopTimer();
    if (auto grid = tempostrip::analysedGrid (document.beatGrid, result))
    {
        // A message left from an earlier failure would otherwise go on showing the badge beside
        // the new grid.
        beatMessage.clear();
        document.setBeatGrid (std::move (*grid), "user");
    }
    else
    {
        // The document's grid stays as it was; the message is what badgeShown and badgeTooltip are
        // given.
        beatMessage = tempostrip::failureMessage (result);
    }
    repaint();
}

void TimelineView::timerCallback()
{
    spinnerFrame = (spinnerFrame + 1) % 48;
    // Just the analyse button is redrawn, the same box that stripHitAt tests. A hidden strip needs
    // no repaint, but the analysis goes on.
    if (tempoStripVisible)
        repaint (23, 27, 20, 20);
    if (! beatAnalysisRunning)
        stopTimer();
}

//==============================================================================
// Hit boxes, presses and tooltips

TimelineView::StripHit TimelineView::stripHitAt (juce::Point<float> p) const
{
    if (! tempoStripVisible || ! isInTempoStripRow (p.y))
        return StripHit::none;
    // The fields are placed back from this edge, not from the gutter's. At a gutter of 150 the
    // tempo spans x 45 to 98, the numerator 110 to 125 and the denominator 133 to 148.
    const auto f = (float) fieldsEdge (gutterWidth);
    const auto g = (float) gutterWidth;
    if (rect (2, 27, 20, 20).contains (p))
        return StripHit::close;
    if (rect (23, 27, 20, 20).contains (p))
        return StripHit::analyse;
    if (rect (45, 26, f - 97, 22).contains (p))
        return StripHit::bpm;
    if (rect (f - 40, 26, 15, 22).contains (p))
        return StripHit::numerator;
    if (rect (f - 17, 26, 15, 22).contains (p))
        return StripHit::denominator;
    // The badge lies to the right of the gutter and can be hit only while it is drawn, by the same
    // test as in paintTempoStrip.
    if (tempostrip::badgeShown (document.beatGrid, beatMessage) && rect (g + 4, 28, 18, 18).contains (p))
        return StripHit::badge;
    return StripHit::none;
}

void TimelineView::pressTempoStrip (juce::Point<float> p)
{
    switch (stripHitAt (p))
    {
        case StripHit::close:
            setTempoStripVisible (false);
            break;
        case StripHit::analyse:
            analyzeBeat();
            break;
        case StripHit::bpm:
            beginFieldEdit (StripField::Bpm);
            break;
        case StripHit::numerator:
            beginFieldEdit (StripField::Numerator);
            break;
        case StripHit::denominator:
            beginFieldEdit (StripField::Denominator);
            break;
        // The badge has a tooltip but no action of its own.
        case StripHit::badge:
        case StripHit::none:
            break;
    }
}

juce::String TimelineView::tempoStripTooltip (juce::Point<float> p) const
{
    const auto hit = stripHitAt (p);
    const auto& grid = document.beatGrid;
    // While the job waits for a render, the button's tooltip names the reason for the delay.
    if (hit == StripHit::analyse)
        return beatAnalysisAwaitsRender ? juce::String (juce::CharPointer_UTF8 ("Waiting for the effects to render\xe2\x80\xa6"))
                                        : juce::String ("Analyze beat");
    if (! grid.set && (hit == StripHit::bpm || hit == StripHit::numerator || hit == StripHit::denominator))
        return "Click to set BPM and time signature manually";
    if (hit == StripHit::badge)
        return tempostrip::badgeTooltip (grid, beatMessage);
    return {};
}

//==============================================================================
// Inline fields

juce::Rectangle<int> TimelineView::fieldBounds (StripField field) const
{
    const int f = fieldsEdge (gutterWidth);
    switch (field)
    {
        case StripField::Bpm:
            // The editor is at most 52 px wide: an edge of 150 would allow 53 and gives 52, and
            // the smallest edge, 127, gives 30.
            return { 45, 28, juce::jmin (f - 97, 52), 17 };
        case StripField::Numerator:
            return { f - 40, 28, 24, 17 };
        case StripField::Denominator:
            return { f - 17, 28, 24, 17 };
        case StripField::None:
            break;
    }
    return {};
}

void TimelineView::beginFieldEdit (StripField field)
{
    if (field == StripField::None)
        return;
    // An edit still open in another field is applied first, so the text set below comes from the
    // updated grid.
    commitFieldEdit (true);

    const auto& grid = document.beatGrid;
    const auto& p = palette();
    editingField = field;
    fieldEditor = std::make_unique<juce::TextEditor>();
    auto& editor = *fieldEditor;
    editor.setLookAndFeel (&InlineFieldLnF::instance());
    editor.setJustification (juce::Justification::centred);
    editor.setFont (juce::Font (11.0f));
    editor.setBorder (juce::BorderSize<int> (1));
    editor.setIndents (3, 1);
    editor.setColour (juce::TextEditor::textColourId, p.text);
    editor.setColour (juce::TextEditor::highlightColourId, p.accent.withAlpha (0.25f));
    editor.setColour (juce::TextEditor::highlightedTextColourId, p.text);
    editor.setColour (juce::CaretComponent::caretColourId, p.accent);
    // These limits only filter the keys; a text such as "1.2.3" can still be typed, and
    // committedGrid decides what becomes of it.
    if (field == StripField::Bpm)
        editor.setInputRestrictions (6, "0123456789.");
    else
        editor.setInputRestrictions (2, "0123456789");
    // The text is set without a change notification.
    editor.setText (tempostrip::fieldText (grid, field), false);
    editor.setBounds (fieldBounds (field));
    addAndMakeVisible (editor);

    // The callbacks may capture this directly because the view owns the editor, and
    // commitFieldEdit ignores calls for a hidden one.
    editor.onReturnKey = [this]
    {
        commitFieldEdit (true);
    };
    editor.onFocusLost = [this]
    {
        commitFieldEdit (true);
    };
    editor.onEscapeKey = [this]
    {
        commitFieldEdit (false);
    };
    editor.selectAll();
    // The focus is taken in a later message. By then the view may be gone or the edit over, so
    // each is checked.
    juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<TimelineView> (this)]
                                     {
                                         if (weak != nullptr && weak->fieldEditor != nullptr && weak->fieldEditor->isShowing())
                                             weak->fieldEditor->grabKeyboardFocus(); });
    repaint();
}

void TimelineView::commitFieldEdit (bool apply)
{
    // A hidden editor has already been committed and merely awaits deletion, so a second call,
    // such as the one from its focus loss, ends here.
    if (fieldEditor == nullptr || ! fieldEditor->isVisible())
        return;
    // Text and field are read before the lines below hide the editor and reset editingField.
    const auto text = fieldEditor->getText();
    const auto field = editingField;
    // Hiding gives away the focus, whose callback finds the editor hidden and does nothing.
    fieldEditor->setVisible (false);
    fieldEditor->setLookAndFeel (nullptr);
    editingField = StripField::None;

    if (apply)
    {
        // No grid comes back when the text gives none to commit; the document then keeps its own.
        if (auto grid = tempostrip::committedGrid (document.beatGrid, field, text))
        {
            beatMessage.clear();
            document.setBeatGrid (std::move (*grid), "user");
        }
    }

    // The editor may be the caller (Return, Escape, focus loss): it goes once that returns.
    juce::MessageManager::callAsync ([weak = juce::Component::SafePointer<TimelineView> (this), hidden = fieldEditor.get()]
                                     {
                                         // If another field has been opened since, fieldEditor
                                         // holds a different editor, which must survive this
                                         // message.
                                         if (weak != nullptr && weak->fieldEditor.get() == hidden)
                                             weak->fieldEditor.reset(); });
    repaint();
}

//==============================================================================
// Painting

void TimelineView::paintTempoStrip (juce::Graphics& g, juce::Rectangle<int> area)
{
    const auto& p = palette();
    const auto& grid = document.beatGrid;
    const auto gw = (float) gutterWidth;
    const auto width = (float) getWidth();

    g.setColour (p.surface);
    g.fillRect (area);
    g.setColour (p.hairline);
    g.fillRect (0.0f, 47.0f, width, 1.0f);

    const double rate = sampleRate();
    if (grid.set && rate > 0.0)
    {
        // The lines are requested for the visible samples only, from the gutter's edge to the
        // right edge of the view.
        for (const auto& line : tempostrip::gridLines (grid, rate, (double) xToSample (gw), (double) xToSample (width)))
        {
            const auto x = sampleToX ((juce::int64) std::llround (line.sample));
            // Rounding to whole samples can push a line just past either edge, so the pixel
            // position is tested as well.
            if (x < gw || x > width)
                continue;
            g.setColour (line.bar ? p.accent : p.accent.withAlpha (0.35f));
            // Bar lines run from y 28 to 41 and other beat lines to 35, which leaves 41 to 46 free
            // for the marks drawn below.
            g.fillRect (std::floor (x), 28.0f, line.bar ? 1.5f : 1.0f, line.bar ? 13.0f : 7.0f);
        }
        g.setColour (warning);
        for (const auto t : grid.beats)
        {
            // These times are in seconds, so they are multiplied by the rate before they are
            // mapped to pixels.
            const auto x = sampleToX ((juce::int64) std::llround (rate * t));
            if (x >= gw && x <= width)
                g.fillRect (std::floor (x), 41.0f, 1.0f, 5.0f);
        }
    }

    if (tempostrip::badgeShown (grid, beatMessage))
    {
        juce::Path triangle;
        triangle.addTriangle (gw + 6.0f, 44.0f, gw + 20.0f, 44.0f, gw + 13.0f, 30.0f);
        g.setColour (warning);
        g.fillPath (triangle);
        g.setColour (juce::Colours::black.withAlpha (0.8f));
        g.setFont (juce::Font (9.0f, juce::Font::bold));
        g.drawText ("!", rect (gw + 6.0f, 32.0f, 14.0f, 12.0f), juce::Justification::centred, false);
    }

    // The gutter is filled after the lines and covers part of the hairline at y 47, which is why
    // that stretch is drawn again.
    g.setColour (p.inset);
    g.fillRect (0, rulerHeight, gutterWidth, tempoStripHeight);
    g.setColour (p.hairline);
    g.fillRect (gw - 1.0f, 26.0f, 1.0f, 22.0f);
    g.fillRect (0.0f, 47.0f, gw, 1.0f);

    const juce::Graphics::ScopedSaveState state (g);
    // The fields need up to 127 px even when the gutter is narrower; the clip keeps them from
    // running into the time line. The saved state restores the old clip on return.
    g.reduceClipRegion (0, rulerHeight, gutterWidth, tempoStripHeight);

    if (beatAnalysisRunning)
    {
        for (int k = 0; k < 8; ++k)
        {
            // The eight dots stand 45 degrees apart on a circle of radius 6 around the button's
            // centre. At frame 12 the first has moved a quarter turn, from the right of the centre
            // to below it.
            const double angle = spinnerFrame * juce::MathConstants<double>::twoPi / 48.0 + k * juce::MathConstants<double>::pi / 4.0;
            const auto cx = (float) (33.0 + 6.0 * std::cos (angle));
            const auto cy = (float) (37.0 + 6.0 * std::sin (angle));
            // The opacity climbs from 0.15 at the first dot to about 0.89 at the last, which gives
            // the ring a fading tail.
            g.setColour (p.accent.withAlpha (0.15f + (float) k * 0.10625f));
            g.fillEllipse (cx - 1.2f, cy - 1.2f, 2.4f, 2.4f);
        }
    }
    else
    {
        juce::Path metronome;
        metronome.addTriangle (28.0f, 43.0f, 38.0f, 43.0f, 33.0f, 31.0f);
        g.setColour (p.textSecondary);
        g.strokePath (metronome, juce::PathStrokeType (1.2f));
        g.drawLine (33.0f, 42.0f, 36.0f, 33.0f, 1.2f);
    }

    paintStripFields (g, grid.set);

    g.setColour (p.textDim);
    g.drawLine (8.0f, 33.0f, 16.0f, 41.0f, 1.2f);
    g.drawLine (16.0f, 33.0f, 8.0f, 41.0f, 1.2f);
}

void TimelineView::paintStripFields (juce::Graphics& g, bool gridSet)
{
    const auto& p = palette();
    const auto& grid = document.beatGrid;
    const auto f = (float) fieldsEdge (gutterWidth);
    const auto value = gridSet ? p.text : p.textDim;
    const auto separator = gridSet ? p.textSecondary : p.textDim;

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    // A field being edited is not drawn, or its old text would show around the editor.
    if (editingField != StripField::Bpm)
    {
        g.setColour (value);
        // The tempo is rounded for display only: 127.6 reads "128 BPM" while the grid keeps its
        // value.
        g.drawText (juce::String (std::lround (grid.bpm)) + " BPM", rect (45.0f, 26.0f, f - 97.0f, 22.0f),
                    juce::Justification::centredLeft, false);
    }
    g.setColour (separator);
    // The boxes join without gaps: the tempo ends at f - 52, the dot at f - 40, the numerator at f
    // - 25, the slash at f - 17 and the denominator at f - 2.
    g.drawText (juce::String::fromUTF8 ("\xc2\xb7"), rect (f - 52.0f, 26.0f, 12.0f, 22.0f), juce::Justification::centred, false);
    if (editingField != StripField::Numerator)
        g.drawText (juce::String (grid.beatsPerBar), rect (f - 40.0f, 26.0f, 15.0f, 22.0f), juce::Justification::centred, false);
    g.drawText ("/", rect (f - 25.0f, 26.0f, 8.0f, 22.0f), juce::Justification::centred, false);
    if (editingField != StripField::Denominator)
        g.drawText (juce::String (grid.beatUnit), rect (f - 17.0f, 26.0f, 15.0f, 22.0f), juce::Justification::centred, false);
}
