/*
 * Checks the tempo strip at two levels. The first tests call the tempostrip functions directly
 * with hand-made grids and compare what comes back: a committed grid, a list of lines or a badge
 * text. The fixture tests drive a TimelineView over a real AudioDocument through clicks, field
 * edits and beat analyses, then read the result from the document's grid, its undo history and the
 * view's state. Document changes and analysis results arrive later than the call that causes them,
 * so those tests flush the document or run the message loop before they look.
 */
#include "tests/document/HeapPeak.h"
#include "tests/support/HeldEffect.h"
#include "tests/support/TestSignals.h"
#include "tests/ui/timeline/TimelineTestSupport.h"
#include "ui/timeline/TimelineView.h"

using tempostrip::Field;

namespace
{
// The context "music" differs from the "user" that a commit on an unset grid writes, so a test can
// tell a kept grid from a newly set one. Confidence and anchor stay at BeatGrid's defaults; tests
// that depend on them set them afterwards.
BeatGrid setGrid (double bpm = 120.0, int beatsPerBar = 4, int beatUnit = 4)
{
    BeatGrid grid;
    grid.set = true;
    grid.bpm = bpm;
    grid.beatsPerBar = beatsPerBar;
    grid.beatUnit = beatUnit;
    grid.context = "music";
    return grid;
}

// The first beat at 0.25 s is sample 12000 at 48 kHz, which agrees with firstBeatSample. The beats
// stay half a second apart whatever bpm is passed, so a test should compare their count, not their
// spacing, with the tempo.
Analysis::BeatAnalysis foundBeat (float bpm, juce::String context = "music")
{
    Analysis::BeatAnalysis result;
    result.bpm = bpm;
    result.confidence = 0.8f;
    result.beats = { 0.25, 0.75, 1.25 };
    result.firstBeatSample = 12000;
    result.context = std::move (context);
    result.hasBeat = true;
    return result;
}

// hasBeat is left at its default, so the context is what decides the message the view shows.
Analysis::BeatAnalysis noBeat (juce::String context)
{
    Analysis::BeatAnalysis result;
    result.context = std::move (context);
    return result;
}

// The dash is not ASCII, so it has to go through fromUTF8; the plain juce::String constructor
// expects ASCII characters.
const juce::String dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

class TempoStripViewTest : public looktest::ThemedTest
{
protected:
    // The size is fixed because the tests press and hit-test at pixel positions. The base class
    // sets up first, before a component is created.
    void SetUp() override
    {
        looktest::ThemedTest::SetUp();
        timelinetest::load (document, timelinetest::sine (1, 5 * 48000));
        view = std::make_unique<TimelineView> (document);
        view->setSize (1000, 300);
    }

    // Replaces the whole text without a change message, as the false asks. A failed ASSERT leaves
    // just this helper, not the test that called it.
    void type (const juce::String& text)
    {
        ASSERT_NE (view->fieldEditor, nullptr);
        view->fieldEditor->setText (text, false);
    }

    // The editor reports Return and Escape through a message of its own.
    void pressKey (int keyCode)
    {
        ASSERT_NE (view->fieldEditor, nullptr);
        view->fieldEditor->keyPressed (juce::KeyPress (keyCode));
        // The key press returns before the edit has ended, so the loop runs until the view has
        // left the field. The editor object itself may still exist at that point; its removal is a
        // separate, later step.
        EXPECT_TRUE (looktest::runUntil ([this]
                                         { return view->editingField == TimelineView::StripField::None; }));
    }

    // Declared before the view that is built on it, so it is destroyed after that view.
    AudioDocument document;
    std::unique_ptr<TimelineView> view;
};
} // namespace

