/*
 * Runs the edits of an AudioDocument's effect stack and checks the stack, the rendered audio and
 * the undo history after them. The fixture supplies constant audio of 0.5 and a probe that
 * multiplies by its factor, so one pass at 0.5 renders 0.25 and a sample's value tells which
 * effects ran. A drag arrives as calls with the recording flag false, then a last one with it true
 * that carries the state from before the drag, and the drag is undone as one step. Instances are
 * addressed by id, since their positions change.
 */
#include "document/AudioDocument.h"
#include "document/DocumentCommands.h"
#include "document/ProjectBounds.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

using documenttest::ChangeCounter;
using documenttest::ProbeEffect;

namespace
{
// GoogleTest builds a fresh fixture for each test, so ids start at 1 again and no history carries
// over.
class EffectStack : public ::testing::Test
{
protected:
    void SetUp() override { doc.setAudio (testsignals::constant (2, 1000, 0.5f), 44100.0, 16); }

    // The defaults, an empty selection and an empty channel list, stand for the whole file and
    // every channel. The document clones the probe, so the same one can be placed many times.
    int place (Selection selection = {}, std::vector<int> channels = {})
    {
        return doc.applyEffect (probe, selection, std::move (channels));
    }

    AudioDocument doc;
    ProbeEffect probe { 0.5f };
};
}

TEST_F (EffectStack, ApplyEffectPlacesARegionOrAWholeFileInstance)
{
    struct Case
    {
        Selection selection;
        bool fullFile;
        juce::int64 start, end;
    };
    // An empty selection means the whole file, and so does one that covers it once clamped:
    // -50..5000 becomes 0..1000. The end is exclusive, so 0..999 misses the last sample and stays
    // a region. A reversed 700..300 is put in order.
    const Case cases[] = {
        { { 100, 100 }, true, 0, 1000 },
        { { 0, 1000 }, true, 0, 1000 },
        { { 0, 999 }, false, 0, 999 },
        { { -50, 5000 }, true, 0, 1000 },
        { { 700, 300 }, false, 300, 700 },
    };
    for (const auto& c : cases)
    {
        const auto id = place (c.selection);
        const auto* instance = doc.find (id);
        ASSERT_NE (instance, nullptr);
        EXPECT_EQ (instance->region.fullFile, c.fullFile) << c.selection.start << ".." << c.selection.end;
        EXPECT_EQ (instance->region.start, c.start);
        EXPECT_EQ (instance->region.end, c.end);
    }
    // The instances pile up over the loop, with ids counting up from 1 in the order of placing.
    EXPECT_EQ (doc.effects.front().id, 1);
    EXPECT_EQ (doc.effects.back().id, 5);
}

TEST_F (EffectStack, ApplyEffectOnAnEmptyDocumentPlacesNothing)
{
    AudioDocument empty;
    ProbeEffect p;
    // Without audio there is nothing to place on. The refusal returns -1 and leaves the id counter
    // alone, so a failed call uses up no id.
    EXPECT_EQ (empty.applyEffect (p, { 0, 10 }, {}), -1);
    EXPECT_TRUE (empty.effects.empty());
    EXPECT_EQ (empty.history.getNumSteps(), 0);
    EXPECT_EQ (empty.nextEffectId, 1);

    std::vector<std::unique_ptr<Effect>> list;
    list.push_back (std::make_unique<ProbeEffect>());
    EXPECT_TRUE (empty.applyEffects (std::move (list), {}, {}).empty());
    EXPECT_FALSE (empty.dirty);
}

