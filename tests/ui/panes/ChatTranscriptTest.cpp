// The chat pane's parts that need no agent: the transcript's layout rules, the card rows made
// from tool results and the open-files text sent with every request.

#include "ui/panes/ChatTranscript.h"
#include "document/AudioDocument.h"
#include "tests/ui/look/LookTestSupport.h"
#include "ui/look/ThemeManager.h"
#include "ui/panes/ChatFilesContext.h"
#include "ui/panes/ChatToolEntries.h"

namespace
{
// The text is decoded as UTF-8 because the plain char constructor of juce::String is meant for
// ASCII and would misread an arrow or a dash. A hex escape takes in every hex digit after it, so
// literals below are split before a digit, as in "\xc3\x97" followed by a separate "200 log".
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

ChatToolEntry row (const char* label, const char* summary, bool analysis)
{
    return { label, summary, juce::Colours::orange, analysis };
}

// The transcript gets its 400 px width before a test adds a message, because wrapping and block
// heights follow from the width.
class ChatTranscriptTest : public looktest::ThemedTest
{
protected:
    ChatTranscriptTest() { transcript.setSize (400, 100); }
    ChatTranscript transcript;
};

// An effect with a number, a unit and a choice, as the context text describes them.
class ProbeEffect : public Effect
{
public:
    juce::String getName() const override { return "Probe"; }
    // The gain value is fixed at -3.5, so its text is the same for each probe. The choice value
    // comes from the public field and can lie between two indices or outside 0 to 2, which lets a
    // test check how the text picks a name.
    std::vector<Param> getParameters() const override
    {
        Param gain { "gain", "Gain", "dB", -3.5f, -24.0f, 24.0f, false, {} };
        Param mode { "mode", "Mode", {}, choice, 0.0f, 2.0f, true, { "Soft", "Medium", "Hard" } };
        return { gain, mode };
    }
    void apply (juce::AudioBuffer<float>&, juce::Range<juce::int64>, double) override {}
    std::unique_ptr<Effect> clone() const override { return std::make_unique<ProbeEffect> (*this); }
    float choice = 0.0f;
};

// The instance goes straight into the document's list, so the caller decides its id and flags and
// no call to apply the effect is made here. Region positions are samples.
void addProbe (AudioDocument& doc, int id, float choice, EffectRegion region, bool enabled, bool orphaned)
{
    auto effect = std::make_unique<ProbeEffect>();
    effect->choice = choice;
    EffectInstance instance;
    instance.id = id;
    instance.effect = std::move (effect);
    instance.region = region;
    instance.enabled = enabled;
    instance.orphaned = orphaned;
    doc.effects.push_back (std::move (instance));
}
}

