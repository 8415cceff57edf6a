// What the editor and the assistant build at the most a project may hold saves and opens again.
#include "document/ProjectBounds.h"
#include "document/SpectralEditBudget.h"
#include "effects/Gain.h"
#include "effects/SpectralEdit.h"
#include "tests/app/MainTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/ui/timeline/TimelineTestSupport.h"

#include <nlohmann/json.hpp>

namespace
{
using apptest::BoxAnswers;
using apptest::MainTest;
using apptest::openNow;
using apptest::tabAt;

// Gives one entry for each spectral edit, in the order of the effect stack, and skips other
// effects, so the size is the number of edits. An edit with two boxes and a five-corner polygon
// gives 2 + 5 = 7.
std::vector<size_t> cornersPerEdit (const AudioDocument& doc)
{
    std::vector<size_t> corners;
    for (const auto& instance : doc.effects)
        if (const auto* edit = dynamic_cast<const SpectralEdit*> (instance.effect.get()))
        {
            size_t count = 0;
            for (const auto& region : edit->mask.regions)
                count += std::max (region.points.size(), (size_t) 1); // a box counts once
            corners.push_back (count);
        }
    return corners;
}

// Matches the whole title among the boxes recorded since the list was last cleared.
bool wasAsked (const BoxAnswers& boxes, const juce::String& title)
{
    return std::any_of (boxes.asked.begin(), boxes.asked.end(), [&title] (const MessageBoxes::Box& box)
                        { return box.title == title; });
}
} // namespace

