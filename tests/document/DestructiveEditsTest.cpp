/*
 * Exercises the edits that alter a document's source audio (delete, insert silence, insert clip,
 * paste) and compares the result with positions and samples worked out by hand or by a plain
 * rebuild. The fixture starts each of its tests from a two-channel ramp of 10000 samples, so a
 * wrong splice shows up as a wrong value. checkMap carries the position tests: it places effects
 * and notes, runs one edit, compares, then undoes it and compares with snapshots taken before. The
 * SourceEdits tests build their own documents and use spliced as the reference, covering shared
 * audio, differing channel counts and long chains of undo and redo.
 */
#include "document/AudioDocument.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <vector>

using documenttest::ChangeCounter;
using documenttest::ProbeEffect;

namespace
{
// Sample i holds i / 100000, so every position can be told apart after an edit.
juce::AudioBuffer<float> ramp (int numChannels, int numSamples)
{
    // Channel c is raised by c, so channel 1 runs from 1.0 upwards and cannot be mistaken for
    // channel 0 or for inserted silence.
    juce::AudioBuffer<float> buffer (numChannels, numSamples);
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample (c, i, (float) i / 100000.0f + (float) c);
    return buffer;
}

// One region before the edit and where it must lie afterwards. The same numbers serve an effect
// and a note, but orphaned is checked on the effect alone.
struct Placement
{
    juce::int64 start, end;
    juce::int64 expectedStart, expectedEnd;
    bool orphaned;
};

class DestructiveEdits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        doc.setAudio (ramp (2, 10000), 44100.0, 16);
        // Takes the changes counted while loading the audio, so a test that reads the counter sees
        // just what it caused itself.
        changes.take();
    }

    // Applies the probe to the whole file first and then narrows its region. Going through
    // setEffectRegion also lets a case start from an empty region such as 3000..3000.
    int place (juce::int64 start, juce::int64 end)
    {
        const auto id = doc.applyEffect (probe, {}, {});
        doc.setEffectRegion (id, start, end, false, {}, false);
        return id;
    }

    // The ASSERT leaves only this helper when the id is missing; the calling test carries on.
    // Enabled is expected to be the opposite of orphaned, which holds because these tests do not
    // switch a placed effect off themselves.
    void expectRegion (int id, juce::int64 start, juce::int64 end, bool orphaned, const char* what)
    {
        const auto* instance = doc.find (id);
        ASSERT_NE (instance, nullptr) << what;
        EXPECT_FALSE (instance->region.fullFile) << what;
        EXPECT_EQ (instance->region.start, start) << what;
        EXPECT_EQ (instance->region.end, end) << what;
        EXPECT_EQ (instance->orphaned, orphaned) << what;
        EXPECT_EQ (instance->enabled, ! orphaned) << what;
    }

    // Places one effect and one note per case, runs the edit and checks both positions.
    void checkMap (const std::vector<Placement>& cases, const std::function<void()>& edit)
    {
        // Both lists run parallel to cases. Ids are kept rather than indices because the notes are
        // ordered by start, not by when they were added.
        std::vector<int> effectIds, noteIds;
        for (const auto& c : cases)
        {
            effectIds.push_back (place (c.start, c.end));
            noteIds.push_back (doc.addAnnotation (c.start, c.end, juce::String (c.start), "agent"));
        }
        // A whole-file effect has no bounds to map, so it must still be whole-file after the edit.
        // It is placed before the snapshots, so they include it.
        const auto whole = doc.applyEffect (probe, {}, {});
        const auto regionsBefore = doc.snapshotRegions();
        const auto notesBefore = doc.annotations;
        const auto audioBefore = doc.source.toBuffer();

        // The edit has to amount to a single history step, since one undo below must bring
        // everything back.
        edit();
        for (size_t i = 0; i < cases.size(); ++i)
        {
            const auto& c = cases[i];
            const auto what = std::to_string (c.start) + ".." + std::to_string (c.end);
            expectRegion (effectIds[i], c.expectedStart, c.expectedEnd, c.orphaned, what.c_str());
            const auto& note = *std::find_if (doc.annotations.begin(), doc.annotations.end(),
                                              [&] (const Annotation& a)
                                              { return a.id == noteIds[i]; });
            EXPECT_EQ (note.start, c.expectedStart) << what;
            EXPECT_EQ (note.end, c.expectedEnd) << what;
            EXPECT_EQ (note.text, juce::String (c.start)) << what;
        }
        // A note whose span was deleted collapses to a point but stays in the list, unlike an
        // approach that drops it.
        EXPECT_EQ (doc.annotations.size(), cases.size());
        // Equal starts pass this check. The delete cases need that: notes that began at 1000, 1500
        // and 2000 all end up starting at 1000.
        EXPECT_TRUE (std::is_sorted (doc.annotations.begin(), doc.annotations.end(),
                                     [] (const Annotation& a, const Annotation& b)
                                     { return a.start < b.start; }));
        EXPECT_TRUE (doc.find (whole)->region.fullFile);

        doc.undo();
        const auto regionsAfterUndo = doc.snapshotRegions();
        // Stops here on a size mismatch, because the loop below indexes both lists together.
        ASSERT_EQ (regionsAfterUndo.size(), regionsBefore.size());
        for (size_t i = 0; i < regionsBefore.size(); ++i)
        {
            EXPECT_EQ (regionsAfterUndo[i].region.start, regionsBefore[i].region.start);
            EXPECT_EQ (regionsAfterUndo[i].region.end, regionsBefore[i].region.end);
            EXPECT_EQ (regionsAfterUndo[i].enabled, regionsBefore[i].enabled);
            EXPECT_EQ (regionsAfterUndo[i].orphaned, regionsBefore[i].orphaned);
        }
        // Compared by index, so undo has to restore the order of the notes as well as their
        // starts.
        for (size_t i = 0; i < notesBefore.size(); ++i)
            EXPECT_EQ (doc.annotations[i].start, notesBefore[i].start);
        EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), audioBefore));
    }

    // Must stay declared before changes, which is constructed from it; members are initialised in
    // the order of declaration.
    AudioDocument doc;
    ChangeCounter changes { doc };
    ProbeEffect probe { 0.5f };
};
}