//==================================================================================================
TEST_F (ChatTranscriptTest, ToolsGroupIntoCardsAndTextAfterACardStartsANewBlock)
{
    transcript.addUser ("Make it louder");
    // Two streamed pieces must end up in one text block, with the space at the end of the first
    // piece kept.
    transcript.appendAssistant ("Let me ");
    transcript.appendAssistant ("look.");
    // Rows join the open card while their analysis flag stays the same. Two analysis rows and then
    // two others therefore give two cards, and the text after them makes the fourth block.
    transcript.addTool (row ("Analyze dynamics", "crest 3", true));
    transcript.addTool (row ("Noise floor", "", true));
    transcript.addTool (row ("Normalize", "target_lufs -16", false));
    transcript.addTool (row ("Gain", "gain_db 3", false));
    transcript.appendAssistant ("Done.");

    // The size checks are assertions because the lines after them index into the vectors, which
    // would read past the end if a block were missing.
    ASSERT_EQ (transcript.items.size(), 2u);
    const auto& answer = transcript.items[1];
    ASSERT_EQ (answer.role, 1);
    ASSERT_EQ (answer.blocks.size(), 4u);
    EXPECT_EQ (answer.blocks[0].text, "Let me look.");
    EXPECT_TRUE (answer.blocks[1].analysis);
    EXPECT_FALSE (answer.blocks[1].collapsed);
    EXPECT_EQ (answer.blocks[1].tools.size(), 2u);
    EXPECT_FALSE (answer.blocks[2].analysis);
    // Analysis cards start open so their readings show, while a chain of edits starts folded to
    // its header.
    EXPECT_TRUE (answer.blocks[2].collapsed);
    EXPECT_EQ (answer.blocks[2].tools.size(), 2u);
    EXPECT_EQ (answer.blocks[3].text, "Done.");

    // Heights: analysis 32 + 22 per row, a folded chain 30, 10 px between visible blocks.
    EXPECT_EQ (answer.blocks[1].bounds.getHeight(), 32 + 44);
    // The chain holds two rows, yet its height stays 30 because folded rows take no space.
    EXPECT_EQ (answer.blocks[2].bounds.getHeight(), 30);
    EXPECT_EQ (answer.blocks[2].bounds.getY(), answer.blocks[1].bounds.getBottom() + 10);
    EXPECT_TRUE (answer.feedbackBounds.isEmpty()); // not complete yet

    transcript.markComplete();
    EXPECT_EQ (transcript.items[1].feedbackBounds.getHeight(), 26);
    // The total is the bottom of the last message, the 14 px that follow a message and 2 px at the
    // end. The thumbs row appears only on completion, so the layout must have been redone by then.
    EXPECT_EQ (transcript.getHeight(), transcript.items[1].bounds.getBottom() + 14 + 2);
}

TEST_F (ChatTranscriptTest, EmptyAndBlankAnswersTakeOnlyTheirGapAndGetNoThumbs)
{
    // The explicit layout replaces the fixture's height of 100. With no messages, what remains is
    // 16 px at the top and 2 px at the end, so 18.
    transcript.relayout (400);
    EXPECT_EQ (transcript.getHeight(), 18);

    // White space still creates a message and a block, but the block must measure 0 and completing
    // the answer must not add the 26 px thumbs row. The total is then 16 + 0 + 14 + 2 = 32.
    transcript.appendAssistant ("  \n ");
    transcript.markComplete();
    const auto& answer = transcript.items[0];
    EXPECT_EQ (answer.blocks[0].bounds.getHeight(), 0);
    EXPECT_TRUE (answer.feedbackBounds.isEmpty());
    EXPECT_EQ (transcript.getHeight(), 16 + 0 + 14 + 2);

    // A first block of height 0 adds no gap before the card after it.
    transcript.addTool (row ("Gain", "", false));
    // The tool row joins the same message even though it was marked complete. Its card sits at y
    // 16, the top margin, where a counted gap would have put it at 26.
    EXPECT_EQ (transcript.items[0].blocks[1].bounds.getY(), 16);
}

