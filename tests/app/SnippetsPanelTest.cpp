// The snippets pane: its rows, texts, previews, renaming, row menu, files and teardown.
#include "app/SnippetsPanel.h"
#include "document/AudioEngine.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/FileChoosers.h"
#include "ui/look/RichTooltip.h"

namespace
{
// Builds one parameter in the shape a chain stores it. An empty choices list leaves the "choices"
// property out altogether and sets isChoice to false, so a plain number and a choice differ in
// both.
juce::var param (const juce::String& id, double value, const juce::String& label = {}, const juce::String& unit = {},
                 juce::StringArray choices = {})
{
    // A DynamicObject is reference counted: the var returned below takes it over, so nothing here
    // deletes it.
    auto* object = new juce::DynamicObject();
    object->setProperty ("id", id);
    object->setProperty ("value", value);
    object->setProperty ("label", label);
    object->setProperty ("unit", unit);
    object->setProperty ("isChoice", ! choices.isEmpty());
    if (! choices.isEmpty())
    {
        juce::Array<juce::var> texts;
        for (const auto& choice : choices)
            texts.add (choice);
        object->setProperty ("choices", texts);
    }
    return juce::var (object);
}

// The params array is wrapped in a var, and the last two fields of the step stay empty, as these
// tests look at names and parameters alone.
Snippet::EffectStep step (const juce::String& name, juce::Array<juce::var> params)
{
    return { name, juce::var (params), {}, {} };
}

// Gives each test a library in a fresh folder and a panel of 300 x 400 on it. The engine is made
// by useEngine() in the tests that play something; the others run the panel without one.
class SnippetsPanelTest : public looktest::ThemedTest
{
protected:
    void SetUp() override
    {
        ThemedTest::SetUp();
        folder = testsignals::makeTempFolder ("dorez-snippets-panel");
        library = std::make_unique<SnippetLibrary> (folder.getChildFile ("store"));
        panel = std::make_unique<SnippetsPanel> (*library);
        panel->setSize (300, 400);
    }

    void TearDown() override
    {
        // The panel goes first, as it works on the library and holds a bare pointer to the engine.
        // The messages still queued then run before the folder is deleted.
        panel.reset();
        engine.reset();
        library.reset();
        testsupport::pumpMessages (20);
        folder.deleteRecursively();
        ThemedTest::TearDown();
    }

    // The defaults make half a second of stereo: 22050 frames at 44100 Hz.
    int addClip (const juce::String& name, int frames = 22050, int channels = 2, double rate = 44100.0)
    {
        return library->addFromBuffer (name, testsignals::sine (channels, frames, rate, 440.0, 0.5f), rate);
    }

    // A clip, a three-step chain and a one-step chain.
    void addSamples()
    {
        addClip ("Kick");
        // The gain of 2.0000004 is just off a whole number, to show that texts round it to "2 dB".
        // Reverse has no parameters at all, which the tooltip tests need.
        library->addEffect ("Vocal chain", { step ("Gain", { param ("db", 2.0000004, "Gain", "dB") }), step ("Compressor", { param ("ratio", 4.0, "Ratio"), param ("makeup_db", 0.5, "Makeup", "dB") }), step ("Reverse", {}) });
        library->addEffect ("Soft", { step ("Saturation", { param ("mode", 1.0, "Mode", {}, { "Soft", "Hard" }) }) });
    }

    void useEngine()
    {
        engine = std::make_unique<AudioEngine>();
        panel->audioEngine = engine.get();
    }

    // A plain click at a point of a row, in the row's own coordinates.
    void click (int row, float x, float y)
    {
        // The list passes the row's own component, as wide as the list.
        juce::Component rowComponent;
        // The width matters: pressIcon aims 20 pixels from the right edge, so a narrower component
        // would put the click outside the row.
        rowComponent.setSize (panel->getList().getWidth(), SnippetsPanel::rowHeight);
        panel->listBoxItemClicked (row, looktest::mouseAt (rowComponent, { x, y }));
    }

    // A click on a row's play icon, without waiting for the clip to be read.
    void pressIcon (int row)
    {
        click (row, (float) panel->getList().getWidth() - 20.0f, 17.0f);
    }

