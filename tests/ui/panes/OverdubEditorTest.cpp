// The overdub's editor: loading a source from a snippet or a file as one undo step, the mix
// as one step per gesture, and the audition through the engine's preview.

#include "ui/panes/OverdubEditor.h"
#include "document/AacEncoder.h"
#include "document/AudioDocument.h"
#include "document/AudioEngine.h"
#include "document/RenderedReading.h"
#include "document/SnippetLibrary.h"
#include "effects/Overdub.h"
#include "tests/document/HeapPeak.h"
#include "tests/document/PiecesClip.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"
#include "tests/ui/look/LookTestSupport.h"
#include "tests/ui/panes/DesktopMouse.h"
#include "ui/look/FileChoosers.h"
#include "ui/look/MessageBoxes.h"
#include "ui/look/ThemeManager.h"

#include <sys/stat.h>

namespace
{
// The editor on the pane's surface, as the inspector shows it, kept as a screen.
// A 16-bit PCM WAV file's bytes: its header says rate and declares dataBytes of samples, of which
// the frames given are present.
juce::MemoryBlock wavBytes (int channels, int rate, int frames, juce::uint32 dataBytes)
{
    juce::MemoryOutputStream out;
    out.write ("RIFF", 4);
    out.writeInt (36 + frames * channels * 2); // the size of what follows
    out.write ("WAVEfmt ", 8);
    out.writeInt (16);
    out.writeShort (1);
    out.writeShort ((short) channels);
    out.writeInt (rate);
    out.writeInt (rate * channels * 2);
    out.writeShort ((short) (channels * 2));
    out.writeShort (16);
    out.write ("data", 4);
    out.writeInt ((int) dataBytes);
    for (int i = 0; i < frames * channels; ++i)
        out.writeShort ((short) ((i * 37) % 8000));
    return out.getMemoryBlock();
}

juce::Image screen (juce::Component& editor, const juce::String& name)
{
    struct Surface : juce::Component
    {
        void paint (juce::Graphics& g) override { g.fillAll (ThemeManager::getInstance().palette.surface); }
    } surface;
    surface.setSize (editor.getWidth(), editor.getHeight());
    surface.addAndMakeVisible (editor);
    auto image = looktest::snapshot (surface, name);
    surface.removeChildComponent (&editor);
    return image;
}

class OverdubEditorTest : public looktest::ThemedTest
{
protected:
    juce::File folder = testsignals::makeTempFolder ("overdub-editor");
    AudioDocument doc;
    SnippetLibrary library { folder.getChildFile ("snippets") };
    AudioEngine engine;
    int effectId = -1;
    const juce::int64 start = 12000;

    void SetUp() override
    {
        ThemedTest::SetUp();
        doc.setAudio (testsignals::noise (2, 48000 * 6, 0.2f), 48000.0, 24);
        Overdub effect;
        effectId = doc.applyEffect (effect, { start, start + 4800 }, {});
    }

    void TearDown() override
    {
        folder.deleteRecursively();
        ThemedTest::TearDown();
    }

    std::unique_ptr<OverdubEditor> makeEditor()
    {
        auto editor = std::make_unique<OverdubEditor> (doc, effectId, library, engine);
        editor->setSize (300, editor->getPreferredHeight());
        return editor;
    }

    const Overdub& overdub() const { return *dynamic_cast<const Overdub*> (doc.find (effectId)->effect.get()); }
    EffectRegion region() const { return doc.find (effectId)->region; }

    juce::File writeWav (const juce::String& name, const juce::AudioBuffer<float>& audio, double rate) const
    {
        const auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, (unsigned int) audio.getNumChannels(), 24, {}, 0));
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
        return file;
    }
};
} // namespace

TEST_F (OverdubEditorTest, WithoutASourceOnlyLoadingIsOffered)
{
    auto editor = makeEditor();
    EXPECT_EQ (editor->statusLabel.getText(), juce::String (juce::CharPointer_UTF8 ("No source \xe2\x80\x94 load a file or choose a snippet.")));
    EXPECT_FALSE (editor->mixKnob.isEnabled());
    EXPECT_FALSE (editor->auditionButton.isEnabled());
    EXPECT_FLOAT_EQ (editor->mixKnob.getValue(), 0.5f);
    EXPECT_FALSE (editor->snippetBox.isEnabled()); // an empty library
    EXPECT_EQ (editor->snippetBox.getText(), "");
    EXPECT_EQ (editor->snippetBox.getTextWhenNothingSelected(), "Choose snippet:");

    EXPECT_EQ (OverdubEditor::describeSource ("take", 48000 * 90 + 24000, 48000.0), "take   (1:30.50)");
    EXPECT_EQ (OverdubEditor::describeSource ("take", 5250, 1000.0), "take   (5.25 s)");
    EXPECT_EQ (OverdubEditor::describeSource ("x", 60000, 1000.0), "x   (1:00.00)");
}