TEST_F (DestructiveEdits, DeleteMapMovesShrinksAndOrphansThenUndoRestores)
{
    // Deleting 1000..3000 leaves positions up to 1000 alone, pulls those inside the cut to 1000
    // and moves later ones back by 2000. So 2000..6000 becomes 1000..4000, while 1500..2500
    // shrinks to 1000..1000 and is orphaned.
    checkMap ({
                  { 500, 1500, 500, 1000, false },
                  { 2000, 6000, 1000, 4000, false },
                  { 4000, 5000, 2000, 3000, false },
                  { 1000, 3000, 1000, 1000, true },
                  { 1500, 2500, 1000, 1000, true },
                  { 0, 1000, 0, 1000, false },
              },
              [this]
              {
                  // The selection is given backwards on purpose: the edit must order its ends
                  // itself.
                  doc.deleteSelection ({ 3000, 1000 });
                  EXPECT_EQ (doc.getLength(), 8000);
                  EXPECT_EQ (doc.history.getUndoName(), "Delete");
                  // The two samples either side of the seam: 999 is the last one kept before the
                  // cut, and 1000 now holds what was at 3000.
                  EXPECT_EQ (doc.source.getSample (0, 999), 999.0f / 100000.0f);
                  EXPECT_EQ (doc.source.getSample (1, 1000), 1.0f + 3000.0f / 100000.0f);
              });
}