    // The same, once the clip it asked for has been read and plays.
    void clickIcon (int row)
    {
        pressIcon (row);
        settleReads();
    }

    // Runs messages until the library has no read under way, so that a landed clip has also
    // reached the panel by the time the caller looks.
    void settleReads()
    {
        EXPECT_TRUE (looktest::runUntil ([this]
                                         { return ! library->isReading(); }));
    }

    // Writes the rows as short texts: "1" is the row of snippet 1, and "1.2" is its step 2,
    // counted from 0. A negative step marks a snippet's own row.
    juce::StringArray rowTexts() const
    {
        juce::StringArray texts;
        for (const auto& row : panel->getRows())
            texts.add (juce::String (row.snippetIndex) + (row.step >= 0 ? "." + juce::String (row.step) : juce::String()));
        return texts;
    }

    juce::File folder;
    std::unique_ptr<SnippetLibrary> library;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<SnippetsPanel> panel;
};

TEST_F (SnippetsPanelTest, TheHintLineComesWithTheFirstSnippetAndMovesTheListDown)
{
    EXPECT_TRUE (panel->getHintArea().isEmpty());
    // Without the hint the list starts at 36, where the hint line would go. The button is 24 wide
    // and ends 8 before the right edge: 300 - 8 - 24 = 268.
    EXPECT_EQ (panel->getList().getY(), 36);
    EXPECT_EQ (panel->getAddButton().getBounds(), juce::Rectangle<int> (268, 6, 24, 24));

    addClip ("Kick");
    // The hint spans the panel less 8 on both sides, 300 - 16 = 284, and its height of 16 pushes
    // the list from 36 to 52.
    EXPECT_EQ (panel->getHintArea(), juce::Rectangle<int> (8, 36, 284, 16));
    EXPECT_EQ (panel->getList().getY(), 52);
}

TEST_F (SnippetsPanelTest, ChainsExpandIntoTheirStepsAndADeletionCollapsesThem)
{
    addSamples();
    EXPECT_EQ (rowTexts(), (juce::StringArray { "0", "1", "2" }));

    panel->toggleExpanded (1);
    panel->toggleExpanded (2); // one step: never shown as steps
    EXPECT_EQ (rowTexts(), (juce::StringArray { "0", "1", "1.0", "1.1", "1.2", "2" }));

    // The expander of a chain of several steps is clicked around the triangle.
    click (0, 16.0f, 17.0f);
    EXPECT_EQ (panel->getRows().size(), 6u) << "a clip has no expander";
    click (1, 16.0f, 17.0f);
    EXPECT_EQ (rowTexts(), (juce::StringArray { "0", "1", "2" }));
    // Opens the chain again, so that the addition and the removal below both start from an
    // expanded one.
    click (1, 16.0f, 17.0f);

    addClip ("Snare");
    EXPECT_EQ (rowTexts(), (juce::StringArray { "0", "1", "1.0", "1.1", "1.2", "2", "3" })) << "an addition keeps chains open";

    // Kick goes, so the chain that was snippet 1 is now 0. If open chains were still remembered by
    // their old index, snippet 1, now the one-step chain, would be taken for the open one.
    library->remove (0);
    EXPECT_EQ (rowTexts(), (juce::StringArray { "0", "1", "2" })) << "a removal shifts indices and closes every chain";
}

TEST_F (SnippetsPanelTest, SubtitlesAndParameterLines)
{
    addSamples();
    // A snippet of type 1 without a single step has no first effect to name, so its subtitle must
    // not reach for one.
    Snippet empty;
    empty.type = 1;
    EXPECT_EQ (SnippetsPanel::subtitleFor (library->snippets[0]), "0.50 s    2 ch");
    EXPECT_EQ (SnippetsPanel::subtitleFor (library->snippets[1]), "Gain  +2 more   (3 effects)");
    EXPECT_EQ (SnippetsPanel::subtitleFor (library->snippets[2]), "Saturation   1 param");
    EXPECT_EQ (SnippetsPanel::subtitleFor (empty), "empty");

    struct Case
    {
        juce::var param;
        const char* line;
    };
    // A value that is whole after rounding prints without decimals, others with two: 2.0000004
    // gives "2", 0.5 gives "0.50". An empty label falls back to the id. A choice value is an index
    // into its texts, so 1 gives "On"; 5 lies past the two texts of its list and prints as a
    // number.
    const Case cases[] = {
        { param ("db", 2.0000004, "Gain", "dB"), "Gain: 2 dB" },
        { param ("makeup_db", 0.5, "Makeup", "dB"), "Makeup: 0.50 dB" },
        { param ("ratio", -3.0, "", ""), "ratio: -3" },
        { param ("on", 1.0, "Switch", {}, { "Off", "On" }), "Switch: On" },
        { param ("mode", 5.0, "Mode", {}, { "Soft", "Hard" }), "Mode: 5" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SnippetsPanel::paramLine (*c.param.getDynamicObject()), c.line);
}

TEST_F (SnippetsPanelTest, ChainTooltipsAreTitledTextsOfTheirSettings)
{
    addSamples();
    panel->toggleExpanded (1);
    const auto tip = [this] (int row)
    {
        return apptooltip::parse (panel->getTooltipForRow (row));
    };

    EXPECT_TRUE (panel->getTooltipForRow (0).isEmpty()) << "clips have none";

    const auto chain = tip (1);
    EXPECT_EQ (chain.kind, apptooltip::titled);
    EXPECT_EQ (chain.title, "Vocal chain");
    // Steps are numbered from 1 and their parameters indented by four spaces. Reverse has none and
    // adds just its own line, whereas its own tooltip below says "No parameters".
    EXPECT_EQ (chain.body, "1. Gain\n    Gain: 2 dB\n2. Compressor\n    Ratio: 4\n    Makeup: 0.50 dB\n3. Reverse");

    // With the chain open the rows are 0 for Kick, 1 for the chain, 2 to 4 for its steps and 5 for
    // the one-step chain, so row 4 is Reverse.
    EXPECT_EQ (tip (4).title, "Reverse");
    EXPECT_EQ (tip (4).body, "No parameters");

    const auto single = tip (5);
    EXPECT_EQ (single.title, "Saturation") << "a one-step chain is titled by its effect";
    EXPECT_EQ (single.body, "Mode: Hard");
}

TEST_F (SnippetsPanelTest, ThePlayIconPreviewsStopsAndReplays)
{
    addSamples();
    addClip ("Snare");
    useEngine();
    // This is the engine's own flag, not a copy. The test reads it to see whether a preview
    // sounds, and clears it to act out a preview that ran to its end.
    auto& playing = engine->previewPlaying;

    clickIcon (0);
    EXPECT_EQ (panel->getPreviewIndex(), 0);
    EXPECT_TRUE (playing.load());
    EXPECT_TRUE (panel->isTimerRunning());

    clickIcon (0);
    EXPECT_EQ (panel->getPreviewIndex(), -1) << "a second click stops";
    EXPECT_FALSE (playing.load());

    clickIcon (0);
    playing = false; // the preview reached its end
    // No message has run since the flag was cleared, so the panel cannot have noticed the end
    // through its timer. The click has to ask the engine; going by the panel's own index it would
    // count as a stop.
    clickIcon (0);
    EXPECT_EQ (panel->getPreviewIndex(), 0) << "a click after the end plays again";
    EXPECT_TRUE (playing.load());

    // The chains are closed here, so row 3 is Snare, the fourth snippet.
    clickIcon (3);
    EXPECT_EQ (panel->getPreviewIndex(), 3) << "another clip takes over";

    playing = false;
    // Nobody clicks this time: the timer finds the preview over, sets the index back to -1 and
    // then stops itself.
    EXPECT_TRUE (looktest::runUntil ([this]
                                     { return panel->getPreviewIndex() == -1; }));
    EXPECT_FALSE (panel->isTimerRunning());

    // Clicks beside the icon, and any change of the library, stop nothing and start nothing.
    click (0, 40.0f, 17.0f);
    EXPECT_EQ (panel->getPreviewIndex(), -1);
    clickIcon (0);
    // Renaming another snippet is enough to end the preview of row 0: the index goes back to -1
    // and the engine's flag is cleared.
    library->rename (1, "Vox");
    EXPECT_EQ (panel->getPreviewIndex(), -1);
    EXPECT_FALSE (playing.load());
}

// A preview's clip is read on the library's worker: the click returns before anything plays,
// and the clip plays once it has landed. Whatever is asked before it lands wins: another clip,
// a stop, the panel going.
TEST_F (SnippetsPanelTest, APreviewIsReadOffTheWindowAndPlaysOnceLanded)
{
    addSamples();
    // Twenty seconds of stereo, long enough for the read to be still under way when the lines
    // after pressIcon look at it.
    addClip ("Long", 20 * 44100);
    useEngine();
    auto& playing = engine->previewPlaying;

    pressIcon (3);
    EXPECT_TRUE (library->isReading()) << "read on the message thread";
    EXPECT_FALSE (playing.load());
    EXPECT_EQ (panel->getPreviewIndex(), -1);
    settleReads();
    EXPECT_TRUE (playing.load());
    EXPECT_EQ (panel->getPreviewIndex(), 3);

    // Row 3 is playing, so this click stops it, and the next part starts from silence.
    clickIcon (3);
    ASSERT_FALSE (playing.load());
    // Both requests are made before any message runs. Clip 3 may still finish reading, but it must
    // not start or take over from clip 0.
    pressIcon (3);
    pressIcon (0);
    settleReads();
    EXPECT_EQ (panel->getPreviewIndex(), 0) << "the clip asked last plays";

    clickIcon (0);
    ASSERT_FALSE (playing.load());
    pressIcon (3);
    // The panel goes while its read is pending; library and engine live on. The clip then lands
    // with nobody to play it for, and must neither touch the panel nor start the engine.
    panel.reset();
    settleReads();
    EXPECT_FALSE (playing.load());
}

TEST_F (SnippetsPanelTest, AnotherPreviewerTakingTheEngineIsNeitherShownNorStopped)
{
    addSamples();
    useEngine();
    const auto othersAudio = std::make_shared<const juce::AudioBuffer<float>> (1, 44100);
    clickIcon (0);
    ASSERT_EQ (panel->getPreviewIndex(), 0);

    // The export dialog or the overdub editor starts its own preview: the row's icon goes back
    // to play, and a click on it plays the clip again.
    engine->previewSource (othersAudio, 44100.0, 0.0);
    // The engine's playing flag stays set, now for the other preview, so the flag alone cannot
    // tell the panel that its own has ended. It has to know which preview is running.
    EXPECT_TRUE (looktest::runUntil ([this]
                                     { return panel->getPreviewIndex() == -1; }));
    clickIcon (0);
    EXPECT_EQ (panel->getPreviewIndex(), 0);

    // Nor does the panel's going stop what another started meanwhile.
    const auto other = engine->previewSource (othersAudio, 44100.0, 0.0);
    panel.reset();
    EXPECT_TRUE (engine->isPreviewPlaying (other));
}

TEST_F (SnippetsPanelTest, RenamingCommitsOnceOnReturnOrFocusLossAndEscapeKeepsTheName)
{
    addSamples();
    int changes = 0;
    // The panel listens through onChanged. The counter wraps that handler and still calls it, as
    // replacing it outright would leave the panel's rows behind the library.
    auto previous = library->onChanged;
    library->onChanged = [&]
    {
        ++changes;
        previous();
    };

    panel->beginRename (0);
    auto* editor = panel->getRenameEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getText(), "Kick");
    // The whole name is selected, all 4 letters of "Kick", so typing replaces it.
    EXPECT_EQ (editor->getHighlightedRegion().getLength(), 4);
    const auto row = panel->getList().getRowPosition (0, true);
    // The editor is placed in the panel's coordinates, hence the list's position added to the
    // row's. It is inset by 14 on the left and 4 on the right, which makes the width 18 less.
    EXPECT_EQ (editor->getBounds(), juce::Rectangle<int> (panel->getList().getX() + row.getX() + 14, panel->getList().getY() + row.getY() + 2, row.getWidth() - 18, 16));

    editor->setText ("Big kick");
    editor->onReturnKey();
    // The pointer is still good here because the editor is hidden at once but deleted later, from
    // the message loop; deleting it inside its own callback would pull it away from under the
    // running call. The second commit must do nothing, so changes stays at 1.
    editor->onFocusLost(); // the focus loss Return causes
    EXPECT_EQ (library->snippets[0].name, "Big kick");
    EXPECT_EQ (changes, 1);
    EXPECT_FALSE (editor->isVisible());
    EXPECT_TRUE (looktest::runUntil ([this]
                                     { return panel->getRenameEditor() == nullptr; }));

    panel->beginRename (1);
    panel->getRenameEditor()->setText ("Other");
    panel->getRenameEditor()->onEscapeKey();
    EXPECT_EQ (library->snippets[1].name, "Vocal chain");

    panel->beginRename (2);
    panel->getRenameEditor()->setText ("Warm");
    panel->getRenameEditor()->onFocusLost();
    EXPECT_EQ (library->snippets[2].name, "Warm");

    panel->beginRename (2);
    panel->getRenameEditor()->setText ("   ");
    panel->getRenameEditor()->onReturnKey();
    EXPECT_EQ (library->snippets[2].name, "Warm") << "a blank name keeps the old one";

    // Only indices 0 to 2 exist. The request is dropped and no rename starts.
    panel->beginRename (7);
    EXPECT_EQ (panel->getRenamingIndex(), -1) << "no such snippet";
}

TEST_F (SnippetsPanelTest, RowMenuAnswersActOnTheirSnippetWhileItExists)
{
    addSamples();
    std::vector<juce::String> inserted;
    panel->onInsert = [&] (const Snippet& snippet)
    {
        inserted.push_back (snippet.name);
    };

    // The first argument is the snippet's index, not a row. The menu answers some time after it
    // was opened, so the index may be out of date by then and has to be checked again.
    panel->applyMenuResult (0, SnippetsPanel::insertItem);
    EXPECT_EQ (inserted, std::vector<juce::String> { "Kick" });
    panel->applyMenuResult (1, SnippetsPanel::renameItem);
    EXPECT_EQ (panel->getRenamingIndex(), 1);
    panel->getRenameEditor()->onEscapeKey();

    panel->applyMenuResult (2, 0); // dismissed
    panel->applyMenuResult (2, SnippetsPanel::deleteItem);
    EXPECT_EQ (library->snippets.size(), 2u);
    // Two snippets are left, so index 2 is just past the end: the delete and the rename both do
    // nothing.
    panel->applyMenuResult (2, SnippetsPanel::deleteItem); // deleted meanwhile
    panel->applyMenuResult (2, SnippetsPanel::renameItem);
    EXPECT_EQ (library->snippets.size(), 2u);
    EXPECT_EQ (panel->getRenamingIndex(), -1);

    // A double click inserts a clip, never a chain.
    panel->listBoxItemDoubleClicked (1, looktest::mouseAt (*panel, {}));
    panel->listBoxItemDoubleClicked (0, looktest::mouseAt (*panel, {}));
    // Row 1, the chain, added nothing; the second "Kick" comes from the double click on row 0.
    EXPECT_EQ (inserted, (std::vector<juce::String> { "Kick", "Kick" }));
}

TEST_F (SnippetsPanelTest, OnlyOneSnippetRowDrags)
{
    addSamples();
    panel->toggleExpanded (1);
    const auto drag = [this] (std::initializer_list<int> rows)
    {
        juce::SparseSet<int> set;
        // Ranges exclude their end, so { r, r + 1 } is the single row r.
        for (auto r : rows)
            set.addRange ({ r, r + 1 });
        return panel->getDragSourceDescription (set);
    };
    EXPECT_EQ (drag ({ 0 }), juce::var ("snippet-audio:0"));
    EXPECT_EQ (drag ({ 1 }), juce::var ("snippet-fx:1"));
    // The text carries the snippet's index rather than the row: with three step rows open above
    // it, snippet 2 sits in row 5.
    EXPECT_EQ (drag ({ 5 }), juce::var ("snippet-fx:2"));
    EXPECT_TRUE (drag ({ 2 }).isVoid()) << "a step row";
    EXPECT_TRUE (drag ({ 0, 1 }).isVoid()) << "two rows";
}

TEST_F (SnippetsPanelTest, AudioFilesComeInByTheButtonAndByDropping)
{
    juce::File wav = folder.getChildFile ("Loop One.wav");
    {
        juce::WavAudioFormat format;
        // The writer owns the stream. Its destructor at the end of this block completes the WAV
        // header and closes the file, which must happen before the panel reads it.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 1, 16, {}, 0));
        const auto audio = testsignals::sine (1, 4410, 44100.0, 220.0, 0.5f);
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
    const auto text = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (text.replaceWithText ("not audio"));

    // One audio file among the dragged ones is enough, and ".WAV" counts like ".wav".
    EXPECT_TRUE (panel->isInterestedInFileDrag ({ text.getFullPathName(), wav.getFullPathName().toUpperCase() }));
    EXPECT_FALSE (panel->isInterestedInFileDrag ({ text.getFullPathName() }));
    // Read and kept on the library's worker: the list shows it a moment later.
    panel->filesDropped ({ text.getFullPathName(), wav.getFullPathName() }, 10, 10);
    ASSERT_TRUE (looktest::runUntil ([this]
                                     { return ! library->isReading(); }));
    // The text file dropped alongside is passed over without stopping the audio file, whose name
    // without its extension becomes the snippet's.
    ASSERT_EQ (library->snippets.size(), 1u);
    EXPECT_EQ (library->snippets[0].name, "Loop One");

    FileChoosers::Request asked;
    // While it is in scope, this answers in place of a file dialog: it keeps the request for the
    // checks below and picks the file written above.
    FileChoosers::ScopedResponder chooser ([&] (const FileChoosers::Request& request)
                                           {
                                               asked = request;
                                               return wav; });
    // triggerClick only posts the click, so the request and the new snippet appear once messages
    // run; asked is read after that wait.
    panel->getAddButton().triggerClick();
    EXPECT_TRUE (looktest::runUntil ([this]
                                     { return library->snippets.size() == 2; }));
    EXPECT_EQ (asked.title, "Add an audio clip");
    EXPECT_EQ (asked.patterns, "*.wav;*.aiff;*.aif;*.flac;*.ogg;*.mp3");
    EXPECT_FALSE (asked.saving);
}

TEST_F (SnippetsPanelTest, APanelGoneStopsItsPreviewAndHearsTheLibraryNoMore)
{
    addSamples();
    useEngine();
    clickIcon (0);
    ASSERT_TRUE (engine->previewPlaying.load());
    panel->beginRename (1);

    panel.reset();
    EXPECT_FALSE (engine->previewPlaying.load());
    // The library outlives the panel, so a handler left in place would be called by the remove
    // below on a panel already deleted.
    EXPECT_FALSE ((bool) library->onChanged);
    library->remove (0);
    testsupport::pumpMessages (20); // the posted focus call finds the panel gone
}

TEST_F (SnippetsPanelTest, Screens)
{
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        panel->setSize (280, 150);
        looktest::snapshot (*panel, "snippets_empty_" + looktest::themeName());
    }

    addSamples();
    // 88200 frames of mono at 44100 Hz: a two-second clip beside the stereo one of half a second.
    addClip ("Room tone", 88200, 1);
    useEngine();
    panel->toggleExpanded (1);
    // Row 2 is the first step of the chain opened above, so the picture shows a selected step row
    // along with a playing clip.
    panel->getList().selectRow (2);
    clickIcon (0);
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        panel->setSize (280, 330);
        const auto image = looktest::snapshot (*panel, "snippets_clips_and_chains_" + looktest::themeName());
        // A point 2 pixels from the left edge must have the theme's own background, which fails if
        // the panel keeps the colours of the theme before.
        EXPECT_TRUE (looktest::pixelIs (image, 2, 200, palette().background));
    }
}
} // namespace