TEST_F (EffectStack, ApplyEffectClonesAndRendersAtOnce)
{
    ChangeCounter changes (doc);
    changes.take();
    doc.dirty = false;

    const auto id = place ({ 0, 500 }, { 1 });
    probe.factor = 4.0f; // the caller's object is not on the stack

    EXPECT_TRUE (doc.dirty);
    EXPECT_EQ (changes.take(), 1);
    EXPECT_EQ (doc.history.getUndoName(), "Probe");
    EXPECT_EQ (doc.find (id)->channels, std::vector<int> { 1 });
    // Only channel 1 within 0..500 is scaled: 0.5 * 0.5 = 0.25, where the caller's later factor of
    // 4 would give 2.0. Channel 0 and sample 600 lie outside the placement and keep 0.5.
    EXPECT_EQ (doc.getRendered().getSample (1, 100), 0.25f);
    EXPECT_EQ (doc.getRendered().getSample (0, 100), 0.5f);
    EXPECT_EQ (doc.getRendered().getSample (1, 600), 0.5f);
}

TEST_F (EffectStack, ApplyEffectsIsOneStepNamedByCount)
{
    std::vector<std::unique_ptr<Effect>> chain;
    chain.push_back (std::make_unique<ProbeEffect> (0.5f));
    // A null entry is skipped and takes no id, so the two real probes get 1 and 2.
    chain.push_back (nullptr);
    chain.push_back (std::make_unique<ProbeEffect> (0.5f));
    const auto ids = doc.applyEffects (std::move (chain), { 0, 100 }, {});

    EXPECT_EQ (ids, (std::vector<int> { 1, 2 }));
    EXPECT_EQ (doc.history.getNumSteps(), 1);
    EXPECT_EQ (doc.history.getUndoName(), "Apply Snippet");
    // The two effects run in series, each on the output of the one before: 0.5 * 0.5 * 0.5 =
    // 0.125.
    EXPECT_EQ (doc.getRendered().getSample (0, 50), 0.125f);

    std::vector<std::unique_ptr<Effect>> single;
    single.push_back (std::make_unique<ProbeEffect> (0.5f));
    doc.applyEffects (std::move (single), {}, {});
    EXPECT_EQ (doc.history.getUndoName(), "Apply Effect");
    EXPECT_TRUE (doc.find (3)->region.fullFile);

    // Two undos clear three instances, because the chain of two went in as a single step.
    doc.undo();
    doc.undo();
    EXPECT_TRUE (doc.effects.empty());
}

TEST_F (EffectStack, UndoingAPlacementKeepsTheInstanceForRedo)
{
    const auto id = place ({ 100, 300 }, { 0 });
    auto* placed = doc.find (id);
    // Kept only to compare addresses: redo must bring back this very object with whatever state it
    // holds, not a fresh clone.
    const auto* effectObject = placed->effect.get();

    doc.undo();
    EXPECT_EQ (doc.find (id), nullptr);
    EXPECT_EQ (doc.getRendered().getSample (0, 200), 0.5f);

    doc.redo();
    const auto* back = doc.find (id);
    ASSERT_NE (back, nullptr);
    EXPECT_EQ (back->effect.get(), effectObject);
    EXPECT_EQ (back->region.start, 100);
    EXPECT_EQ (back->region.end, 300);
    EXPECT_EQ (back->channels, std::vector<int> { 0 });
    EXPECT_EQ (doc.getRendered().getSample (0, 200), 0.25f);
    // Undo and redo leave the id counter alone, so the next placement simply gets the following
    // id.
    EXPECT_EQ (place(), id + 1);
}

TEST_F (EffectStack, SetEffectRegionOrdersClampsAndLimits)
{
    const auto id = place ({ 0, 10 });
    // The bounds may come in either order, as when one edge is dragged across the other: 800, 200
    // is stored as 200..800.
    doc.setEffectRegion (id, 800, 200, true, doc.find (id)->region, false);
    EXPECT_FALSE (doc.find (id)->region.fullFile);
    EXPECT_EQ (doc.find (id)->region.start, 200);
    EXPECT_EQ (doc.find (id)->region.end, 800);

    doc.setEffectRegion (id, -40, 4000, true, doc.find (id)->region, false);
    EXPECT_EQ (doc.find (id)->region.start, 0);
    EXPECT_EQ (doc.find (id)->region.end, 1000);

    ProbeEffect limited;
    limited.maxRegion = 100;
    const auto limitedId = doc.applyEffect (limited, {}, {});
    // The length limit is applied after ordering and keeps the start: 800, 200 becomes 200..800,
    // and a limit of 100 cuts that to 200..300.
    doc.setEffectRegion (limitedId, 800, 200, true, doc.find (limitedId)->region, false);
    EXPECT_EQ (doc.find (limitedId)->region.start, 200);
    EXPECT_EQ (doc.find (limitedId)->region.end, 300);
}