TEST_F (DestructiveEdits, InsertMapMovesAndStretchesThenUndoRestores)
{
    // At the insertion point a start and an end behave differently. The region starting at 1000
    // moves to 1500, but the one ending at 1000 keeps its end, so silence is not drawn into it.
    // Only a region with the point strictly inside, such as 500..1500, stretches.
    checkMap ({
                  { 1000, 2000, 1500, 2500, false },
                  { 500, 1000, 500, 1000, false },
                  { 500, 1500, 500, 2000, false },
                  { 3000, 3000, 3500, 3500, true }, // an orphan moves and stays orphaned
              },
              [this]
              {
                  doc.insertSilence (1000, 500);
                  EXPECT_EQ (doc.getLength(), 10500);
                  EXPECT_EQ (doc.history.getUndoName(), "Insert Silence");
                  // Channel 1 of the ramp is at least 1.0 everywhere, so a zero here can come only
                  // from the inserted silence.
                  EXPECT_EQ (doc.source.getSample (1, 1200), 0.0f);
                  EXPECT_EQ (doc.source.getSample (0, 1500), 1000.0f / 100000.0f);
              });
}

TEST_F (DestructiveEdits, EditsRenderOnceAndRedoRepeatsThem)
{
    // With a source of constant 1.0 and a probe that halves, each rendered sample tells whether
    // the effect covered it.
    doc.setAudio (testsignals::constant (1, 10000, 1.0f), 44100.0, 16);
    const auto id = place (2000, 6000);
    doc.dirty = false;
    changes.take();

    doc.deleteSelection ({ 1000, 3000 });
    EXPECT_TRUE (doc.dirty);
    // The edit shortens the audio and moves a region, yet listeners must hear of it once.
    EXPECT_EQ (changes.take(), 1);
    const auto& rendered = doc.getRendered().toBuffer();
    EXPECT_EQ (rendered.getNumSamples(), 8000);
    // Checks both edges of the moved region 1000..4000. The end is exclusive, so 3999 is halved
    // and 4000 is not.
    EXPECT_EQ (rendered.getSample (0, 999), 1.0f);
    EXPECT_EQ (rendered.getSample (0, 1000), 0.5f);
    EXPECT_EQ (rendered.getSample (0, 3999), 0.5f);
    EXPECT_EQ (rendered.getSample (0, 4000), 1.0f);

    doc.undo();
    expectRegion (id, 2000, 6000, false, "undo");
    doc.redo();
    expectRegion (id, 1000, 4000, false, "redo");
    EXPECT_EQ (doc.getLength(), 8000);
}

// Each edit, its undo and its redo render the stack once: the probe counts its applies.
TEST_F (DestructiveEdits, EachEditAndItsUndoAndRedoRenderOnce)
{
    place (2000, 6000);
    // Fills the clipboard that the two paste cases below depend on.
    doc.copySelection ({ 0, 500 });
    const auto clip = ramp (2, 300);
    // The edits build on one another, because each round ends with a redo and so leaves its edit
    // in place for the next. No deletion swallows the placed region, which keeps the probe in the
    // stack throughout.
    const std::vector<std::pair<const char*, std::function<void()>>> edits {
        { "delete", [this]
          {
              doc.deleteSelection ({ 1000, 3000 });
          } },
        { "insert", [this, &clip]
          {
              doc.insertBuffer (4000, clip, 44100.0, {});
          } },
        { "paste", [this]
          {
              doc.pasteAt (100, {});
          } },
        { "paste over a selection", [this]
          {
              doc.pasteAt (0, { 200, 900 });
          } },
        { "silence", [this]
          {
              doc.insertSilence (50, 400);
          } },
    };
    for (const auto& [name, edit] : edits)
    {
        // Wrapping all three steps as std::function gives the initializer list one element type.
        for (const auto& step : { std::function<void()> (edit), std::function<void()> ([this]
                                                                                       { doc.undo(); }),
                                  std::function<void()> ([this]
                                                         { doc.redo(); }) })
        {
            // The count is read again straight after the step, so the render has to be finished by
            // the time the call returns.
            const auto before = probe.shared->factors().size();
            step();
            EXPECT_EQ (probe.shared->factors().size(), before + 1) << name;
        }
    }
}