// A 2 s file at 44.1 kHz on a 48 kHz document: the region becomes 96000 samples from the old
// start; one undo brings the old source and region back.
TEST_F (OverdubEditorTest, AFileBecomesTheSourceAsOneStep)
{
    const auto file = writeWav ("guitar take.wav", testsignals::sine (1, 88200, 44100.0, 440.0, 0.5f), 44100.0);
    const auto empty = writeWav ("empty.wav", juce::AudioBuffer<float> (1, 0), 44100.0);
    const auto text = folder.getChildFile ("notes.wav");
    text.replaceWithText ("not audio");
    juce::Array<juce::File> answers { text, empty, juce::File(), file };
    juce::StringArray titles;
    FileChoosers::ScopedResponder responder ([&] (const FileChoosers::Request& request)
                                             {
                                                 titles.add (request.title);
                                                 return answers.removeAndReturn (0); });
    std::vector<MessageBoxes::Box> boxes;
    MessageBoxes::ScopedResponder boxAnswers ([&] (const MessageBoxes::Box& box)
                                              {
                                                  boxes.push_back (box);
                                                  return 0; });
    auto editor = makeEditor();
    const auto steps = doc.history.getPosition();
    const auto before = region();

    // Unreadable and empty files change nothing and say so; a cancel changes nothing quietly.
    const juce::String messages[] = { "Could not read: " + text.getFullPathName(),
                                      "Could not read: " + empty.getFullPathName() + ". It has no audio." };
    for (const auto& message : messages)
    {
        const auto asked = boxes.size();
        editor->loadButton.triggerClick();
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return boxes.size() > asked; }));
        EXPECT_EQ (boxes.back().title, "Open failed");
        EXPECT_EQ (boxes.back().message, message);
        EXPECT_EQ (boxes.back().icon, juce::MessageBoxIconType::WarningIcon);
    }
    editor->loadButton.triggerClick();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return titles.size() == 3; }));
    looktest::runUntil ([]
                        { return false; },
                        100);
    EXPECT_EQ (boxes.size(), 2u);
    EXPECT_EQ (doc.history.getPosition(), steps);
    EXPECT_EQ (overdub().source, nullptr);

    editor->loadButton.triggerClick();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return overdub().source != nullptr; }));
    EXPECT_EQ (titles[3], "Choose an overdub source");
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Set overdub source");
    EXPECT_EQ (overdub().sourceLabel, "guitar take");
    EXPECT_EQ (overdub().sourceRate, 44100.0);
    EXPECT_EQ (region().start, start);
    EXPECT_EQ (region().end, start + 96000);
    editor->documentChanged();
    EXPECT_EQ (editor->statusLabel.getText(), "guitar take   (2.00 s)");
    EXPECT_TRUE (editor->mixKnob.isEnabled());
    EXPECT_TRUE (editor->auditionButton.isEnabled());

    doc.undo();
    EXPECT_EQ (overdub().source, nullptr);
    EXPECT_EQ (region().start, before.start);
    EXPECT_EQ (region().end, before.end);
}