TEST_F (EffectStack, EmptyRegionOrphansAndANewRegionRevives)
{
    const auto id = place ({ 100, 200 });
    doc.setEffectEnabled (id, false, false);
    const auto before = doc.find (id)->region;

    // With start equal to end the effect has nothing to work on. It is orphaned and switched off
    // but stays in the stack under its id, so a later region can bring it back.
    doc.setEffectRegion (id, 300, 300, true, before, false);
    const auto* instance = doc.find (id);
    EXPECT_TRUE (instance->orphaned);
    EXPECT_FALSE (instance->enabled);
    EXPECT_EQ (doc.history.getUndoName(), "Region Probe");
    EXPECT_EQ (doc.getRendered().getSample (0, 150), 0.5f);

    // Enabling an orphan is ignored and adds no step; if it added one, the two undos below would
    // stop an edit short.
    doc.setEffectEnabled (id, true, false);
    EXPECT_FALSE (doc.find (id)->enabled);

    // Revived and switched on, although it was off before it was orphaned.
    doc.setEffectRegion (id, 400, 500, true, doc.find (id)->region, false);
    EXPECT_FALSE (doc.find (id)->orphaned);
    EXPECT_TRUE (doc.find (id)->enabled);
    EXPECT_EQ (doc.getRendered().getSample (0, 450), 0.25f);

    doc.undo();
    EXPECT_TRUE (doc.find (id)->orphaned);
    // A region step restores the flags together with the bounds, so this brings back 100..200 as
    // it was before orphaning: live, but still switched off.
    doc.undo();
    EXPECT_FALSE (doc.find (id)->orphaned);
    EXPECT_FALSE (doc.find (id)->enabled);
    EXPECT_EQ (doc.find (id)->region.start, 100);
    EXPECT_EQ (doc.find (id)->region.end, 200);
}

TEST_F (EffectStack, RegionDragUndoTakesTheFlagsFromWhenTheGestureStarted)
{
    // Dragged down to zero width and released there: undo gives back a live, enabled effect.
    const auto id = place ({ 100, 200 });
    // This is a copy, taken before the drag and passed with each call. By the time of the release
    // the instance itself already holds 100..100, so the old bounds could not be read from it.
    const auto before = doc.find (id)->region;
    doc.setEffectRegion (id, 100, 150, false, before, false);
    doc.setEffectRegion (id, 100, 100, false, before, false);
    doc.setEffectRegion (id, 100, 100, true, before, false);
    EXPECT_TRUE (doc.find (id)->orphaned);
    EXPECT_EQ (doc.history.getUndoName(), "Region Probe");
    doc.undo();
    EXPECT_FALSE (doc.find (id)->orphaned);
    EXPECT_TRUE (doc.find (id)->enabled);
    EXPECT_EQ (doc.find (id)->region.end, 200);
    EXPECT_EQ (doc.getRendered().getSample (0, 150), 0.25f);

    // Switched off, dragged through zero width and out again: the drag revives it, and undo
    // switches it off again.
    const auto off = place ({ 300, 400 });
    doc.setEffectEnabled (off, false, false);
    const auto offBefore = doc.find (off)->region;
    doc.setEffectRegion (off, 300, 300, false, offBefore, false);
    doc.setEffectRegion (off, 300, 450, false, offBefore, false);
    doc.setEffectRegion (off, 300, 450, true, offBefore, false);
    EXPECT_TRUE (doc.find (off)->enabled);
    doc.undo();
    EXPECT_FALSE (doc.find (off)->enabled);
    EXPECT_FALSE (doc.find (off)->orphaned);
    EXPECT_EQ (doc.find (off)->region.end, 400);
    // The step keeps the flags of both ends: undo gives 300..400 switched off, redo gives 300..450
    // switched on.
    doc.redo();
    EXPECT_TRUE (doc.find (off)->enabled);
    EXPECT_EQ (doc.find (off)->region.end, 450);
}