TEST_F (DestructiveEdits, NoOpsChangeNothing)
{
    // Cleared first so that a true value at the end could come only from the calls below.
    doc.dirty = false;
    doc.deleteSelection ({ 400, 400 });
    // Lies wholly past the end of the 10000 samples, so nothing is left of it to delete.
    doc.deleteSelection ({ 20000, 30000 });
    doc.insertSilence (100, 0);
    // A clip with no samples must not remove the selection 0..100 either, and the position comes
    // back as given, even when negative.
    EXPECT_EQ (doc.insertBuffer (-7, juce::AudioBuffer<float> (2, 0), 44100.0, { 0, 100 }).start, -7);
    // Samples without channels count as an empty clip too: the returned range is empty and stays
    // at 20.
    EXPECT_EQ (doc.insertBuffer (20, juce::AudioBuffer<float> (0, 64), 44100.0, {}).end, 20);
    EXPECT_EQ (doc.getLength(), 10000);
    EXPECT_EQ (doc.history.getNumSteps(), 0);
    EXPECT_FALSE (doc.dirty);
    EXPECT_EQ (changes.take(), 0);
}

TEST_F (DestructiveEdits, DeletingEverythingKeepsChannelsAndCollapsesToZero)
{
    const auto id = place (100, 200);
    // Contrasts with the region placed above: the deletion orphans the region at 0..0, whereas a
    // whole-file effect survives on an empty document.
    const auto whole = doc.applyEffect (probe, {}, {});
    doc.addAnnotation (5000, 9000, "n", {});
    doc.deleteSelection ({ 0, 10000 });
    EXPECT_EQ (doc.getLength(), 0);
    EXPECT_EQ (doc.source.getNumChannels(), 2);
    expectRegion (id, 0, 0, true, "region");
    EXPECT_FALSE (doc.find (whole)->orphaned);
    EXPECT_EQ (doc.annotations.front().start, 0);
    EXPECT_EQ (doc.annotations.front().end, 0);
}

TEST_F (DestructiveEdits, ClipIsAdaptedToTheDocumentFormat)
{
    doc.setAudio (testsignals::constant (1, 1000, 0.0f), 44100.0, 16);
    juce::AudioBuffer<float> clip (2, 48000);
    juce::FloatVectorOperations::fill (clip.getWritePointer (0), 0.2f, 48000);
    juce::FloatVectorOperations::fill (clip.getWritePointer (1), 0.6f, 48000);

    // One second at 48000 Hz becomes 44100 samples at the document's rate, and the two channels
    // are averaged into one: (0.2 + 0.6) / 2 = 0.4.
    const auto range = doc.insertBuffer (500, clip, 48000.0, {});
    EXPECT_EQ (range.start, 500);
    EXPECT_EQ (range.end, 500 + 44100);
    EXPECT_EQ (doc.getLength(), 1000 + 44100);
    EXPECT_EQ (doc.source.getNumChannels(), 1);
    // Sample 20000 lies well inside the clip, away from its edges, and the tolerance allows for
    // rounding in the conversion.
    EXPECT_NEAR (doc.source.getSample (0, 20000), 0.4f, 1.0e-5f);
    EXPECT_EQ (doc.source.getSample (0, 499), 0.0f);
    EXPECT_EQ (doc.history.getUndoName(), "Insert Clip");
    EXPECT_EQ (doc.history.getNumSteps(), 1);
}

TEST_F (DestructiveEdits, ClipTooLongAtTheDocumentRateIsRefusedBeforeAnythingChanges)
{
    // 100000 samples at 1 Hz would be 4.41 billion samples at 44100 Hz.
    doc.dirty = false;
    // That length does not fit a 32-bit sample count. The refusal must come before the selection
    // 10..20 is removed, and it answers with an empty range at the requested position.
    const auto range = doc.insertBuffer (300, testsignals::constant (2, 100000, 0.5f), 1.0, { 10, 20 });
    EXPECT_EQ (range.start, 300);
    EXPECT_EQ (range.end, 300);
    EXPECT_EQ (doc.getLength(), 10000);
    EXPECT_EQ (doc.history.getNumSteps(), 0);
    EXPECT_FALSE (doc.dirty);
    EXPECT_EQ (changes.take(), 0);
}