// A chosen file is read as every file the program opens: compressed formats too, the rates it
// works at, and a header's length bounded by the data present.
TEST_F (OverdubEditorTest, AChosenFileIsReadAsEveryOpenedFileIs)
{
    struct Case
    {
        juce::File file;
        int frames; // -1: refused
        double rate;
    };
    std::vector<Case> cases;
    const auto write = [this] (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder.getChildFile (name);
        file.replaceWithData (bytes.getData(), bytes.getSize());
        return file;
    };
    cases.push_back ({ write ("no rate.wav", wavBytes (1, 0, 4800, 9600)), -1, 0.0 });
    cases.push_back ({ write ("fast.wav", wavBytes (1, 800000, 4800, 9600)), -1, 0.0 });
    cases.push_back ({ write ("claims gigabytes.wav", wavBytes (2, 48000, 2400, 0xfffffff0u)), 2400, 48000.0 });
    if (AacEncoder::isSupported())
    {
        const auto m4a = folder.getChildFile ("speech.m4a");
        juce::String error;
        ASSERT_TRUE (AacEncoder::encodeToFile (testsignals::sine (1, 44100, 44100.0, 440.0, 0.5f), 44100.0, 96, m4a, error)) << error;
        cases.push_back ({ m4a, 44100, 44100.0 });
    }

    juce::File answer;
    FileChoosers::ScopedResponder responder ([&] (const FileChoosers::Request&)
                                             { return answer; });
    std::vector<MessageBoxes::Box> boxes;
    MessageBoxes::ScopedResponder boxAnswers ([&] (const MessageBoxes::Box& box)
                                              {
                                                  boxes.push_back (box);
                                                  return 0; });
    auto editor = makeEditor();
    for (const auto& c : cases)
    {
        answer = c.file;
        const auto asked = boxes.size();
        editor->loadButton.triggerClick();
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return boxes.size() > asked || overdub().source != nullptr; },
                                         10000))
            << c.file.getFileName();
        if (c.frames < 0)
        {
            EXPECT_EQ (overdub().source, nullptr) << c.file.getFileName();
            ASSERT_EQ (boxes.size(), asked + 1) << c.file.getFileName();
            EXPECT_EQ (boxes.back().message, "Could not read: " + c.file.getFullPathName());
            continue;
        }
        ASSERT_NE (overdub().source, nullptr) << c.file.getFileName();
        EXPECT_EQ (boxes.size(), asked) << c.file.getFileName();
        EXPECT_EQ (overdub().source->getNumSamples(), c.frames) << c.file.getFileName();
        EXPECT_EQ (overdub().sourceRate, c.rate) << c.file.getFileName();
        EXPECT_EQ (overdub().sourceLabel, c.file.getFileNameWithoutExtension());
        doc.undo();
    }
}

// A file still being read gives way to a snippet chosen meanwhile, and to the editor closing.
TEST_F (OverdubEditorTest, ARunningReadGivesWayToALaterChoiceAndToClosing)
{
    const auto file = writeWav ("long take.wav", testsignals::noise (2, 48000 * 60, 0.3f), 48000.0);
    FileChoosers::ScopedResponder responder ([&] (const FileChoosers::Request&)
                                             { return file; });
    library.addFromBuffer ("Clap", testsignals::noise (1, 2400, 0.5f), 48000.0);
    auto editor = makeEditor();

    editor->loadButton.triggerClick();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return editor->isReadingFile(); }));
    editor->snippetBox.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return overdub().source != nullptr; }));
    EXPECT_FALSE (editor->isReadingFile());
    looktest::runUntil ([]
                        { return false; },
                        1000);
    EXPECT_EQ (overdub().sourceLabel, "Clap");
    EXPECT_EQ (overdub().source->getNumSamples(), 2400);

    editor->loadButton.triggerClick();
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return editor->isReadingFile(); }));
    editor.reset();
    looktest::runUntil ([]
                        { return false; },
                        500);
    EXPECT_EQ (overdub().sourceLabel, "Clap");
}

TEST_F (OverdubEditorTest, AnAudioSnippetBecomesTheSource)
{
    library.addEffect ("chain", { { "Gain", juce::var(), {}, {} } });
    library.addFromBuffer ("Clap", testsignals::noise (1, 24000, 0.5f), 48000.0);
    auto editor = makeEditor();
    ASSERT_EQ (editor->snippetBox.getNumItems(), 1); // effect chains are not offered
    EXPECT_EQ (editor->snippetBox.getItemText (0), "Clap");
    EXPECT_TRUE (editor->snippetBox.isEnabled());

    // A snippet added later shows up at the next change of the document.
    library.addFromBuffer ("Snare", testsignals::noise (2, 4800, 0.5f), 48000.0);
    EXPECT_EQ (editor->snippetBox.getNumItems(), 1);
    editor->documentChanged();
    ASSERT_EQ (editor->snippetBox.getNumItems(), 2);

    const auto steps = doc.history.getPosition();
    editor->snippetBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (editor->snippetBox.getSelectedId(), 0); // back to "Choose snippet:"
    // Read on the worker: the choice returns at once and the source arrives through the
    // message loop.
    EXPECT_EQ (overdub().source, nullptr);
    EXPECT_TRUE (editor->isReadingFile());
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return overdub().source != nullptr; }));
    EXPECT_EQ (overdub().sourceLabel, "Snare");
    EXPECT_EQ (overdub().source->getNumChannels(), 2);
    EXPECT_EQ (region().end, start + 4800);
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
    EXPECT_EQ (doc.history.getUndoName(), "Set overdub source");
    doc.undo();
    EXPECT_EQ (overdub().source, nullptr);
}