TEST_F (EffectStack, UndoDuringAnOpenTransactionUndoesItAsOneStepFirst)
{
    const auto first = place();
    doc.history.beginTransaction ("AI edits");
    const auto second = place ({ 100, 200 });
    const auto third = place ({ 300, 400 });
    // Undo closes the open transaction first and then takes back both placements made inside it.
    // The first placement came before the transaction, so it stays until the next undo.
    doc.undo();
    EXPECT_NE (doc.find (first), nullptr);
    EXPECT_EQ (doc.find (second), nullptr);
    EXPECT_EQ (doc.find (third), nullptr);
    EXPECT_EQ (doc.history.getRedoName(), "AI edits");

    doc.history.endTransaction(); // the request's own end finds nothing open
    doc.undo();
    EXPECT_TRUE (doc.effects.empty());
    doc.redo();
    // One redo returns the first placement and the other returns the pair, in their old stack
    // order.
    doc.redo();
    ASSERT_EQ (doc.effects.size(), 3u);
    EXPECT_EQ (doc.effects[0].id, first);
    EXPECT_EQ (doc.effects[1].id, second);
    EXPECT_EQ (doc.effects[2].id, third);
}

TEST_F (EffectStack, RegionRecordsOnlyWhenSomethingChanged)
{
    const auto id = place ({ 100, 200 });
    const auto steps = doc.history.getNumSteps();
    // Bounds equal to the current ones add no step, so a drag that ends where it began leaves no
    // empty undo behind.
    doc.setEffectRegion (id, 100, 200, true, doc.find (id)->region, false);
    EXPECT_EQ (doc.history.getNumSteps(), steps);

    // A whole-file region always counts as a change.
    const auto wholeId = place();
    doc.setEffectRegion (wholeId, 0, 1000, true, doc.find (wholeId)->region, false);
    // One step is the placement, the other the change to an explicit 0..1000. That covers the same
    // samples but is no longer marked as the whole file.
    EXPECT_EQ (doc.history.getNumSteps(), steps + 2);
    EXPECT_FALSE (doc.find (wholeId)->region.fullFile);
}

TEST_F (EffectStack, MoveEffectClampsAndRecordsOnlyARealMove)
{
    const auto a = place(), b = place(), c = place();
    const auto steps = doc.history.getNumSteps();

    // Target 10 lies past the end of three instances and is clamped to 2. The fourth argument is
    // the index where the gesture started, and that is where undo returns the instance.
    doc.moveEffect (a, 10, true, 0, false);
    EXPECT_EQ (doc.indexOfEffect (a), 2);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Reorder Probe");

    // The gesture started where the instance ends: nothing to record.
    doc.moveEffect (a, 0, false, 2, true);
    doc.moveEffect (a, 2, true, 2, false);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);

    doc.undo();
    EXPECT_EQ (doc.indexOfEffect (a), 0);
    EXPECT_EQ (doc.indexOfEffect (b), 1);
    EXPECT_EQ (doc.indexOfEffect (c), 2);
}

TEST_F (EffectStack, RemoveEffectsSkipsIdsAlreadyGone)
{
    for (int i = 0; i < 4; ++i)
        place();
    const auto steps = doc.history.getNumSteps();

    // The second 4 finds nothing, so one instance leaves. The step's name is still plural, as it
    // follows the length of the list and not the number removed.
    doc.removeEffects ({ 4, 4 });
    EXPECT_EQ (doc.effects.size(), 3u);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Remove Effects");

    doc.removeEffects ({ 2 });
    EXPECT_EQ (doc.history.getUndoName(), "Remove Effect");

    doc.removeEffects ({});
    EXPECT_EQ (doc.history.getNumSteps(), steps + 2);

    // Steps come off newest first: 2 returns to index 1, and then 4 fits back at index 3. In the
    // other order the old positions would not match the stack.
    doc.undo();
    doc.undo();
    EXPECT_EQ (doc.effects.size(), 4u);
    EXPECT_EQ (doc.indexOfEffect (2), 1);
    EXPECT_EQ (doc.indexOfEffect (4), 3);
}