TEST_F (DestructiveEdits, ClipReplacesTheSelectionInOneStep)
{
    const auto before = doc.source.toBuffer();
    const auto note = doc.addAnnotation (2500, 3500, "inside", {});
    const auto clip = testsignals::constant (2, 300, 0.25f);
    // A non-empty selection overrides the position 9000, and its ends are put in order, so the
    // clip lands at 2000. The length becomes 10000 - 2000 + 300 = 8300.
    const auto range = doc.insertBuffer (9000, clip, 44100.0, { 4000, 2000 });
    EXPECT_EQ (range.start, 2000);
    EXPECT_EQ (range.end, 2300);
    EXPECT_EQ (doc.getLength(), 8300);
    EXPECT_EQ (doc.source.getSample (1, 2000), 0.25f);
    EXPECT_EQ (doc.source.getSample (0, 2300), 4000.0f / 100000.0f);
    // Collapsed to the insertion point by the removal, then moved past the clip.
    EXPECT_EQ (doc.annotations.front().start, 2300);
    EXPECT_EQ (doc.history.getUndoName(), "Insert Clip");

    // One undo takes back both the removal and the insertion, so the note returns to its old
    // start, which the collapsed position alone could not give.
    doc.undo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), before));
    EXPECT_EQ (doc.annotations.front().id, note);
    EXPECT_EQ (doc.annotations.front().start, 2500);
    doc.redo();
    EXPECT_EQ (doc.getLength(), 8300);
    EXPECT_EQ (doc.source.getSample (1, 2299), 0.25f);
}

TEST_F (DestructiveEdits, EmptyDocumentTakesTheClipFormatOutsideTheHistory)
{
    AudioDocument empty;
    // Position and selection are meaningless in an empty document, so the clip lands at 0 and
    // brings its own channel count and rate.
    const auto range = empty.insertBuffer (100, testsignals::constant (3, 200, 0.5f), 22050.0, { 5, 9 });
    EXPECT_EQ (range.start, 0);
    EXPECT_EQ (range.end, 200);
    EXPECT_EQ (empty.source.getNumChannels(), 3);
    EXPECT_EQ (empty.sampleRate, 22050.0);
    // Undo removes the samples but keeps the adopted format, because that change is not part of
    // the step.
    empty.undo();
    EXPECT_EQ (empty.getLength(), 0);
    EXPECT_EQ (empty.source.getNumChannels(), 3);
    EXPECT_EQ (empty.sampleRate, 22050.0);
}

TEST_F (DestructiveEdits, EditsJoinAnOpenTransaction)
{
    // While the transaction is open the edits add no steps of their own, and its name replaces
    // theirs.
    doc.history.beginTransaction ("AI edits");
    doc.deleteSelection ({ 0, 100 });
    doc.insertSilence (0, 50);
    doc.insertBuffer (0, testsignals::constant (2, 10, 0.1f), 44100.0, {});
    doc.history.endTransaction();
    EXPECT_EQ (doc.history.getNumSteps(), 1);
    EXPECT_EQ (doc.history.getUndoName(), "AI edits");
    doc.undo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), ramp (2, 10000)));
}

TEST_F (DestructiveEdits, NotesFarPastTheEndStayInRange)
{
    constexpr auto largest = std::numeric_limits<juce::int64>::max();
    // Moving this note by 100 would overflow a 64-bit position, so both ends must stop at the
    // largest value instead of wrapping to a negative one.
    doc.addAnnotation (largest - 10, largest - 5, "far", "agent");
    doc.insertSilence (0, 100);
    EXPECT_EQ (doc.annotations.front().start, largest);
    EXPECT_EQ (doc.annotations.front().end, largest);
    // Resampling upwards scales the position by about 2.18, which again exceeds the range; the
    // note must stay positive with its ends in order.
    doc.resampleTo (96000.0);
    EXPECT_GT (doc.annotations.front().start, 0);
    EXPECT_LE (doc.annotations.front().start, doc.annotations.front().end);
}