// Tempo and meter treat bad input differently. A tempo outside 20 to 400 is refused, so "19" and
// "401" apply nothing, while a meter value is pulled into 1 to 32, so "0" gives 1 and "99" gives
// 32. Empty text is refused for both and is not read as zero, and a value equal to the current one
// yields no grid, which spares an empty undo step.
TEST (TempoStrip, FieldCommitsTakeValuesInRangeAndClampMeters)
{
    struct Case
    {
        Field field;
        const char* text;
        std::optional<double> taken; // bpm, beats per bar or beat unit afterwards; none: nothing applied
    };
    const Case cases[] = {
        { Field::Bpm, "19", std::nullopt },
        { Field::Bpm, "401", std::nullopt },
        { Field::Bpm, "", std::nullopt },
        { Field::Bpm, "abc", std::nullopt },
        { Field::Bpm, "120.0", std::nullopt }, // unchanged
        { Field::Bpm, "128.5", 128.5 },
        { Field::Bpm, "20", 20.0 },
        { Field::Bpm, "400", 400.0 },
        { Field::Numerator, "0", 1.0 },
        { Field::Numerator, "99", 32.0 },
        { Field::Numerator, "7", 7.0 },
        { Field::Numerator, "4", std::nullopt },
        { Field::Numerator, "", std::nullopt },
        { Field::Denominator, "0", 1.0 },
        { Field::Denominator, "99", 32.0 },
        { Field::Denominator, "8", 8.0 },
        { Field::None, "140", std::nullopt },
    };
    const auto current = setGrid();
    for (const auto& c : cases)
    {
        const auto grid = tempostrip::committedGrid (current, c.field, c.text);
        // An assertion, because the lines below dereference both optionals and rely on them being
        // filled together.
        ASSERT_EQ (grid.has_value(), c.taken.has_value()) << c.text;
        if (! grid)
            continue;
        const double value = c.field == Field::Bpm ? grid->bpm : c.field == Field::Numerator ? grid->beatsPerBar
                                                                                             : grid->beatUnit;
        EXPECT_EQ (value, *c.taken) << c.text;
        EXPECT_EQ (grid->context, "music") << "a set grid keeps its analysis";
    }
}

// On an unset grid the commit itself is the change: accepting the shown 120.0 is enough to set it.
// Text that a set grid would refuse, such as "19" or "", also sets it and leaves the default tempo
// in place.
TEST (TempoStrip, CommittingAnUnsetGridSetsItEvenWithoutAChange)
{
    for (const auto* text : { "120.0", "19", "" })
    {
        const auto grid = tempostrip::committedGrid (BeatGrid(), Field::Bpm, text);
        ASSERT_TRUE (grid.has_value()) << text;
        EXPECT_TRUE (grid->set);
        EXPECT_EQ (grid->bpm, 120.0);
        EXPECT_EQ (grid->anchor, 0);
        EXPECT_EQ (grid->confidence, 1.0f);
        EXPECT_EQ (grid->context, "user");
        EXPECT_TRUE (grid->beats.empty());
    }
}

TEST (TempoStrip, GridLinesCountFromTheAnchorAndStopAtSampleZero)
{
    // 120 BPM at 48 kHz: a beat every 24000 samples, bars of 3 beats, anchored at 30000.
    auto grid = setGrid (120.0, 3);
    grid.anchor = 30000;
    // The lines run past the end of the requested range: 78000 is the last one inside 100000, yet
    // 102000 and 126000 are returned too.
    const auto lines = tempostrip::gridLines (grid, 48000.0, 0.0, 100000.0);

    // Tuples bring their own comparison, so one check covers positions, beat numbers, bar flags,
    // order and count.
    std::vector<std::tuple<double, juce::int64, bool>> seen;
    for (const auto& line : lines)
        seen.emplace_back (line.sample, line.beat, line.bar);
    // Beat -1 lies at 6000; beat -2 would be negative and is left out. Beat -3 is a bar line
    // (a multiple of three), even before the anchor, but lies before sample 0.
    const std::vector<std::tuple<double, juce::int64, bool>> expected {
        { 6000.0, -1, false },
        { 30000.0, 0, true },
        { 54000.0, 1, false },
        { 78000.0, 2, false },
        { 102000.0, 3, true },
        { 126000.0, 4, false },
    };
    EXPECT_EQ (seen, expected);

    // Further right, bars continue every three beats; negative beats far before the anchor
    // with the anchor late in the file.
    grid.anchor = 240000;
    // Ten beats of 24000 samples before 240000 land exactly on sample 0, so this shows that the
    // lower limit includes zero.
    const auto early = tempostrip::gridLines (grid, 48000.0, 0.0, 50000.0);
    ASSERT_FALSE (early.empty());
    EXPECT_EQ (early.front().beat, -10); // 0 samples
    EXPECT_EQ (early.front().sample, 0.0);
    // In C++ the remainder takes the sign of the dividend, so -10 % 3 is -1 and -9 % 3 is 0.
    // Comparing with zero therefore finds the bars on both sides of the anchor; comparing with a
    // positive remainder would not.
    for (const auto& line : early)
        EXPECT_EQ (line.bar, line.beat % 3 == 0) << line.beat;
    // Makes sure the loop above really met a bar line before the anchor; here that is beat -9 at
    // sample 24000.
    EXPECT_TRUE (std::any_of (early.begin(), early.end(), [] (const auto& line)
                              { return line.bar && line.beat < 0; }));

    // No lines without a set grid, a rate or a tempo.
    EXPECT_TRUE (tempostrip::gridLines (BeatGrid(), 48000.0, 0.0, 1e6).empty());
    EXPECT_TRUE (tempostrip::gridLines (grid, 0.0, 0.0, 1e6).empty());
    // Cleared last, so that the check before it fails on the sample rate alone.
    grid.bpm = 0.0;
    EXPECT_TRUE (tempostrip::gridLines (grid, 48000.0, 0.0, 1e6).empty());
}

