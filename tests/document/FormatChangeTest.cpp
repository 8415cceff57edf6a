/*
 * Changes the channel count and the sample rate of a document and checks that whatever depends on
 * them follows: source and rendered audio, effect channel lists and regions, annotations, the beat
 * grid, the layout and the downmix map. A conversion is one history step. Undo must bring back the
 * stored originals, since neither averaging channels nor rounding positions can be reversed by
 * calculation.
 */
#include "document/AudioDocument.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/support/TestSignals.h"

#include <gtest/gtest.h>

#include <limits>

using documenttest::ChangeCounter;
using documenttest::ProbeEffect;

using testsignals::channelsOf;

TEST (DocumentChannelConversion, MonoIsTheMeanAndBackToStereoCopiesIt)
{
    AudioDocument doc;
    doc.setAudio (channelsOf ({ 0.25f, 0.75f }, 100), 44100.0, 16);
    ChangeCounter changes (doc);
    changes.take();
    doc.dirty = false;

    doc.convertChannels (0);
    EXPECT_EQ (doc.source.getNumChannels(), 1);
    // The mean of the two channels: (0.25 + 0.75) / 2 = 0.5.
    EXPECT_EQ (doc.source.getSample (0, 50), 0.5f);
    EXPECT_EQ (doc.getRendered().getNumChannels(), 1);
    EXPECT_EQ (doc.history.getUndoName(), "Convert Channels");
    EXPECT_TRUE (doc.dirty);
    EXPECT_EQ (changes.take(), 1);

    doc.convertChannels (2);
    EXPECT_EQ (doc.source.getSample (0, 10), 0.5f);
    EXPECT_EQ (doc.source.getSample (1, 10), 0.5f);

    const auto steps = doc.history.getNumSteps();
    // The document is stereo already, so nothing is recorded. A document of zero length is left
    // alone too, even when the count differs.
    doc.convertChannels (2);
    AudioDocument empty;
    empty.setAudio (juce::AudioBuffer<float> (2, 0), 44100.0, 16);
    empty.convertChannels (1);
    EXPECT_EQ (doc.history.getNumSteps(), steps);
    EXPECT_EQ (empty.source.getNumChannels(), 2);
    EXPECT_EQ (empty.history.getNumSteps(), 0);
}

TEST (DocumentChannelConversion, StereoToSixRepeatsTheRightChannel)
{
    AudioDocument doc;
    doc.setAudio (channelsOf ({ 0.1f, 0.9f }, 10), 44100.0, 16);
    doc.convertChannels (6);
    ASSERT_EQ (doc.source.getNumChannels(), 6);
    EXPECT_EQ (doc.source.getSample (0, 5), 0.1f);
    // Channels past the source's last one copy that last one, so 1 to 5 all hold 0.9.
    for (int c = 1; c < 6; ++c)
        EXPECT_EQ (doc.source.getSample (c, 5), 0.9f) << c;
}

TEST (DocumentChannelConversion, PrunesChannelListsAndUndoRestoresEverything)
{
    AudioDocument doc;
    const auto original = testsignals::noise (6, 500, 0.5f, 6);
    doc.setAudio (original, 44100.0, 16);
    AudioConvert::DownmixMap custom (6);
    custom[2].gainDb = -6.0f;
    doc.channelLayout = juce::AudioChannelSet::discreteChannels (6);
    doc.setDownmixMap (custom);

    ProbeEffect probe;
    const auto outer = doc.applyEffect (probe, {}, { 2, 5 });
    const auto mixed = doc.applyEffect (probe, {}, { 0, 4 });
    const auto kept = doc.applyEffect (probe, {}, { 0, 1 });
    const auto all = doc.applyEffect (probe, {}, {});
    const auto steps = doc.history.getNumSteps();

    doc.convertChannels (2);
    // Channels 2 and 5 are both gone, and a list that loses all its entries is left empty, which
    // widens the effect to every channel. A list that keeps some, such as 0 and 4, only drops the
    // missing ones.
    EXPECT_EQ (doc.find (outer)->channels, std::vector<int> {}); // now every channel
    EXPECT_EQ (doc.find (mixed)->channels, std::vector<int> { 0 });
    EXPECT_EQ (doc.find (kept)->channels, (std::vector<int> { 0, 1 }));
    EXPECT_EQ (doc.find (all)->channels, std::vector<int> {});
    // The custom layout described six channels, so it is cleared and the getter falls back to the
    // standard one for two.
    EXPECT_TRUE (doc.channelLayout.isDisabled());
    EXPECT_EQ (doc.getChannelLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (doc.downmix.size(), 2u);
    EXPECT_EQ (doc.history.getNumSteps(), steps + 1);

    const auto version = doc.downmixVersion.load();
    doc.undo();
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), original));
    EXPECT_EQ (doc.find (outer)->channels, (std::vector<int> { 2, 5 }));
    EXPECT_EQ (doc.find (mixed)->channels, (std::vector<int> { 0, 4 }));
    EXPECT_EQ (doc.getChannelLayout(), juce::AudioChannelSet::discreteChannels (6));
    ASSERT_EQ (doc.downmix.size(), 6u);
    EXPECT_EQ (doc.downmix[2].gainDb, -6.0f);
    // The version goes up on undo as well and does not return to its old number, so a reader
    // comparing versions notices the restored map.
    EXPECT_GT (doc.downmixVersion.load(), version);
    EXPECT_EQ (doc.getRendered().getNumChannels(), 6);

    doc.redo();
    EXPECT_EQ (doc.source.getNumChannels(), 2);
    EXPECT_EQ (doc.find (mixed)->channels, std::vector<int> { 0 });
    EXPECT_EQ (doc.downmix.size(), 2u);
}