namespace
{
// The source an edit must leave: head, inserted samples, tail, built sample by sample.
juce::AudioBuffer<float> spliced (const juce::AudioBuffer<float>& audio, int start, int count, const juce::AudioBuffer<float>& inserted)
{
    // An empty inserted buffer makes this a plain deletion, and a count of 0 a plain insertion.
    // The channel count follows audio, so a wider insertion is not modelled here.
    const auto length = audio.getNumSamples() - count + inserted.getNumSamples();
    juce::AudioBuffer<float> expected (audio.getNumChannels(), length);
    for (int c = 0; c < audio.getNumChannels(); ++c)
        for (int i = 0; i < length; ++i)
        {
            // Tail samples are read from the old position. With start 2000, count 1500 and 700
            // inserted, output sample 2700 comes from 2700 - 700 + 1500 = 3500, the first one
            // after the replaced stretch.
            const auto fromInsert = i - start;
            float value;
            if (i < start)
                value = audio.getSample (c, i);
            else if (fromInsert < inserted.getNumSamples())
                value = c < inserted.getNumChannels() ? inserted.getSample (c, fromInsert) : 0.0f;
            else
                value = audio.getSample (c, i - inserted.getNumSamples() + count);
            expected.setSample (c, i, value);
        }
    return expected;
}
}

// The source is edited in place when nothing shares it (an effect renders a buffer of its own)
// and copied when the rendered audio is the source itself; either way every sample lands where
// a plain rebuild puts it, the published audio from before stays as it was, and undo and redo
// give back the same samples.
TEST (SourceEdits, InPlaceAndCopiedEditsMatchAPlainRebuild)
{
    const auto original = testsignals::noise (2, 6000, 0.5f, 11);
    const auto clip = testsignals::noise (2, 700, 0.5f, 12);
    struct Case
    {
        const char* name;
        int start;
        int count;
        bool insert;
    };
    // The clip has 700 samples, so replacing 1500 shortens the source and replacing 300 lengthens
    // it. Deleting 5000..6000 leaves no tail to move.
    const Case cases[] = {
        { "delete", 1000, 2500, false },
        { "delete the end", 5000, 1000, false },
        { "insert", 3000, 0, true },
        { "paste shorter over a selection", 2000, 1500, true },
        { "paste longer over a selection", 2000, 300, true },
    };

    for (const auto withEffect : { false, true })
        for (const auto& c : cases)
        {
            AudioDocument doc;
            doc.setAudio (original, 48000.0, 24);
            if (withEffect)
            {
                // Goes out of scope right after being applied, although the document still renders
                // with the effect later.
                ProbeEffect half (0.5f);
                doc.applyEffect (half, {}, {});
            }
            // Holding this share across the edit is what makes a write into shared audio visible.
            // The deep copy beside it is taken before the edit and serves as the reference.
            const auto publishedBefore = doc.getRenderedShare();
            juce::AudioBuffer<float> publishedCopy;
            publishedCopy.makeCopyOf (publishedBefore->toBuffer());

            if (! c.insert)
                doc.deleteSelection ({ c.start, c.start + c.count });
            else
                doc.insertBuffer (c.start, clip, 48000.0, { c.start, c.start + c.count });

            const auto expected = spliced (original, c.start, c.count, c.insert ? clip : juce::AudioBuffer<float>());
            const auto label = juce::String (c.name) + (withEffect ? " with an effect" : "");
            EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), expected)) << label;
            EXPECT_TRUE (testsignals::bitIdentical (publishedBefore->toBuffer(), publishedCopy)) << label;

            // Renders the expected source from scratch, so the comparison does not rely on
            // anything the edited document kept from before.
            AudioDocument fresh;
            fresh.setAudio (expected, 48000.0, 24);
            if (withEffect)
            {
                ProbeEffect half (0.5f);
                fresh.applyEffect (half, {}, {});
            }
            EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), fresh.getRendered().toBuffer())) << label;

            doc.undo();
            EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), original)) << label;
            doc.redo();
            EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), expected)) << label;
        }
}