TEST (TempoStrip, BadgeTexts)
{
    auto doubtful = setGrid();
    doubtful.confidence = 0.4f;
    auto mixed = setGrid();
    mixed.context = "mixed";
    auto speech = setGrid();
    speech.context = "speech";
    auto sure = setGrid();
    sure.confidence = 0.5f;

    const auto lowConfidence = juce::String::fromUTF8 ("Low-confidence tempo \xe2\x80\x94 no steady beat detected; the grid may be wrong");
    struct Case
    {
        const char* what;
        BeatGrid grid;
        juce::String message;
        juce::String tooltip; // empty: no badge
    };
    const Case cases[] = {
        { "confidence 0.4", doubtful, {}, lowConfidence },
        { "mixed", mixed, {}, juce::String::fromUTF8 ("Mixed speech + music \xe2\x80\x94 beats detected from the musical part only") },
        { "speech", speech, {}, lowConfidence },
        { "confidence 0.5", sure, "No steady beat", {} },
        { "unset, failed", BeatGrid(), "No steady beat", "No steady beat" + dash + "enter BPM and meter manually" },
        { "unset, never analysed", BeatGrid(), {}, {} },
    };
    for (const auto& c : cases)
    {
        // The two functions have to agree: a badge is shown exactly when it has a tooltip,
        // otherwise the strip would have a mark without an explanation or the reverse.
        EXPECT_EQ (tempostrip::badgeShown (c.grid, c.message), c.tooltip.isNotEmpty()) << c.what;
        EXPECT_EQ (tempostrip::badgeTooltip (c.grid, c.message), c.tooltip) << c.what;
    }
}

TEST_F (TempoStripViewTest, ReturnOnAnUnsetGridSetsItAsOneStep)
{
    EXPECT_TRUE (view->tempoStripVisible);
    // The strip takes 22 pixels, from 26 to 48; with it hidden the content starts at 26. The
    // presses at y 36 and 37 in these tests fall inside that band.
    EXPECT_EQ (view->contentTop(), 48);
    // Counted here because loading may leave steps of its own; the test cares about the
    // difference.
    const int stepsBefore = document.history.getNumSteps();

    view->mouseDown (timelinetest::mouse (*view, { 60.0f, 36.0f })); // the tempo field
    ASSERT_EQ (view->editingField, TimelineView::StripField::Bpm);
    EXPECT_EQ (view->fieldEditor->getText(), "120.0");
    pressKey (juce::KeyPress::returnKey);

    EXPECT_EQ (view->editingField, TimelineView::StripField::None);
    EXPECT_TRUE (document.beatGrid.set);
    EXPECT_EQ (document.beatGrid.context, "user");
    EXPECT_EQ (document.beatGrid.anchor, 0);
    EXPECT_EQ (document.history.getNumSteps(), stepsBefore + 1);
    EXPECT_EQ (document.history.getUndoName(), "Set beat grid");

    // The hidden editor goes later; its own focus loss applies nothing more.
    looktest::runUntil ([this]
                        { return view->fieldEditor == nullptr; });
    EXPECT_EQ (view->fieldEditor, nullptr);
    EXPECT_EQ (document.history.getNumSteps(), stepsBefore + 1);
}