TEST_F (ChatTranscriptTest, ChainCardsToggleInTheirHeaderBandAndThumbsRateOnce)
{
    // This gives block 0 as the open analysis card, block 1 as the folded chain and block 2 as the
    // text. Completing the answer brings the thumbs that are clicked at the end.
    transcript.addTool (row ("Analyze dynamics", "crest 3", true));
    transcript.addTool (row ("Gain", "gain_db 3", false));
    transcript.appendAssistant ("Done.");
    transcript.markComplete();
    int ratings = 0;
    juce::String lastRating;
    transcript.onRate = [&] (const juce::String& rating, const ChatTranscript::Exported& exported)
    {
        ++ratings;
        lastRating = rating;
        EXPECT_EQ (exported.back().first, "assistant");
    };

    // The reference shows the live blocks, so later checks see each new layout; no message is
    // added after this that could move them. The rectangles below are copies from before a click.
    auto& blocks = transcript.items[0].blocks;
    const auto analysisBefore = blocks[0].bounds;
    transcript.mouseDown (looktest::mouseAt (transcript, analysisBefore.getCentre().toFloat()));
    EXPECT_EQ (blocks[0].bounds, analysisBefore); // analysis cards never fold

    // While folded, the card is just its 30 px header, so a click 1 px above its bottom edge hits
    // the header near the right end.
    const auto chain = blocks[1].bounds;
    transcript.mouseDown (looktest::mouseAt (transcript, { (float) chain.getRight() - 2.0f, (float) chain.getBottom() - 1.0f }));
    EXPECT_FALSE (blocks[1].collapsed);
    EXPECT_GT (blocks[1].bounds.getHeight(), 30);
    // The open card is taller, but its top has not moved, so the old rectangle still gives the
    // right y. An offset of 29 is the last pixel row of the 30 px header band and must still fold
    // the card.
    transcript.mouseDown (looktest::mouseAt (transcript, { (float) chain.getX() + 1.0f, (float) chain.getY() + 29.0f }));
    EXPECT_TRUE (blocks[1].collapsed);

    // The thumbs lie below the chain and move when it opens, so their bounds are read only after
    // the card is folded again.
    const auto thumbs = transcript.items[0].feedbackBounds;
    // An offset of 30 px from the left lands on the second thumb. Moving 28 px back gives an
    // offset of 2, on the first one, so the second click would be a different rating if it
    // counted.
    const juce::Point<float> down ((float) thumbs.getX() + 30.0f, (float) thumbs.getBottom() - 12.0f);
    transcript.mouseDown (looktest::mouseAt (transcript, down));
    transcript.mouseDown (looktest::mouseAt (transcript, down.translated (-28.0f, 0.0f)));
    EXPECT_EQ (ratings, 1);
    EXPECT_EQ (lastRating, "down");
    // The message stores the rating as a number, 2 for down, and the later click on the other
    // thumb must leave it alone.
    EXPECT_EQ (transcript.items[0].rating, 2);
}

TEST_F (ChatTranscriptTest, NarrowTranscriptsGiveSimpleMessagesNoHeight)
{
    // The width is set before the messages are added, so their first layout already has too little
    // room. Their height must come out as exactly 0, not as a negative size or a tall column of
    // letters.
    transcript.setSize (32, 100);
    transcript.addUser ("hello");
    transcript.addNotice ("note");
    transcript.addError ("failed");
    for (const auto& msg : transcript.items)
        EXPECT_EQ (msg.bounds.getHeight(), 0);
}

TEST_F (ChatTranscriptTest, TheExportKeepsTheLastFortyTextsCutTo4000Characters)
{
    for (int i = 0; i < 44; ++i)
        transcript.addUser ("message " + juce::String (i));
    transcript.addTool (row ("Gain", "", false)); // cards are left out
    transcript.appendAssistant (juce::String::repeatedString ("a", 5000));
    // An empty notice must not use up one of the forty places. The 44 questions and the answer
    // make 45 texts, so messages 0 to 4 drop out and message 5 leads. Counting the notice would
    // make message 6 the first.
    transcript.addNotice ({});

    const auto exported = transcript.buildTranscript();
    ASSERT_EQ (exported.size(), 40u);
    EXPECT_EQ (exported.front().second, "message 5");
    EXPECT_EQ (exported.back().first, "assistant");
    EXPECT_EQ (exported.back().second.length(), 4000);
}

// Streaming lays the transcript out on every delta; only the growing paragraph may be laid out
// again, so the cost of a delta grows neither with the conversation nor with the answer.
TEST_F (ChatTranscriptTest, AStreamedDeltaLaysOutOnlyTheTextThatChanged)
{
    // A long conversation and then a long answer are built first, so a layout that went over
    // either of them again would push the count far beyond the limit.
    for (int i = 0; i < 100; ++i)
    {
        transcript.addUser ("Question " + juce::String (i));
        transcript.appendAssistant ("An answer of a few words, number " + juce::String (i));
        transcript.addTool (row ("Gain", "gain_db 3", false));
    }
    transcript.addTool (row ("Analyze", "x", true));
    // Each paragraph ends in a line break and is finished, so the pieces added later grow a new
    // last paragraph.
    for (int i = 0; i < 50; ++i)
        transcript.appendAssistant ("A paragraph of the long answer, number " + juce::String (i) + ".\n");
    // The counter is a running total that includes the layouts made while building the
    // conversation, so only the difference counts. Twenty pieces allow at most one layout each.
    const int before = CachedTextLayout::layoutsMade();
    for (int i = 0; i < 20; ++i)
        transcript.appendAssistant ("more ");
    EXPECT_LE (CachedTextLayout::layoutsMade() - before, 20);
}