// One document is filled stage by stage, and the order matters: the boxes use up the first edit's
// regions, the two lassos nearly all the polygon corners, the assistant the rest of both, and
// gains the remaining places in the stack. The later indices and expected counts rely on what the
// earlier stages left.
TEST_F (MainTest, ShapesAndEffectsAtTheirBoundsSaveAndOpenAgain)
{
    auto& main = start();
    main.setBounds (0, 0, MainComponent::defaultWidth, MainComponent::defaultHeight);
    openNow (main, writeWav ("bounds.wav", 1.0, 8000.0, 1));
    auto* tab = tabAt (main, 0);
    ASSERT_NE (tab, nullptr);
    auto& doc = tab->document;
    auto& timeline = tab->timeline;
    auto& spectrogram = tab->spectrogram;
    tab->viewSwitch.setSelected (1);
    ASSERT_EQ (timeline.content, &spectrogram);
    spectrogram.setEditMode (true);
    BoxAnswers boxes (0);

    const auto area = timeline.contentArea().toFloat().reduced (10.0f);
    // The last of the 16 columns of boxes below starts 15 * 20 = 300 pixels in.
    ASSERT_GT (area.getWidth(), 300.0f);
    ASSERT_GT (area.getHeight(), 140.0f);
    juce::Point<float> pressedAt;
    const auto press = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        // Kept for the drags and the release that follow, which report where their gesture began;
        // a press has to come first.
        pressedAt = at;
        timeline.mouseDown (timelinetest::mouse (timeline, at, mods));
    };
    const auto move = [&] (juce::Point<float> to, juce::ModifierKeys mods)
    {
        timeline.mouseDrag (timelinetest::mouse (timeline, to, mods, pressedAt, true));
    };
    const auto release = [&] (juce::Point<float> at, juce::ModifierKeys mods)
    {
        timeline.mouseUp (timelinetest::mouse (timeline, at, mods, pressedAt, true));
        // The message loop isn't run between gestures, so the document's pending messages are
        // delivered here, before the next check.
        doc.dispatchPendingMessages();
    };
    const auto shift = juce::ModifierKeys::shiftModifier;

    // Boxes: one edit holds as many as a project may keep; the next starts another edit.
    for (int i = 0; i <= ProjectBounds::maxMaskRegions; ++i)
    {
        // The first box, without Shift, starts an edit and the rest are added to it with Shift.
        // The loop runs one past the bound, so the last box has to land in a second edit.
        const auto mods = i == 0 ? juce::ModifierKeys() : juce::ModifierKeys (shift);
        // Boxes of 15 pixels on a 20 pixel grid, 16 to a row, never overlap: box 17 starts 20
        // pixels right of and 20 below the first.
        const juce::Point<float> from { area.getX() + (float) (i % 16) * 20.0f, area.getY() + (float) (i / 16) * 20.0f };
        press (from, mods);
        move (from + juce::Point<float> (15.0f, 15.0f), mods);
        release (from + juce::Point<float> (15.0f, 15.0f), mods);
    }
    EXPECT_EQ (cornersPerEdit (doc), (std::vector<size_t> { (size_t) ProjectBounds::maxMaskRegions, 1 }));

    // A lasso stops growing at the most corners an edit takes, and says so.
    spectrogram.shapeSwitch.setSelected (2);
    // A fixed seed gives the same path on every run.
    juce::Random random (7);
    const auto anywhere = [&]
    {
        return juce::Point<float> (area.getX() + random.nextFloat() * area.getWidth(), area.getY() + random.nextFloat() * 60.0f);
    };
    press (anywhere(), {});
    // The step limit makes a lasso that never stops fail the assertion below instead of looping
    // forever.
    for (int step = 0; step < 3 * ProjectBounds::maxNewMaskPoints && ! spectrogram.lassoStopped; ++step)
        move (anywhere(), {});
    ASSERT_TRUE (spectrogram.lassoStopped);
    EXPECT_EQ (spectrogram.lassoPoints.size(), (size_t) ProjectBounds::maxNewMaskPoints);
    release (anywhere(), {});
    EXPECT_TRUE (wasAsked (boxes, "Lasso shortened"));
    ASSERT_EQ (cornersPerEdit (doc).size(), 3u);
    const auto drawnCorners = cornersPerEdit (doc)[2];
    // The placed shape may have fewer corners than the points drawn, so up to a tenth may go;
    // later checks use the count actually placed.
    EXPECT_GT (drawnCorners, (size_t) ProjectBounds::maxNewMaskPoints * 9 / 10);
    EXPECT_LE (drawnCorners, (size_t) ProjectBounds::maxNewMaskPoints);

    // A shape whose corners that edit cannot take as well starts another, and stops where the
    // document's edits hold all the corners they may.
    const auto below = [&]
    {
        // This band, 70 to 130 pixels down, lies clear of the first lasso's, which ends at 60.
        return juce::Point<float> (area.getX() + random.nextFloat() * area.getWidth(), area.getY() + 70.0f + random.nextFloat() * 60.0f);
    };
    // Drops the first lasso's box, so that the count of one below is this lasso's alone.
    boxes.asked.clear();
    press (below(), shift);
    for (int step = 0; step < 3 * ProjectBounds::maxNewMaskPoints && ! spectrogram.lassoStopped; ++step)
        move (below(), shift);
    ASSERT_TRUE (spectrogram.lassoStopped);
    // Only polygon corners use up this allowance, not the boxes placed before. With the 20480 of
    // the message, a first lasso of 10000 corners would leave 10480.
    EXPECT_EQ (spectrogram.lassoPoints.size(), (size_t) ProjectBounds::maxDocumentMaskPoints - drawnCorners);
    release (below(), shift);
    ASSERT_EQ (boxes.asked.size(), 1u);
    EXPECT_EQ (boxes.asked[0].message, "A document's spectral edits hold at most 20480 polygon points together: the lasso was closed where it reached them.");
    const auto edits = cornersPerEdit (doc);
    ASSERT_EQ (edits.size(), 4u);
    EXPECT_EQ (edits[2], drawnCorners);
    // Together they exceed what one edit takes, which is why the Shift lasso could not join the
    // edit before it.
    EXPECT_GT (edits[2] + edits[3], (size_t) ProjectBounds::maxNewMaskPoints);

    // A shape the document's edits cannot take is refused once it is drawn, a lasso of three
    // corners too.
    const auto expectRefused = [&] (int shape)
    {
        SCOPED_TRACE (shape);
        spectrogram.shapeSwitch.setSelected (shape);
        const auto placed = cornersPerEdit (doc);
        boxes.asked.clear();
        const auto from = below();
        press (from, {});
        // The same gesture serves both shapes: three distinct corners for a lasso, two opposite
        // corners for a box.
        move (from + juce::Point<float> (30.0f, 0.0f), {});
        move (from + juce::Point<float> (30.0f, 30.0f), {});
        release (from + juce::Point<float> (30.0f, 30.0f), {});
        EXPECT_FALSE (spectrogram.drawing);
        ASSERT_EQ (boxes.asked.size(), 1u);
        EXPECT_EQ (boxes.asked[0].title, "Spectral edit not added");
        EXPECT_EQ (boxes.asked[0].message, SpectralEditBudget::fullMessage (doc));
        // A refusal leaves every edit as it was, with no part of the shape added.
        EXPECT_EQ (cornersPerEdit (doc), placed);
    };

    // The assistant's edit fills the corners that are left; past them its edits are refused,
    // and so is the user's next lasso.
    auto& executor = main.getChat().executor;
    const auto polygon = [] (size_t corners)
    {
        nlohmann::json points = nlohmann::json::array();
        // A zigzag whose first value stays below 1: four corners give 0, 0.25, 0.5 and 0.75, at
        // 100 and 200 in turn.
        for (size_t i = 0; i < corners; ++i)
            points.push_back ({ (double) i / (double) corners, i % 2 == 0 ? 100.0 : 200.0 });
        return nlohmann::json { { "regions", { { { "shape", "polygon" }, { "points", points } } } } };
    };
    // What is left depends on how many corners the second lasso kept. Fewer than three make no
    // polygon, so the document then already counts as full.
    if (const auto left = SpectralEditBudget::cornersLeft (doc); left >= 3)
    {
        const auto answer = executor.execute ("spectral_edit", polygon (left));
        EXPECT_FALSE (answer.contains ("error")) << answer.dump().substr (0, 200);
    }
    EXPECT_LT (SpectralEditBudget::cornersLeft (doc), 3u);
    const auto refusal = "spectral_edit: " + SpectralEditBudget::fullMessage (doc).toStdString();
    EXPECT_EQ (executor.execute ("spectral_edit", polygon (3)), ToolExecutor::errorResult (refusal));
    expectRefused (2);
    // The shapes that are left, in boxes; past them the user's next box is refused too.
    const auto boxRegions = [] (size_t count)
    {
        nlohmann::json regions = nlohmann::json::array();
        // The boxes are identical, yet each counts as a shape of its own.
        for (size_t i = 0; i < count; ++i)
            regions.push_back ({ { "start_s", 0.1 }, { "end_s", 0.2 }, { "low_hz", 100 }, { "high_hz", 200 } });
        return nlohmann::json { { "regions", regions } };
    };
    for (auto shapes = SpectralEditBudget::of (doc).shapes; shapes < (size_t) ProjectBounds::maxDocumentMaskRegions;)
    {
        // Each edit takes a full load and the last one the remainder: with 10 shapes left and 4 to
        // an edit, 4, 4 and 2. The count is at least 1 while the loop runs, so it ends exactly at
        // the bound.
        const auto count = std::min ((size_t) ProjectBounds::maxMaskRegions, (size_t) ProjectBounds::maxDocumentMaskRegions - shapes);
        ASSERT_FALSE (executor.execute ("spectral_edit", boxRegions (count)).contains ("error"));
        shapes += count;
    }
    EXPECT_EQ (SpectralEditBudget::of (doc).shapes, (size_t) ProjectBounds::maxDocumentMaskRegions);
    EXPECT_EQ (executor.execute ("spectral_edit", boxRegions (1)), ToolExecutor::errorResult ("spectral_edit: " + SpectralEditBudget::fullMessage (doc).toStdString()));

    expectRefused (0);

    // A full stack.
    std::vector<std::unique_ptr<Effect>> gains;
    // The spectral edits already hold places in the stack, so gains fill only the rest.
    for (auto i = doc.effects.size(); i < (size_t) ProjectBounds::maxEffects; ++i)
        gains.push_back (std::make_unique<Gain>());
    doc.applyEffects (std::move (gains), {}, {});
    EXPECT_FALSE (doc.hasRoomForEffects (1));
    doc.dispatchPendingMessages();

    const auto project = folder.getChildFile ("bounds.qel");
    ASSERT_TRUE (main.writeProject (&doc, project));
    openNow (main, project);
    // Lets messages left by the opening arrive, so that a late failure box would be recorded
    // before the check.
    testsupport::pumpMessages (30);
    EXPECT_FALSE (wasAsked (boxes, "Open failed"));
    // The project opens in a second tab, so the original document is still there to compare with.
    ASSERT_EQ (main.getTabs().getNumTabs(), 2);
    auto* opened = tabAt (main, 1);
    ASSERT_NE (opened, nullptr);
    EXPECT_EQ (opened->document.effects.size(), (size_t) ProjectBounds::maxEffects);
    EXPECT_EQ (cornersPerEdit (opened->document), cornersPerEdit (doc));
}