TEST_F (TempoStripViewTest, EscapeDropsTheEditAndAPressElsewhereAppliesIt)
{
    document.setBeatGrid (setGrid(), "user");
    timelinetest::flush (document);
    const int steps = document.history.getNumSteps();

    view->beginFieldEdit (TimelineView::StripField::Numerator);
    type ("7");
    pressKey (juce::KeyPress::escapeKey);
    EXPECT_EQ (document.beatGrid.beatsPerBar, 4);
    EXPECT_EQ (document.history.getNumSteps(), steps);

    view->beginFieldEdit (TimelineView::StripField::Denominator);
    type ("99");
    // The press lands in the content area, yet it is used up by ending the edit: the selection
    // stays empty. The typed 99 is clamped to 32 on the way.
    view->mouseDown (timelinetest::mouse (*view, { 500.0f, 200.0f })); // commits and stops
    EXPECT_EQ (document.beatGrid.beatUnit, 32);
    EXPECT_TRUE (view->selection.isEmpty());

    // Hiding the strip drops an open edit.
    view->beginFieldEdit (TimelineView::StripField::Bpm);
    type ("140");
    view->setTempoStripVisible (false);
    EXPECT_EQ (view->fieldEditor, nullptr);
    EXPECT_EQ (document.beatGrid.bpm, 120.0);
    EXPECT_EQ (view->contentTop(), 26);

    // A set grid brings a hidden strip back with the next change.
    document.setBeatGrid (setGrid (90.0), "agent");
    timelinetest::flush (document);
    EXPECT_TRUE (view->tempoStripVisible);
}

// 97.53 opens as "97.5". If Return wrote the shown text back, merely visiting the field would
// round the analysed tempo and add an undo step, so an edit has to count as unchanged when its
// text matches what the field showed.
TEST_F (TempoStripViewTest, AFieldLeftAsItOpenedKeepsAnAnalysedTempo)
{
    // The field shows one decimal of a tempo that has more.
    auto analysed = setGrid (97.53, 3, 8);
    analysed.beats = { 0.5, 1.1 };
    analysed.anchor = 24000;
    document.setBeatGrid (analysed, "agent");
    timelinetest::flush (document);
    const int steps = document.history.getNumSteps();

    for (const auto field : { TimelineView::StripField::Bpm, TimelineView::StripField::Numerator, TimelineView::StripField::Denominator })
    {
        view->beginFieldEdit (field);
        EXPECT_EQ (view->fieldEditor->getText(), tempostrip::fieldText (analysed, field));
        pressKey (juce::KeyPress::returnKey);
    }
    EXPECT_EQ (document.beatGrid.bpm, 97.53);
    EXPECT_EQ (document.beatGrid.beats, analysed.beats);
    EXPECT_EQ (document.beatGrid.anchor, 24000);
    EXPECT_EQ (document.history.getNumSteps(), steps);

    // Typed again with its spaces, or away from the field, it is still unchanged; another
    // value is taken.
    EXPECT_FALSE (tempostrip::committedGrid (analysed, Field::Bpm, " 97.5 ").has_value());
    view->beginFieldEdit (TimelineView::StripField::Bpm);
    type ("97.6");
    pressKey (juce::KeyPress::returnKey);
    // Compared exactly: the text must be parsed as a double. Passing through a float would give
    // about 97.599998 and fail.
    EXPECT_EQ (document.beatGrid.bpm, 97.6);
    EXPECT_EQ (document.history.getNumSteps(), steps + 1);
}

TEST_F (TempoStripViewTest, ResultsOfSpeechOrOfOldRequestsLeaveTheGrid)
{
    view->analyzeBeat();
    EXPECT_TRUE (view->beatAnalysisRunning);
    EXPECT_TRUE (view->isTimerRunning());
    // Results carry the number of the request they belong to. One with another number is dropped
    // and leaves the running flag set, since the newer request is still open.
    const int current = view->beatGeneration.load();

    view->deliverBeatResult (current - 1, foundBeat (100.0f)); // an older request's
    EXPECT_FALSE (document.beatGrid.set);
    EXPECT_TRUE (view->beatAnalysisRunning);

    view->deliverBeatResult (current, noBeat ("speech"));
    EXPECT_FALSE (view->beatAnalysisRunning);
    EXPECT_FALSE (document.beatGrid.set);
    EXPECT_EQ (view->beatMessage, juce::String::fromUTF8 ("No musical beat \xe2\x80\x94 speech"));
    // With no message this spot hits nothing; the message has made the badge appear there.
    EXPECT_EQ (view->stripHitAt ({ 160.0f, 37.0f }), TimelineView::StripHit::badge);
    EXPECT_EQ (tempostrip::badgeTooltip (document.beatGrid, view->beatMessage),
               juce::String::fromUTF8 ("No musical beat \xe2\x80\x94 speech") + dash + "enter BPM and meter manually");

    // Raised by hand so that another result can be delivered under the same number without
    // starting a new analysis.
    view->beatAnalysisRunning = true;
    view->deliverBeatResult (current, noBeat ("unknown"));
    EXPECT_EQ (view->beatMessage, "No steady beat");

    // A found beat takes tempo, anchor and beats, keeps the meter and clears the message.
    auto grid = setGrid (120.0, 3, 8);
    document.setBeatGrid (grid, "user");
    view->beatAnalysisRunning = true;
    view->deliverBeatResult (current, foundBeat (97.5f));
    EXPECT_TRUE (view->beatMessage.isEmpty());
    EXPECT_FLOAT_EQ ((float) document.beatGrid.bpm, 97.5f);
    EXPECT_EQ (document.beatGrid.anchor, 12000);
    EXPECT_EQ (document.beatGrid.beatsPerBar, 3);
    EXPECT_EQ (document.beatGrid.beatUnit, 8);
    EXPECT_EQ (document.beatGrid.beats.size(), 3u);
    EXPECT_EQ (document.beatGrid.author, "user");
}