TEST (DocumentResample, RescalesPositionsAndTheGridAnchor)
{
    AudioDocument doc;
    doc.setAudio (testsignals::sine (2, 132300, 44100.0, 440.0, 0.5f), 44100.0, 16);
    ProbeEffect probe;
    const auto region = doc.applyEffect (probe, { 44100, 88200 }, {});
    const auto whole = doc.applyEffect (probe, {}, {});
    doc.addAnnotation (22050, 22050, "n", {});
    BeatGrid grid;
    grid.anchor = 44100;
    grid.beats = { 1.0, 1.5 };
    doc.setBeatGrid (grid, "agent");
    ChangeCounter changes (doc);
    changes.take();

    doc.resampleTo (48000.0);
    EXPECT_EQ (doc.sampleRate, 48000.0);
    // Lengths and positions scale by 48000 / 44100: 132300 becomes 144000, the region 44100..88200
    // becomes 48000..96000, and the annotation at 22050 moves to 24000.
    EXPECT_EQ (doc.getLength(), 144000);
    EXPECT_EQ (doc.find (region)->region.start, 48000);
    EXPECT_EQ (doc.find (region)->region.end, 96000);
    EXPECT_TRUE (doc.find (whole)->region.fullFile);
    EXPECT_EQ (doc.annotations.front().start, 24000);
    EXPECT_EQ (doc.annotations.front().end, 24000);
    EXPECT_EQ (doc.beatGrid.anchor, 48000);
    // Only the anchor is a sample position; the beat values do not depend on the rate and stay as
    // they are.
    EXPECT_EQ (doc.beatGrid.beats, (std::vector<double> { 1.0, 1.5 }));
    EXPECT_EQ (doc.history.getUndoName(), "Resample");
    // Two effects, one annotation and the grid make four steps, and the resample with all its
    // shifted positions adds just one.
    EXPECT_EQ (doc.history.getNumSteps(), 5);
    EXPECT_EQ (changes.take(), 1);
    EXPECT_EQ (doc.getRendered().getNumSamples(), 144000);

    doc.undo();
    EXPECT_EQ (doc.beatGrid.anchor, 44100);
    EXPECT_EQ (doc.beatGrid.author, "agent");
    doc.redo();
    EXPECT_EQ (doc.beatGrid.anchor, 48000);
}

TEST (DocumentResample, UndoRestoresRateAudioAndPositionsExactly)
{
    AudioDocument doc;
    const auto original = testsignals::noise (1, 3001, 0.5f, 9);
    doc.setAudio (original, 44100.0, 16);
    ProbeEffect probe;
    const auto id = doc.applyEffect (probe, { 3, 1001 }, {});
    doc.addAnnotation (5, 7, "n", {});

    doc.resampleTo (22050.0);
    EXPECT_EQ (doc.find (id)->region.start, 2); // 1.5 rounds away from zero
    // Halves round up here too: 1001 / 2 = 500.5 gives 501, and the annotation 5..7 becomes
    // 2.5..3.5 and then 3..4.
    EXPECT_EQ (doc.find (id)->region.end, 501);
    EXPECT_EQ (doc.annotations.front().start, 3);
    EXPECT_EQ (doc.annotations.front().end, 4);

    doc.undo();
    EXPECT_EQ (doc.sampleRate, 44100.0);
    EXPECT_TRUE (testsignals::bitIdentical (doc.source.toBuffer(), original));
    // Scaling back would give 2 * 2 = 4 and 501 * 2 = 1002, so undo has to use the saved
    // positions.
    EXPECT_EQ (doc.find (id)->region.start, 3);
    EXPECT_EQ (doc.find (id)->region.end, 1001);
    EXPECT_EQ (doc.annotations.front().start, 5);
    EXPECT_EQ (doc.annotations.front().end, 7);

    doc.redo();
    EXPECT_EQ (doc.sampleRate, 22050.0);
    EXPECT_EQ (doc.find (id)->region.start, 2);
}

TEST (DocumentResample, RatesThatChangeNothingAreIgnored)
{
    AudioDocument doc;
    doc.setAudio (testsignals::constant (1, 100, 0.5f), 44100.0, 16);
    // The first two differ from 44100 by less than 1 Hz and count as the same rate. Zero,
    // negative, NaN and infinite rates are refused before they can reach the scaling.
    for (const auto rate : { 44100.5, 44099.2, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity() })
        doc.resampleTo (rate);
    EXPECT_EQ (doc.sampleRate, 44100.0);
    EXPECT_EQ (doc.history.getNumSteps(), 0);

    AudioDocument empty;
    // With no audio the call is ignored and the default rate stays.
    empty.resampleTo (48000.0);
    EXPECT_EQ (empty.sampleRate, 44100.0);
}