// The history's primitives on their own, including channel counts that differ.
TEST (SourceEdits, RangePrimitivesFillMissingChannelsWithSilence)
{
    AudioDocument doc;
    const auto original = testsignals::noise (2, 400, 0.5f, 5);
    doc.setAudio (original, 48000.0, 24);

    const auto mono = testsignals::noise (1, 100, 0.5f, 6);
    // The mono insertion lands in channel 0, and channel 1 gets 100 silent samples rather than a
    // copy.
    doc.insertRange (150, mono);
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), spliced (original, 150, 0, mono)));

    doc.removeRange (150, 100);
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), original));

    // A wider insertion widens the source; its new channel is silent outside the insertion.
    const auto wide = testsignals::noise (3, 50, 0.5f, 7);
    // Position 400 is the end of the source, so this also covers appending.
    doc.insertRange (400, wide);
    // Has to hold before channel 2 is read below.
    ASSERT_EQ (doc.source.getNumChannels(), 3);
    EXPECT_EQ (doc.source.getNumSamples(), 450);
    EXPECT_EQ (doc.source.toBuffer().getMagnitude (2, 0, 400), 0.0f);
    EXPECT_EQ (doc.source.getSample (2, 420), wide.getSample (2, 20));
    EXPECT_EQ (doc.source.getSample (1, 399), original.getSample (1, 399));
}

// Inserts, pastes, deletes, undos and redos under an effect over the whole file: every sample
// of the source and of its render stays where a plain rebuild puts it.
TEST (SourceEdits, EditsAndTheirRendersMatchAPlainRebuild)
{
    const auto original = testsignals::noise (2, 400000, 0.5f, 21);
    const auto clip = testsignals::noise (2, 4000, 0.5f, 22);
    AudioDocument doc;
    doc.setAudio (original, 48000.0, 24);
    ProbeEffect half (0.5f);
    doc.applyEffect (half, {}, {});
    // An insert undone at once leaves the source as it was, so the tracked edits start from a
    // document that already has an undone step behind it.
    doc.insertBuffer (1000, clip, 48000.0, {});
    doc.undo();

    // Entry k is the source expected after k edits, which lets the undo and redo loops look up
    // their reference by index.
    std::vector<juce::AudioBuffer<float>> states { original };
    const auto check = [&] (const juce::AudioBuffer<float>& expected, const char* step)
    {
        EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), expected)) << step;
        juce::AudioBuffer<float> halved;
        halved.makeCopyOf (expected);
        // Halving only changes a float's exponent for samples of ordinary size, so the render can
        // be compared bit for bit.
        halved.applyGain (0.5f);
        EXPECT_TRUE (testsignals::bitIdentical (doc.getRendered().toBuffer(), halved)) << step;
    };

    // Across the four edits the length goes from 400000 to 404000, 406000, 376000 and 380000.
    doc.insertBuffer (200000, clip, 48000.0, {});
    states.push_back (spliced (states.back(), 200000, 0, clip));
    check (states.back(), "insert");
    doc.insertBuffer (5000, clip, 48000.0, { 5000, 7000 });
    states.push_back (spliced (states.back(), 5000, 2000, clip));
    check (states.back(), "paste over a shorter selection");
    doc.deleteSelection ({ 100, 30100 });
    states.push_back (spliced (states.back(), 100, 30000, {}));
    check (states.back(), "delete");
    doc.insertBuffer (0, clip, 48000.0, {});
    states.push_back (spliced (states.back(), 0, 0, clip));
    check (states.back(), "insert at the start");

    // Each pass undoes edit number undone and so expects the entry before it. Stopping above 0
    // keeps the unsigned index from wrapping and ends at the original.
    for (auto undone = states.size() - 1; undone > 0; --undone)
    {
        doc.undo();
        check (states[undone - 1], "undo");
    }
    for (size_t redone = 1; redone < states.size(); ++redone)
    {
        doc.redo();
        check (states[redone], "redo");
    }
}