// A snippet whose clip is gone, is not audio or cannot be opened without waiting (a FIFO) says
// so in the box a chosen file's failure uses, and changes nothing; a later choice drops it.
TEST_F (OverdubEditorTest, ASnippetThatCannotBeReadSaysSo)
{
    library.addFromBuffer ("Gone", testsignals::noise (1, 2400, 0.5f), 48000.0);
    library.addFromBuffer ("Garbled", testsignals::noise (1, 2400, 0.5f), 48000.0);
    library.addFromBuffer ("Pipe", testsignals::noise (1, 2400, 0.5f), 48000.0);
    library.addFromBuffer ("Clap", testsignals::noise (1, 2400, 0.5f), 48000.0);
    const auto clip = [this] (const juce::String& name)
    {
        for (const auto& snippet : library.snippets)
            if (snippet.name == name)
                return snippet.file;
        return juce::File();
    };
    ASSERT_TRUE (clip ("Gone").deleteFile());
    ASSERT_TRUE (clip ("Garbled").replaceWithText ("not audio"));
    ASSERT_TRUE (clip ("Pipe").deleteFile());
    ASSERT_EQ (::mkfifo (clip ("Pipe").getFullPathName().toRawUTF8(), 0600), 0);

    std::vector<MessageBoxes::Box> boxes;
    MessageBoxes::ScopedResponder boxAnswers ([&] (const MessageBoxes::Box& box)
                                              {
                                                  boxes.push_back (box);
                                                  return 0; });
    auto editor = makeEditor();
    ASSERT_EQ (editor->snippetBox.getNumItems(), 4);
    const auto steps = doc.history.getPosition();
    const juce::StringArray names { "Gone", "Garbled", "Pipe" }; // the box's items 1 to 3
    for (const auto& name : names)
    {
        const auto asked = boxes.size();
        editor->snippetBox.setSelectedId (names.indexOf (name) + 1, juce::sendNotificationSync);
        ASSERT_TRUE (looktest::runUntil ([&]
                                         { return boxes.size() > asked; }))
            << name;
        EXPECT_EQ (boxes.back().title, "Open failed") << name;
        EXPECT_EQ (boxes.back().message, "Could not read: " + clip (name).getFullPathName()) << name;
        EXPECT_EQ (boxes.back().icon, juce::MessageBoxIconType::WarningIcon) << name;
        EXPECT_EQ (overdub().source, nullptr) << name;
        EXPECT_EQ (doc.history.getPosition(), steps) << name;
    }

    // A failure overtaken by a later choice says nothing.
    editor->snippetBox.setSelectedId (1, juce::sendNotificationSync);
    editor->snippetBox.setSelectedId (4, juce::sendNotificationSync);
    ASSERT_TRUE (looktest::runUntil ([&]
                                     { return overdub().source != nullptr; }));
    looktest::runUntil ([]
                        { return false; },
                        300);
    EXPECT_EQ (boxes.size(), 3u);
    EXPECT_EQ (overdub().sourceLabel, "Clap");
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
}

// Each turn of the mix is one step whose undo restores the value from before it; the document's
// own changes move the knob without writing anything back, and never while a turn is running.
TEST_F (OverdubEditorTest, TheMixIsOneStepPerTurnAndNeverEchoes)
{
    auto editor = makeEditor();
    editor->applySource (std::make_shared<const juce::AudioBuffer<float>> (testsignals::noise (1, 4800, 0.5f)), 48000.0, "clip");
    editor->documentChanged();
    const auto steps = doc.history.getPosition();

    for (const auto value : { 0.55f, 0.7f, 0.9f })
        editor->mixKnob.onLiveChange (value);
    EXPECT_FLOAT_EQ (overdub().mix, 0.9f);
    EXPECT_EQ (doc.history.getPosition(), steps);

    // The document changes under the turn: the knob keeps the hand's value.
    editor->documentChanged();
    editor->mixKnob.onCommit (0.8f, 0.5f);
    EXPECT_EQ (doc.history.getPosition(), steps + 1);
    EXPECT_FLOAT_EQ (overdub().mix, 0.8f);
    doc.undo();
    EXPECT_FLOAT_EQ (overdub().mix, 0.5f);

    doc.setEffectParameter (effectId, "mix", 0.25f, true, 0.5f, false);
    const auto after = doc.history.getPosition();
    editor->documentChanged();
    EXPECT_FLOAT_EQ (editor->mixKnob.getValue(), 0.25f);
    EXPECT_EQ (doc.history.getPosition(), after);
    EXPECT_FLOAT_EQ (overdub().mix, 0.25f);
}