TEST_F (TempoStripViewTest, AnalysisOfADrumPatternSetsItsTempo)
{
    timelinetest::load (document, testsignals::drumPattern (2, 12 * 48000, 48000.0, 120.0));
    view->mouseDown (timelinetest::mouse (*view, { 33.0f, 37.0f })); // the analyse button
    EXPECT_TRUE (view->beatAnalysisRunning);
    view->analyzeBeat(); // ignored while one runs
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return ! view->beatAnalysisRunning; },
                                     60000));
    timelinetest::flush (document);
    EXPECT_TRUE (document.beatGrid.set);
    // Two percent either way: 117.6 to 122.4 BPM is accepted.
    EXPECT_NEAR (document.beatGrid.bpm, 120.0, 2.4);
    EXPECT_FALSE (document.beatGrid.beats.empty());
    EXPECT_EQ (document.history.getUndoName(), "Set beat grid");
}

// Audio in pieces is analysed from its mono mix, made a block at a time, not from a copy of
// every channel: the analysis holds less than such a copy and finds what the audio in one
// buffer gives.
TEST_F (TempoStripViewTest, AnAnalysisOfAudioInPiecesCopiesNoChannelAndFindsTheSameBeats)
{
    const documenttest::HeapPeak probe;
    if (! probe.available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    constexpr int length = 12 * 48000;
    timelinetest::load (document, testsignals::drumPattern (2, length, 48000.0, 120.0));
    document.deleteSelection ({ 10000, 10100 });
    document.deleteSelection ({ 200000, 200100 });
    // Without this the test could pass on audio held in one piece and show nothing about pieces.
    ASSERT_GT (document.getRendered().numPieces(), 1u);
    // Used for both documents, so the two runs differ in how the audio is stored and not in how
    // they are driven. It returns whether the analysis ended, because an assertion that returns
    // from the function needs a void one.
    const auto analyse = [] (TimelineView& timeline, AudioDocument& doc)
    {
        timeline.analyzeBeat();
        const auto done = looktest::runUntil ([&timeline]
                                              { return ! timeline.beatAnalysisRunning; },
                                              60000);
        timelinetest::flush (doc);
        return done;
    };
    long long peakBytes = 0;
    {
        // Lives just around the first analysis, so that loading, the edits and the second document
        // stay out of the count.
        const documenttest::HeapPeak peak;
        ASSERT_TRUE (analyse (*view, document));
        peakBytes = peak.bytes();
    }
    // The size of one channel. For 576000 samples that is 2304000 bytes, and the limit of two and
    // a half channels is 5760000: two mixes fit, three channels' worth does not.
    const auto channelBytes = (long long) document.getLength() * (long long) sizeof (float);
    // The mix and the analysis's own mix of it: a copy of both channels besides would be three.
    EXPECT_LT (peakBytes, 5 * channelBytes / 2);

    AudioDocument whole;
    // The edited audio flattened into one buffer: the same samples, stored without pieces.
    timelinetest::load (whole, document.source.toBuffer());
    TimelineView wholeView (whole);
    wholeView.setSize (1000, 300);
    ASSERT_TRUE (analyse (wholeView, whole));
    // Needed before the comparisons, since two unset grids would compare equal as well.
    ASSERT_TRUE (document.beatGrid.set);
    EXPECT_EQ (document.beatGrid.bpm, whole.beatGrid.bpm);
    EXPECT_EQ (document.beatGrid.anchor, whole.beatGrid.anchor);
    EXPECT_EQ (document.beatGrid.beats, whole.beatGrid.beats);
}

// A request made during a recording is remembered, not started: the view reports it as running
// while the pool has no job and the generation is still 0. The end of the recording starts it.
TEST_F (TempoStripViewTest, AnAnalysisWaitsForTheRecordingToEnd)
{
    document.beginRecording (1, 48000.0, 24);
    document.appendRecorded (testsignals::drumPattern (1, 6 * 48000, 48000.0, 120.0));
    timelinetest::flush (document);
    view->analyzeBeat();
    EXPECT_TRUE (view->beatAnalysisRunning);
    EXPECT_EQ (view->beatPool.getNumJobs(), 0);
    EXPECT_EQ (view->beatGeneration.load(), 0);

    // More audio changes the document, and that change alone must not start the waiting analysis.
    document.appendRecorded (testsignals::drumPattern (1, 6 * 48000, 48000.0, 120.0));
    timelinetest::flush (document);
    EXPECT_EQ (view->beatGeneration.load(), 0);

    document.endRecording();
    timelinetest::flush (document);
    // Exactly one analysis has started, although the document changed more than once while the
    // request waited.
    EXPECT_EQ (view->beatGeneration.load(), 1);
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return ! view->beatAnalysisRunning; },
                                     60000));
    EXPECT_TRUE (document.beatGrid.set);
}