TEST_F (EffectStack, UnknownIdsAreIgnoredSilently)
{
    place();
    ChangeCounter changes (doc);
    changes.take();
    doc.dirty = false;
    const auto steps = doc.history.getNumSteps();

    // A call that arrives after its instance has gone must leave no trace: no notification, no
    // dirty flag and no step.
    doc.setEffectParameter (99, "factor", 2.0f, true, 1.0f, false);
    doc.setEffectEnabled (99, false, false);
    doc.setEffectRegion (99, 0, 10, true, {}, false);
    doc.setEffectChannels (99, { 0 }, true, {}, false);
    doc.moveEffect (99, 0, true, 3, false);
    doc.removeEffect (99);
    doc.replaceEffect (99, std::make_unique<ProbeEffect>(), "Swap", false);

    EXPECT_EQ (changes.take(), 0);
    EXPECT_FALSE (doc.dirty);
    EXPECT_EQ (doc.history.getNumSteps(), steps);
}

TEST_F (EffectStack, EnableSwitchesSkipOrphansAndNoOps)
{
    const auto a = place ({ 0, 100 });
    const auto b = place ({ 0, 100 });
    // The recording flag is false, yet the region takes effect at once and leaves b orphaned.
    doc.setEffectRegion (b, 50, 50, false, {}, false);
    ChangeCounter changes (doc);
    changes.take();

    doc.setEffectEnabled (a, true, false);
    EXPECT_EQ (changes.take(), 0);

    // The whole switch sends one notification, however many instances it covers. When everything
    // goes back on below, b stays off because it is an orphan.
    doc.setAllEffectsEnabled (false, false);
    EXPECT_FALSE (doc.find (a)->enabled);
    EXPECT_EQ (changes.take(), 1);

    doc.setAllEffectsEnabled (true, false);
    EXPECT_TRUE (doc.find (a)->enabled);
    EXPECT_FALSE (doc.find (b)->enabled);

    // The internal setter has no orphan check, so a caller that must leave orphans off has to test
    // for them first.
    doc.setEnabledInternal (b, true);
    EXPECT_TRUE (doc.find (b)->enabled);
}

TEST_F (EffectStack, ParameterStepsCarryTheValueFromBeforeTheGesture)
{
    const auto id = place();
    doc.setEffectParameter (id, "factor", 0.6f, false, 0.0f, false);
    doc.setEffectParameter (id, "factor", 0.7f, false, 0.0f, false);
    // The last call carries 0.5, the factor from before the drag, so undo goes from 0.8 straight
    // to 0.5 and not to 0.7. The samples follow: 0.5 * 0.8 = 0.4, then 0.5 * 0.5 = 0.25.
    doc.setEffectParameter (id, "factor", 0.8f, true, 0.5f, false);
    EXPECT_EQ (doc.history.getUndoName(), "Probe");
    EXPECT_FLOAT_EQ (doc.getRendered().getSample (0, 10), 0.4f);

    doc.undo();
    EXPECT_FLOAT_EQ (doc.getRendered().getSample (0, 10), 0.25f);
    doc.redo();
    EXPECT_FLOAT_EQ (doc.getRendered().getSample (0, 10), 0.4f);

    // A step whose instance is gone changes nothing.
    ParamChangeCommand orphanStep (99, "factor", 0.1f, 0.2f, "Probe");
    orphanStep.undo (doc);
    orphanStep.redo (doc);
    EXPECT_EQ (static_cast<ProbeEffect*> (doc.find (id)->effect.get())->factor, 0.8f);
}