// Undo with the mix knob still held takes the turn so far back as its own step; the release then
// changes nothing, so the redo stays and the knob shows the document's value.
TEST_F (OverdubEditorTest, AnUndoWhileTheMixIsHeldStaysUndoneAtTheRelease)
{
    auto editor = makeEditor();
    editor->applySource (std::make_shared<const juce::AudioBuffer<float>> (testsignals::noise (1, 4800, 0.5f)), 48000.0, "clip");
    editor->documentChanged();
    const auto steps = doc.history.getPosition();

    for (const auto value : { 0.6f, 0.9f })
        editor->mixKnob.onLiveChange (value);
    doc.undo();
    EXPECT_FLOAT_EQ (overdub().mix, 0.5f);
    editor->documentChanged();
    editor->mixKnob.onCommit (0.9f, 0.5f);
    EXPECT_FLOAT_EQ (overdub().mix, 0.5f);
    EXPECT_FLOAT_EQ (editor->mixKnob.getValue(), 0.5f);
    EXPECT_EQ (doc.history.getPosition(), steps);
    ASSERT_TRUE (doc.history.canRedo());
    doc.redo();
    EXPECT_FLOAT_EQ (overdub().mix, 0.9f);

    // The next turn, and a typed value, are steps of their own again.
    editor->mixKnob.onLiveChange (0.3f);
    editor->mixKnob.onCommit (0.3f, 0.9f);
    EXPECT_EQ (doc.history.getPosition(), steps + 2);
    editor->mixKnob.onCommit (0.4f, 0.3f);
    EXPECT_EQ (doc.history.getPosition(), steps + 3);
    EXPECT_FLOAT_EQ (overdub().mix, 0.4f);
}

// The mix knob pressed and held without a move through an undo was never turned: the release
// leaves the undone value in place, the redo stays, and the knob shows the document's value.
TEST_F (OverdubEditorTest, TheMixHeldStillThroughAnUndoChangesNothingAtTheRelease)
{
    auto editor = makeEditor();
    editor->applySource (std::make_shared<const juce::AudioBuffer<float>> (testsignals::noise (1, 4800, 0.5f)), 48000.0, "clip");
    editor->documentChanged();
    DesktopMouse mouse (*editor);
    auto& knob = editor->mixKnob.getKnob();
    mouse.dragUp (knob, 40);
    const auto turned = overdub().mix;
    ASSERT_GT (turned, 0.5f);
    const auto steps = doc.history.getPosition();

    const auto centre = knob.getLocalBounds().getCentre().toFloat();
    mouse.down (knob, centre);
    doc.undo();
    editor->documentChanged();
    mouse.up (knob, centre);
    EXPECT_FLOAT_EQ (overdub().mix, 0.5f);
    EXPECT_EQ (doc.history.getPosition(), steps - 1);
    EXPECT_TRUE (doc.history.canRedo());
    EXPECT_FLOAT_EQ (editor->mixKnob.getValue(), 0.5f);
    doc.redo();
    EXPECT_FLOAT_EQ (overdub().mix, turned);
}

TEST_F (OverdubEditorTest, TheAuditionPlaysTheSourceThroughTheEnginesPreview)
{
    auto editor = makeEditor();
    editor->togglePreview(); // nothing to play yet
    EXPECT_FALSE (engine.previewPlaying.load());

    const auto clip = std::make_shared<const juce::AudioBuffer<float>> (testsignals::constant (1, 4410, 0.25f));
    editor->applySource (clip, 44100.0, "clip");
    EXPECT_FALSE (editor->isWatchingPreview()); // at rest, nothing wakes the editor
    editor->togglePreview();
    EXPECT_TRUE (engine.previewPlaying.load());
    EXPECT_TRUE (editor->showsPlaying());
    EXPECT_TRUE (editor->isWatchingPreview());
    EXPECT_EQ (engine.previewRate.load(), 44100.0);

    // The engine plays the overdub's own clip.
    engine.prepareToPlay (256, 44100.0);
    juce::AudioBuffer<float> out (2, 64);
    out.clear();
    juce::AudioSourceChannelInfo info (&out, 0, 64);
    engine.getNextAudioBlock (info);
    EXPECT_FLOAT_EQ (out.getSample (0, 10), 0.25f);

    editor->togglePreview();
    EXPECT_FALSE (engine.previewPlaying.load());
    EXPECT_FALSE (editor->showsPlaying());
    EXPECT_FALSE (editor->isWatchingPreview());

    // Closing the editor stops its own audition.
    editor->togglePreview();
    EXPECT_TRUE (engine.previewPlaying.load());
    editor.reset();
    EXPECT_FALSE (engine.previewPlaying.load());
}