// Asked for while a render is pending, the analysis waits for it, saying so, and reads the
// document as it is: here the drums a pending effect silences, so no tempo is found.
TEST_F (TempoStripViewTest, AnAnalysisWaitsForAPendingRenderAndReadsIt)
{
    timelinetest::load (document, testsignals::drumPattern (2, 12 * 48000, 48000.0, 120.0));
    // Rendering in the background lets applyEffect return while the closed hold keeps the render
    // unfinished. The hold is shared with the effect, so the test can open it later.
    document.setRenderTiming (AudioDocument::RenderTiming::background);
    auto hold = std::make_shared<testsupport::Hold>();
    hold->closed = true;
    testsupport::HeldEffect silencing (0.0f, hold);
    document.applyEffect (silencing, {}, {});
    // The rest depends on the render really being outstanding; if it were already current there
    // would be nothing to wait for.
    ASSERT_FALSE (document.isRenderCurrent());

    view->analyzeBeat();
    EXPECT_TRUE (view->beatAnalysisRunning);
    EXPECT_EQ (view->beatPool.getNumJobs(), 0) << "the analysis read the render before the effect";
    EXPECT_EQ (view->tempoStripTooltip ({ 33.0f, 36.0f }), juce::String (juce::CharPointer_UTF8 ("Waiting for the effects to render\xe2\x80\xa6")));

    // Opened before the wait below, because the analysis cannot start until the render gets
    // through.
    hold->closed = false;
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return ! view->beatAnalysisRunning; },
                                     60000));
    timelinetest::flush (document);
    // The same drum pattern gives a tempo near 120 when analysed without the effect, so an unset
    // grid shows that the silenced render was read.
    EXPECT_FALSE (document.beatGrid.set);
    EXPECT_TRUE (view->beatMessage.isNotEmpty());
    EXPECT_EQ (view->tempoStripTooltip ({ 33.0f, 36.0f }), "Analyze beat");
}

// The x positions walk along the strip from left to right at one height; y 60 lies below the strip
// and hits nothing. Once the strip is closed, the place of the analyse button hits nothing either,
// so a hidden strip cannot take presses meant for the content.
TEST_F (TempoStripViewTest, TooltipsAndHitBoxes)
{
    using Hit = TimelineView::StripHit;
    EXPECT_EQ (view->stripHitAt ({ 10.0f, 36.0f }), Hit::close);
    EXPECT_EQ (view->stripHitAt ({ 33.0f, 36.0f }), Hit::analyse);
    EXPECT_EQ (view->stripHitAt ({ 60.0f, 36.0f }), Hit::bpm);
    EXPECT_EQ (view->stripHitAt ({ 110.0f, 36.0f }), Hit::numerator); // F = 150: 110..125
    EXPECT_EQ (view->stripHitAt ({ 140.0f, 36.0f }), Hit::denominator);
    EXPECT_EQ (view->stripHitAt ({ 160.0f, 36.0f }), Hit::none); // no badge to show
    EXPECT_EQ (view->stripHitAt ({ 60.0f, 60.0f }), Hit::none);

    view->mouseDown (timelinetest::mouse (*view, { 10.0f, 36.0f }));
    EXPECT_FALSE (view->tempoStripVisible);
    EXPECT_EQ (view->stripHitAt ({ 33.0f, 36.0f }), Hit::none);
}