//==================================================================================================
TEST (ChatToolEntries, RowsFollowTheResultsKind)
{
    const auto& palette = ThemeManager::getInstance().palette;
    struct Case
    {
        const char* tool;
        const char* result;
        juce::String label, summary;
        bool analysis;
    };
    // The summary shows the first four plain values, so e and f are dropped and true reads "yes".
    // "applied", "ok", arrays and objects are left out, and 2.0 is shortened to 2. A parameter
    // without a name falls back to its id, and one without a value leaves nothing after the arrow.
    // A missing "enabled" counts as enabled. The last case has no "applied" and still is not an
    // analysis, so that key alone does not decide the flag.
    const Case cases[] = {
        { "normalize", R"({"applied":"normalize","target_lufs":-14,"ok":true})", "Normalize", "target_lufs -14", false },
        { "analyze_dynamics", R"({"a":1,"b":2.5,"c":"x","d":true,"e":false,"f":3})", "Analyze dynamics", "a 1  |  b 2.5  |  c x  |  d yes", true },
        { "set_effect_param", R"({"applied":"set_effect_param","effect":"Compressor","param":"Threshold","value":-18.5,"unit":"dB"})", "Compressor", utf8 ("Threshold \xe2\x86\x92 -18.5 dB"), false },
        { "set_effect_param", R"({"applied":"set_effect_param","effect":"Compressor","param_id":"threshold"})", "Compressor", utf8 ("threshold \xe2\x86\x92 "), false },
        { "set_effect_enabled", R"({"applied":"set_effect_enabled","effect":"EQ","enabled":false})", "EQ", "disabled", false },
        { "set_effect_enabled", R"({"applied":"set_effect_enabled","effect":"EQ"})", "EQ", "enabled", false },
        { "delete_effect", R"({"applied":"delete_effect","effect":"EQ","id":3})", "EQ", "removed", false },
        { "spectrogram", R"({"image_png_base64":"AAAA","width":640,"height":200,"scale":"log"})", "Spectrogram", utf8 ("640\xc3\x97"
                                                                                                                       "200 log"),
          true },
        { "detect_clipping", R"({"bands":[1,2],"more":{"x":1}})", "Detect clipping", "", true },
        { "apply_gain", R"({"x":0.0,"y":2.0})", "Apply gain", "x 0  |  y 2", false },
    };
    for (const auto& c : cases)
    {
        const auto entry = makeToolEntry (c.tool, nlohmann::json::parse (c.result));
        EXPECT_EQ (entry.label, c.label) << c.result;
        EXPECT_EQ (entry.summary, c.summary) << c.result;
        EXPECT_EQ (entry.analysis, c.analysis) << c.result;
    }

    // The hue is looked up by the readable label, not by the tool's raw name.
    EXPECT_EQ (makeToolEntry ("normalize", R"({"applied":"normalize"})"_json).hue, palette.laneHue ("Normalize"));
    // An error takes the place of the summary and brings a fixed colour, but the row keeps its
    // analysis flag and so still groups with other analysis rows.
    const auto failed = makeToolEntry ("analyze_spectrum", R"({"error":"No audio"})"_json);
    EXPECT_EQ (failed.summary, "No audio");
    EXPECT_EQ (failed.hue, juce::Colour (0xfff5a524));
    EXPECT_TRUE (failed.analysis);
}