// Another open file's audio as the clip, whatever kind of clip brings it, is auditioned where it
// lies: the window copies none of it.
TEST_F (OverdubEditorTest, TheAuditionOfAnotherFilesAudioCopiesNothing)
{
    if (! documenttest::HeapPeak().available())
        GTEST_SKIP() << "counts heap only under the address sanitizer";

    constexpr int half = 44100 * 20;
    const auto take = std::make_shared<const juce::AudioBuffer<float>> (testsignals::constant (2, half, 0.25f));
    const auto inPieces = std::make_shared<const SourceAudio::Version> (take)->followedBy (take, 0, half);
    const std::vector<std::pair<const char*, std::shared_ptr<const ClipAudio>>> clips {
        { "the document's clip", RenderedReading::asClip (inPieces) },
        { "a clip of another kind", std::make_shared<const documenttest::PiecesClip> (inPieces) },
    };
    for (const auto& [what, clip] : clips)
    {
        auto shared = std::make_unique<Overdub>();
        shared->setSource (clip, 44100.0, "b.wav");
        doc.replaceEffect (effectId, std::move (shared), "Set overdub source", false);
        ASSERT_NE (overdub().sharedSource, nullptr);

        auto editor = makeEditor();
        long long peak = 0;
        {
            const documenttest::HeapPeak heap;
            editor->togglePreview();
            peak = heap.bytes();
        }
        EXPECT_TRUE (engine.previewPlaying.load()) << what;
        EXPECT_LT (peak, (long long) sizeof (float) * 2 * half / 8) << what;

        engine.prepareToPlay (256, 44100.0);
        juce::AudioBuffer<float> out (2, 64);
        out.clear();
        juce::AudioSourceChannelInfo info (&out, 0, 64);
        engine.getNextAudioBlock (info);
        EXPECT_FLOAT_EQ (out.getSample (1, 10), 0.25f) << what;
        editor.reset();
    }
}

TEST_F (OverdubEditorTest, TheAuditionLeavesOtherPreviewsAlone)
{
    auto editor = makeEditor();
    const auto clip = std::make_shared<const juce::AudioBuffer<float>> (testsignals::constant (1, 4410, 0.25f));
    editor->applySource (clip, 44100.0, "clip");

    // Another previewer's audio is not the audition: the button stays on play, and a click
    // starts the audition rather than stopping the other.
    const auto other = engine.previewSource (clip, 44100.0, 0.0);
    editor->timerCallback();
    EXPECT_FALSE (editor->showsPlaying());
    editor->togglePreview();
    EXPECT_TRUE (editor->showsPlaying());
    EXPECT_FALSE (engine.isPreviewPlaying (other));

    // Once another previewer took the engine, the button falls back to play, and neither a
    // click nor closing the editor stops the other.
    const auto later = engine.previewSource (clip, 44100.0, 0.0);
    editor->timerCallback();
    EXPECT_FALSE (editor->showsPlaying());
    editor.reset();
    EXPECT_TRUE (engine.isPreviewPlaying (later));
}

TEST_F (OverdubEditorTest, ScreensInBothThemes)
{
    for (const bool dark : { true, false })
    {
        useTheme (dark);
        auto editor = makeEditor();
        screen (*editor, "overdub-empty-" + looktest::themeName());
        editor->applySource (std::make_shared<const juce::AudioBuffer<float>> (testsignals::noise (1, 48000 * 65 + 12000, 0.5f)), 48000.0, "Room tone");
        editor->documentChanged();
        const auto image = screen (*editor, "overdub-" + looktest::themeName());
        EXPECT_EQ (editor->statusLabel.getText(), "Room tone   (1:05.25)");
        EXPECT_EQ (editor->auditionButton.getBounds(), juce::Rectangle<int> (262, 2, 36, 28));
        EXPECT_EQ (editor->mixKnob.getBounds(), juce::Rectangle<int> (2, 94, 88, 84));
        doc.undo();
    }
}