TEST_F (EffectStack, ReplaceEffectSwapsWholeObjectsBothWays)
{
    const auto id = place();
    doc.replaceEffect (id, std::make_unique<ProbeEffect> (2.0f), "Swap Probe", false);
    EXPECT_EQ (doc.history.getUndoName(), "Swap Probe");
    EXPECT_EQ (doc.getRendered().getSample (0, 0), 1.0f);

    // Undo and redo each trade the effect in the stack for the other one. The second round shows
    // that both objects survive the trade and that the step can be replayed.
    for (int round = 0; round < 2; ++round)
    {
        doc.undo();
        EXPECT_EQ (doc.getRendered().getSample (0, 0), 0.25f);
        doc.redo();
        EXPECT_EQ (doc.getRendered().getSample (0, 0), 1.0f);
    }

    // A null replacement is refused, so the instance is not left without an effect, and the newest
    // step is still the earlier swap.
    doc.replaceEffect (id, nullptr, "Nothing", false);
    EXPECT_EQ (doc.history.getUndoName(), "Swap Probe");
}

TEST_F (EffectStack, UndoWithEmptyHistoryStillRendersAndNotifies)
{
    ChangeCounter changes (doc);
    changes.take();
    doc.dirty = false;
    const auto publishedBefore = doc.playbackFeed.current();

    // Rendering and notifying do not depend on a step being taken back, so a dirty flag after undo
    // is no proof that anything was undone.
    doc.undo();
    EXPECT_TRUE (doc.dirty);
    EXPECT_EQ (changes.take(), 1);
    EXPECT_NE (doc.playbackFeed.current(), publishedBefore); // rendered and published again
}

TEST_F (EffectStack, TakeEffectAtOutOfRangeGivesTheEmptySlot)
{
    place();
    // No instance sits at 5, so an empty slot comes back. Its id of 0 cannot be confused with a
    // placed instance, as those count from 1.
    auto taken = doc.takeEffectAt (5);
    EXPECT_EQ (taken.id, 0);
    EXPECT_EQ (taken.effect, nullptr);
    EXPECT_EQ (doc.effects.size(), 1u);

    // The argument is evaluated first, so the instance is already out of the stack when the insert
    // runs. The negative position must still be accepted, or the effect would be lost.
    doc.insertEffectAt (-3, doc.takeEffectAt (0));
    EXPECT_EQ (doc.effects.size(), 1u);
    // Moving from a position that does not exist is ignored.
    doc.moveEffectInternal (4, 0);
    EXPECT_EQ (doc.effects.size(), 1u);
}

// Every project the program saves must open again, and loading refuses a stack past its bound:
// placing stops there, with the stack and the history as they were.
TEST_F (EffectStack, PlacingStopsAtTheStackBound)
{
    const auto probes = [] (size_t count)
    {
        // The list owns its effects and is moved into the document, so each call needs a new one.
        // A factor of 1 leaves the audio unchanged.
        std::vector<std::unique_ptr<Effect>> list;
        for (size_t i = 0; i < count; ++i)
            list.push_back (std::make_unique<ProbeEffect> (1.0f));
        return list;
    };
    ASSERT_EQ (doc.applyEffects (probes (ProjectBounds::maxEffects - 1), {}, {}).size(), (size_t) ProjectBounds::maxEffects - 1);
    EXPECT_TRUE (doc.hasRoomForEffects (1));
    EXPECT_FALSE (doc.hasRoomForEffects (2));

    const auto steps = doc.history.getNumSteps();
    // Two effects do not fit in the one free slot, so neither is placed: a chain goes in whole or
    // not at all.
    EXPECT_TRUE (doc.applyEffects (probes (2), {}, {}).empty());
    EXPECT_GE (place(), 0);
    EXPECT_EQ (place(), -1);
    EXPECT_EQ (doc.effects.size(), (size_t) ProjectBounds::maxEffects);
    // Only the placement that took the last slot added a step; the refused chain and the refused
    // single effect added none.
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);
    EXPECT_TRUE (AudioDocument::stackFullMessage().contains ("1000"));
}