//==================================================================================================
TEST (ChatFilesContext, DescribesTwoOpenDocumentsWithTheActiveSelectionAndEffects)
{
    AudioDocument first, second;
    // The length is 65.5 seconds, and the half second is cut off to give "1m 5s".
    first.setAudio (juce::AudioBuffer<float> (2, 44100 * 65 + 22050), 44100.0, 24);
    second.setAudio (juce::AudioBuffer<float> (6, 48000 * 42), 48000.0, 16);
    // The choice 1.6 rounds to index 2, "Hard", and the -3 below is held at index 0, "Soft". The
    // region 24000 to 96000 at 48 kHz reads 0.50 to 2.00 s, while a default region prints no
    // range.
    addProbe (second, 4, 1.6f, { false, 24000, 96000 }, false, true);
    addProbe (second, 5, -3.0f, {}, true, false);

    const std::vector<OpenDoc> docs { { 1, "voice.wav", &first, false }, { 2, "band.flac", &second, true } };
    // The selection is in samples of the active file: 48000 to 120000 at its 48 kHz is 1.00 to
    // 2.50 s. Using the first file's 44.1 kHz would give 1.09 to 2.72 s.
    const auto text = juce::String::fromUTF8 (describeOpenFiles (docs, { 48000, 120000 }).c_str());

    const auto expected = "Open files (target a specific one by passing its 'file' id; omit 'file' to act on the ACTIVE file):\n" + utf8 ("  [1] \"voice.wav\" \xe2\x80\x94 44100 Hz, stereo, 1m 5s\n"
                                                                                                                                          "  [2] \"band.flac\" \xe2\x80\x94 48000 Hz, 6-channel, 42s  (ACTIVE; selection 1.00s\xe2\x80\x93"
                                                                                                                                          "2.50s)\n"
                                                                                                                                          "      fx: [4] Probe (Gain -3.50 dB, Mode Hard) @ 0.50\xe2\x80\x93"
                                                                                                                                          "2.00s [disabled] [orphaned]; "
                                                                                                                                          "[5] Probe (Gain -3.50 dB, Mode Soft)");
    EXPECT_EQ (text, expected);
}

TEST (ChatFilesContext, DurationsSelectionsAndEmptyDocuments)
{
    AudioDocument doc, empty;
    // At a rate of 1000 Hz a sample is a millisecond, so the lengths below read as times. The
    // heading is cut off, and each check looks only at the end of the file's own line.
    const auto line = [&] (int samples, Selection selection, bool active)
    {
        doc.setAudio (juce::AudioBuffer<float> (1, samples), 1000.0, 16);
        const auto text = describeOpenFiles ({ { 7, "a", &doc, active } }, selection);
        return juce::String (text).fromFirstOccurrenceOf ("\n", false, false);
    };
    // 59.9 seconds must not round up to 60. Minutes appear from exactly 60 seconds on, and their
    // seconds are written even when 0.
    EXPECT_TRUE (line (59900, {}, false).endsWith ("mono, 59s"));
    EXPECT_TRUE (line (60000, {}, false).endsWith ("mono, 1m 0s"));
    EXPECT_TRUE (line (1000, {}, true).endsWith ("1s  (ACTIVE)"));
    // A selection of no length, or one whose end lies before its start, is treated as no
    // selection.
    EXPECT_TRUE (line (1000, { 500, 500 }, true).endsWith ("(ACTIVE)"));
    EXPECT_TRUE (line (1000, { 600, 200 }, true).endsWith ("(ACTIVE)"));
    // A valid selection is still left out when the file is not the active one.
    EXPECT_TRUE (line (1000, { 200, 600 }, false).endsWith ("1s"));

    // A document without audio and a null document are both skipped. With nothing left to list,
    // the heading goes too and the text is empty.
    EXPECT_EQ (describeOpenFiles ({ { 1, "none", &empty, true }, { 2, "gone", nullptr, false } }, {}), "");
}
