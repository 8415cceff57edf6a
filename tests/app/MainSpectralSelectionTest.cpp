// The agent's time-frequency selection reaches the spectrogram of the current tab.
#include "tests/app/MainTestSupport.h"

namespace
{
using apptest::MainTest;
using apptest::openNow;
using apptest::tabAt;

// Hands a spectral mask to the chat executor's callback, first with no tab open and then with one,
// and follows it into the tab. There the time line's content changes from the waveform to the
// spectrogram, which holds the mask's regions in agentSelection.
SpectralMask onePatch()
{
    SpectralRegion region;
    region.shape = SpectralRegion::Shape::Ellipse;
    region.startS = 0.5;
    region.endS = 1.25;
    region.lowHz = 300.0;
    region.highHz = 4000.0;
    SpectralMask mask;
    mask.regions.push_back (region);
    return mask;
}
} // namespace

TEST_F (MainTest, TheAgentsSpectralSelectionShowsOnTheSpectrogram)
{
    auto& main = start();
    main.setBounds (0, 0, MainComponent::defaultWidth, MainComponent::defaultHeight);
    auto& callback = main.getChat().executor.spectralSelectionCallback;
    ASSERT_TRUE (callback);
    callback (onePatch()); // no tab: nothing happens

    openNow (main, writeWav ("tone.wav", 2.0));
    auto* tab = tabAt (main, 0);
    ASSERT_NE (tab, nullptr);
    // The tab starts on its waveform, so the change seen below must come from the callback.
    ASSERT_EQ (tab->timeline.content, &tab->waveform);

    callback (onePatch());
    EXPECT_EQ (tab->viewSwitch.getSelected(), 1);
    EXPECT_EQ (tab->timeline.content, &tab->spectrogram);
    ASSERT_EQ (tab->spectrogram.agentSelection.regions.size(), 1u);
    const auto& shown = tab->spectrogram.agentSelection.regions.front();
    EXPECT_EQ (shown.shape, SpectralRegion::Shape::Ellipse);
    EXPECT_EQ (shown.startS, 0.5);
    EXPECT_EQ (shown.highHz, 4000.0);

    // A second selection replaces the first.
    auto two = onePatch();
    // With the region doubled, a replaced selection holds 2 regions, while one appended to the
    // first would hold 3.
    two.regions.push_back (two.regions.front());
    callback (two);
    EXPECT_EQ (tab->spectrogram.agentSelection.regions.size(), 2u);
}
