/*
 * Runs the spectral edit and selection tools through the executor and compares their JSON answers
 * with what happened to the documents. A call's regions go from JSON text into the executor's
 * remembered list, on to the mask callback, and for an edit into an effect appended to the
 * document. The tests look at those places separately, because a refused call has to leave them as
 * they were. Regions are turned into text first, so one comparison covers shape, times,
 * frequencies, feathering and corners. Recorded masks and remembered regions pile up within a
 * test, so several tests clear them before the step they measure.
 */
#include "tests/agent/tools/ExecutorFixture.h"

#include "document/ProjectBounds.h"
#include "effects/Overdub.h"
#include "effects/SpectralEdit.h"
#include "tests/support/TestSignals.h"

#include <cmath>
#include <sstream>

using nlohmann::json;

namespace
{
// Streams the number with the default six significant digits and no trailing zeros, so 1.0 becomes
// "1" and 0.5 stays "0.5", where std::to_string would give "1.000000". The expected texts rely on
// this form, and values that differ beyond the sixth digit look equal.
std::string num (double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// A region as text, to compare whole regions at once.
std::string describe (const SpectralRegion& r)
{
    // The shape is written as its enum number, so the expected texts begin with 0 for a rectangle
    // and 2 for a polygon. Renumbering the enum would change them.
    std::string text = std::to_string ((int) r.shape) + " t[" + num (r.startS) + ", " + num (r.endS) + "] hz[" + num (r.lowHz) + ", " + num (r.highHz) + "] feather " + num (r.featherHz) + "/" + num (r.featherMs);
    for (const auto& [s, hz] : r.points)
        text += " (" + num (s) + ", " + num (hz) + ")";
    return text;
}

// Keeps the order of the regions, so comparing two lists also checks that none was moved, dropped
// or added.
std::vector<std::string> describe (const std::vector<SpectralRegion>& regions)
{
    std::vector<std::string> texts;
    for (const auto& r : regions)
        texts.push_back (describe (r));
    return texts;
}

// The executor wired to a spectrogram and a time line that take what it shows.
class SpectralTools : public ExecutorFixture
{
protected:
    // Gets one entry for each call of the mask callback, so its size tells whether a tool showed
    // something as well as what it showed.
    std::vector<SpectralMask> shownMasks;

    // The lambdas capture this and write into the fixture, so the executor must not call them once
    // the fixture is gone.
    SpectralTools()
    {
        executor.spectralSelectionCallback = [this] (const SpectralMask& mask)
        {
            shownMasks.push_back (mask);
        };
        executor.setSelectionCallback = [this] (Selection s)
        {
            shownSelections.push_back (s);
            // Feeds the new selection back as the live one, so that later calls in the same test
            // work on it.
            liveSelection = s;
        };
    }

    // Looks at the newest effect, so the document must hold at least one. The cast is to a
    // reference and throws std::bad_cast when that effect is of another type, which fails the test
    // instead of reading a wrong object.
    const SpectralEdit& placedEdit (const AudioDocument& doc) const { return dynamic_cast<const SpectralEdit&> (*doc.effects.back().effect); }

    // Start and end of the newest effect in samples, as a pair, so that one comparison checks both
    // and a failure prints both. The document must hold at least one effect.
    static std::pair<juce::int64, juce::int64> regionOf (const AudioDocument& doc)
    {
        return { doc.effects.back().region.start, doc.effects.back().region.end };
    }
};

// Names neither shape nor feathering, so the defaults show up in the results: a rectangle with 50
// Hz and 20 ms.
const char* const box = R"({"regions": [{"start_s": 1.0, "end_s": 1.5, "low_hz": 200, "high_hz": 2000}]})";

TEST_F (SpectralTools, SpectralEditPlacesABoxOverItsOwnSamples)
{
    // Three seconds at 44100 Hz make the expected samples easy to follow: 1.0 s is sample 44100
    // and 1.5 s is sample 66150.
    a->setAudio (testsignals::sine (2, 3 * 44100, 44100.0, 440.0, 0.5f), 44100.0, 24);
    liveSelection = { 0, 100 }; // the working range plays no part

    const auto result = call ("spectral_edit", box);

    ASSERT_EQ (a->effects.size(), 1u);
    EXPECT_EQ (regionOf (*a), std::make_pair ((juce::int64) 44100, (juce::int64) 66150));
    EXPECT_EQ (result, (json { { "applied", "spectral_edit" }, { "mode", "attenuate" }, { "gain_db", -24.0 }, { "regions", 1 }, { "start_s", 1.0 }, { "end_s", 1.5 }, { "channel", "all" }, { "file", fileA } }));

    // The effect's mask starts with its region; what is remembered and shown keeps file times.
    const auto& effect = placedEdit (*a);
    // The effect starts at 1.0 s, so the box from 1.0 to 1.5 s becomes 0 to 0.5 s inside the mask.
    // The frequencies are not shifted.
    EXPECT_EQ (describe (effect.mask.regions), std::vector<std::string> { "0 t[0, 0.5] hz[200, 2000] feather 50/20" });
    EXPECT_FLOAT_EQ (effect.gainDb, -24.0f);
    EXPECT_EQ (describe (executor.lastSpectralRegions), std::vector<std::string> { "0 t[1, 1.5] hz[200, 2000] feather 50/20" });
    ASSERT_EQ (shownMasks.size(), 1u);
    EXPECT_EQ (describe (shownMasks[0].regions), describe (executor.lastSpectralRegions));
}

TEST_F (SpectralTools, SpectralEditReusesTheSelectedRegions)
{
    // The second region ends at 30 s, far past the audio, so the loop below can tell the reported
    // span from the range an edit really gets.
    const auto selected = call ("spectral_select", R"({"regions": [{"start_s": 2, "end_s": 3, "low_hz": 100, "high_hz": 900},
                                                                   {"shape": "ellipse", "start_s": 4, "end_s": 30, "low_hz": 50, "high_hz": 60}]})");
    // The regions' own span, even where it runs past the end of the audio.
    EXPECT_EQ (selected, (json { { "spectral_selection_set", true }, { "regions", 2 }, { "start_s", 2.0 }, { "end_s", 30.0 } }));
    EXPECT_TRUE (a->effects.empty());
    ASSERT_EQ (shownMasks.size(), 1u);

    struct Case
    {
        const char* input;
        const char* mode;
        double gainDb;
    };
    // Without a usable gain the mode picks its own: -96 for mute, 6 for boost, -48 for isolate,
    // -24 for attenuate. The text "-10" does not count as a number, so isolate stays at -48. An
    // unknown mode falls back to attenuate, and a numeric -300 is reported as given.
    for (const auto& c : { Case { R"({"mode": "mute"})", "mute", -96.0 },
                           Case { R"({"mode": "Boost"})", "boost", 6.0 },
                           Case { R"({"mode": "isolate", "gain_db": "-10"})", "isolate", -48.0 },
                           Case { R"({"mode": "louder"})", "attenuate", -24.0 },
                           Case { R"({"gain_db": -300, "channel": "left"})", "attenuate", -300.0 } })
    {
        SCOPED_TRACE (c.input);
        const auto result = call ("spectral_edit", c.input);
        EXPECT_EQ (result.value ("mode", ""), c.mode);
        EXPECT_EQ (result.value ("gain_db", 0.0), c.gainDb);
        EXPECT_EQ (result.value ("regions", 0), 2);
        // Placed from the earliest start to the end of the file.
        EXPECT_EQ (regionOf (*a), std::make_pair (seconds (2), a->getLength()));
        // The earliest region starts at 2 s, which is taken off its times: 2 to 3 s becomes 0 to 1
        // s.
        EXPECT_EQ (describe (placedEdit (*a).mask.regions).front(), "0 t[0, 1] hz[100, 900] feather 50/20");
    }
    // Left is channel index 0. The list belongs to the last case, the one that named a channel.
    EXPECT_EQ (a->effects.back().channels, std::vector<int> { 0 });
    EXPECT_EQ (shownMasks.size(), 1u); // reused regions are not shown again
}

TEST_F (SpectralTools, RegionsAreReadInOrder)
{
    // Reversed times and frequencies are swapped into order, and a feather of 0 is kept rather
    // than replaced by the default. The polygon takes its span from its corners, so its start_s of
    // 99 has no effect and the third entry of a point is ignored. The unknown shape "star" reads
    // as a rectangle.
    call ("spectral_select", R"({"regions": [
        {"start_s": 2, "end_s": 1, "low_hz": 5000, "high_hz": 300, "feather_hz": 0, "feather_ms": 5},
        {"shape": "POLYGON", "start_s": 99, "points": [[1.5, 400], [1.0, 100, "extra"], [2.5, 250]]},
        {"shape": "star", "start_s": 0, "end_s": 1, "low_hz": 0, "high_hz": 10}]})");

    EXPECT_EQ (describe (executor.lastSpectralRegions),
               (std::vector<std::string> { "0 t[1, 2] hz[300, 5000] feather 0/5",
                                           "2 t[1, 2.5] hz[100, 400] feather 50/20 (1.5, 400) (1, 100) (2.5, 250)",
                                           "0 t[0, 1] hz[0, 10] feather 50/20" }));
}

TEST_F (SpectralTools, RegionsThatDoNotReadChangeNothing)
{
    // Remembers a valid box first, so that the final comparison would notice a refused call that
    // cleared or replaced it.
    call ("spectral_select", box);
    const auto remembered = describe (executor.lastSpectralRegions);
    shownMasks.clear();

    // The messages lack the tool's name. The loop puts it in front, since both tools must refuse
    // the same input in the same words.
    const std::pair<const char*, const char*> cases[] = {
        { R"({"regions": {}})", "requires a non-empty 'regions' array." },
        { R"({"regions": []})", "requires a non-empty 'regions' array." },
        { R"({"regions": [[1, 2]]})", "each region must be an object." },
        { R"({"regions": [{"start_s": 1, "end_s": 2, "low_hz": 100}]})", "a rectangle/ellipse region needs start_s, end_s, low_hz, and high_hz." },
        { R"({"regions": [{"shape": "polygon", "points": [[1, 100], [2, 200]]}]})", "a polygon region needs a 'points' array of at least 3 [second, hz] pairs." },
        { R"({"regions": [{"shape": "polygon", "start_s": 1, "end_s": 2, "low_hz": 1, "high_hz": 2}]})", "a polygon region needs a 'points' array of at least 3 [second, hz] pairs." },
        { R"({"regions": [{"shape": "polygon", "points": [[1, 100], [2, 200], [1.0, "x"]]}]})", "each polygon point must be a [second, hz] pair of numbers." },
        { R"({"regions": [{"shape": "polygon", "points": [[1, 100], [2, 200], [3]]}]})", "each polygon point must be a [second, hz] pair of numbers." },
        // The first region is fine; the second stops the whole parse.
        { R"({"regions": [{"start_s": 1, "end_s": 2, "low_hz": 1, "high_hz": 2}, 7]})", "each region must be an object." },
    };
    for (const auto& [input, message] : cases)
    {
        SCOPED_TRACE (input);
        for (const std::string tool : { "spectral_select", "spectral_edit" })
            EXPECT_EQ (call (tool, input), ToolExecutor::errorResult (tool + " " + message));
    }

    // More shapes or corners than a saved project may hold would save a file that does not open.
    const auto boxes = [] (int count)
    {
        std::string regions;
        for (int i = 0; i < count; ++i)
            regions += std::string (i == 0 ? "" : ",") + R"({"start_s": 0.1, "end_s": 0.2, "low_hz": 100, "high_hz": 200})";
        return R"({"regions": [)" + regions + "]}";
    };
    // Three corners already form a valid polygon, and the loop adds the full limit on top: 16384 +
    // 3 = 16387, so the count alone is what gets refused.
    std::string corners = "[0.1, 100], [0.2, 200], [0.15, 300]";
    for (int i = 0; i < ProjectBounds::maxNewMaskPoints; ++i)
        corners += ", [0.15, 300]";
    for (const std::string tool : { "spectral_select", "spectral_edit" })
    {
        EXPECT_EQ (call (tool, boxes (65)), ToolExecutor::errorResult (tool + " a spectral edit holds at most 64 regions."));
        EXPECT_EQ (call (tool, R"({"regions": [{"shape": "polygon", "points": [)" + corners + "]}]}"),
                   ToolExecutor::errorResult (tool + " a spectral edit holds at most 16384 polygon points."));
    }

    // With no regions at all spectral_select has nothing to fall back on, unlike spectral_edit,
    // which would reuse the remembered ones.
    EXPECT_EQ (call ("spectral_select"), ToolExecutor::errorResult ("spectral_select requires a 'regions' array."));
    EXPECT_TRUE (a->effects.empty());
    EXPECT_TRUE (shownMasks.empty());
    EXPECT_EQ (describe (executor.lastSpectralRegions), remembered);
}

// A document's spectral edits hold a bounded number of corners and shapes together, so that its
// project file opens again: up to the budget the edits are placed; past it an edit is refused
// with what the document's hold, and nothing is placed, remembered or shown.
TEST_F (SpectralTools, ADocumentsSpectralEditsStopAtTheirBudget)
{
    // Corners lie 0.01 ms apart and alternate between 100 and 200 Hz. Even 16384 of them end near
    // 0.264 s, inside the half second of audio used below, so a refusal cannot come from the
    // region's position.
    const auto polygon = [] (int corners)
    {
        json points = json::array();
        for (int i = 0; i < corners; ++i)
            points.push_back ({ 0.1 + i * 1e-5, i % 2 == 0 ? 100.0 : 200.0 });
        return json { { "regions", { { { "shape", "polygon" }, { "points", points } } } } };
    };
    const auto boxes = [] (int count)
    {
        json regions = json::array();
        for (int i = 0; i < count; ++i)
            regions.push_back ({ { "start_s", 0.1 }, { "end_s", 0.2 }, { "low_hz", 100 }, { "high_hz", 200 } });
        return json { { "regions", regions } };
    };
    // The edits in filling must all be accepted; pastIt is then the one that goes over. The text
    // in holds is the tally the refusal must quote.
    struct Case
    {
        const char* what;
        std::vector<json> filling;
        json pastIt;
        std::string holds;
    };
    // What is left of the document's budget after one edit of the largest size: 20480 - 16384 =
    // 4096 corners. Two edits are needed to fill it, because a single one may not hold that many.
    const int lastCorners = ProjectBounds::maxDocumentMaskPoints - ProjectBounds::maxNewMaskPoints;
    // Boxes add no points, so 8 edits of 64 reach 512 shapes with 0 points. In the last case one
    // corner is still free, but a triangle needs three: 20479 + 3 = 20482 is refused whole.
    const Case cases[] = {
        { "corners", { polygon (ProjectBounds::maxNewMaskPoints), polygon (lastCorners) }, polygon (3), "20480 points and 2 shapes" },
        { "shapes", std::vector<json> (8, boxes (64)), boxes (1), "0 points and 512 shapes" },
        { "a shape past the corners", { polygon (ProjectBounds::maxNewMaskPoints), polygon (lastCorners - 1) }, polygon (3), "20479 points and 2 shapes" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The budget is counted per document, so each case starts with an empty one. This destroys
        // the previous document, and the executor's pointer to it has to be replaced before the
        // next call.
        a = std::make_unique<AudioDocument>();
        a->setAudio (testsignals::sine (1, (int) seconds (0.5), rate, 440.0, 0.5f), rate, 24);
        executor.activeDocument = a.get();
        for (const auto& input : c.filling)
            ASSERT_EQ (executor.execute ("spectral_edit", input).value ("applied", ""), "spectral_edit");
        const auto placed = a->effects.size();
        // Taken after the filling, since every accepted edit replaces the remembered regions and
        // shows its mask.
        const auto remembered = describe (executor.lastSpectralRegions);
        shownMasks.clear();

        const auto refusal = ToolExecutor::errorResult ("spectral_edit: A document's spectral edits hold at most 20480 polygon points and 512 shapes together, so that its project file opens again; this document's hold " + c.holds + ". Remove a spectral edit, or add a smaller one.");
        EXPECT_EQ (executor.execute ("spectral_edit", c.pastIt), refusal);
        EXPECT_EQ (a->effects.size(), placed);
        EXPECT_EQ (describe (executor.lastSpectralRegions), remembered);
        EXPECT_TRUE (shownMasks.empty());
        // Selected, the same regions are shown, but an edit of them is refused as well.
        EXPECT_FALSE (executor.execute ("spectral_select", c.pastIt).contains ("error"));
        // Without arguments the edit reuses what spectral_select has just remembered, so the
        // budget also holds on that path. The check of the remembered regions had to come before
        // that selection.
        EXPECT_EQ (call ("spectral_edit"), refusal);
        EXPECT_EQ (a->effects.size(), placed);
    }
}

TEST_F (SpectralTools, ARegionPastTheEndIsShownButNotEdited)
{
    // Has to come first, while nothing is remembered yet; after any accepted selection the same
    // call would reuse its regions.
    EXPECT_EQ (call ("spectral_edit"), ToolExecutor::errorResult ("spectral_edit needs 'regions' (or a prior spectral_select to reuse)."));

    // The file is 10 s long, so this region lies wholly behind its end and leaves no samples to
    // edit.
    const char* const late = R"({"regions": [{"start_s": 11, "end_s": 12, "low_hz": 100, "high_hz": 200}]})";
    EXPECT_EQ (call ("spectral_edit", late), ToolExecutor::errorResult ("spectral_edit region falls outside the audio."));
    EXPECT_TRUE (executor.lastSpectralRegions.empty());
    EXPECT_TRUE (shownMasks.empty());
    EXPECT_TRUE (a->effects.empty());

    // Times and levels far beyond any document are bounded, not overflowed.
    EXPECT_EQ (call ("spectral_edit", R"({"regions": [{"start_s": 1e300, "end_s": 2e300, "low_hz": 1, "high_hz": 2}]})"),
               ToolExecutor::errorResult ("spectral_edit region falls outside the audio."));
    // The range is cut to the whole file, from sample 0 to its length, while the answer repeats
    // the gain as it was sent. The finite peak of the rendered audio below shows that this gain
    // does not turn samples into infinity or NaN.
    const auto huge = call ("spectral_edit", R"({"gain_db": 1e300, "regions": [{"start_s": -1e300, "end_s": 1e300, "low_hz": 1, "high_hz": 2}]})");
    EXPECT_EQ (huge.value ("gain_db", 0.0), 1e300);
    ASSERT_EQ (a->effects.size(), 1u);
    EXPECT_EQ (regionOf (*a), std::make_pair ((juce::int64) 0, a->getLength()));
    EXPECT_TRUE (std::isfinite (a->getRendered().toBuffer().getMagnitude (0, (int) a->getLength())));
    // Takes the edit and its regions away again, so that the checks below see only what the late
    // selection leaves behind.
    a->removeEffect (a->effects.back().id);
    executor.lastSpectralRegions.clear();

    // Selecting does not need the region to touch the audio. The refusal comes when the remembered
    // region is about to be edited.
    EXPECT_EQ (call ("spectral_select", late).value ("spectral_selection_set", false), true);
    EXPECT_EQ (call ("spectral_edit"), ToolExecutor::errorResult ("spectral_edit region falls outside the audio."));
    EXPECT_TRUE (a->effects.empty());
}

TEST_F (SpectralTools, OnlyTheActiveFileShowsSelections)
{
    call ("spectral_select", box);
    shownMasks.clear();

    // The regions themselves are valid; naming the second file is what gets the call refused. The
    // box remembered above must survive it.
    EXPECT_EQ (call ("spectral_select", R"({"file": 2, "regions": [{"start_s": 3, "end_s": 4, "low_hz": 1, "high_hz": 2}]})"),
               ToolExecutor::errorResult ("spectral_select only targets the active file — it moves the visible spectrogram highlight. Omit 'file' to use it."));
    EXPECT_EQ (call ("set_selection", R"({"file": 2, "start_s": 1, "end_s": 2})"),
               ToolExecutor::errorResult ("set_selection only targets the active file — it moves the visible waveform highlight. Omit 'file' (or switch tabs) to use it."));
    EXPECT_EQ (describe (executor.lastSpectralRegions), std::vector<std::string> { "0 t[1, 1.5] hz[200, 2000] feather 50/20" });

    // Another file may be edited with its own regions; the spectrogram on screen is left alone.
    EXPECT_EQ (call ("spectral_edit", R"({"file": 2, "regions": [{"start_s": 3, "end_s": 4, "low_hz": 1, "high_hz": 2}]})").value ("applied", ""), "spectral_edit");
    EXPECT_EQ (regionOf (*b), std::make_pair (seconds (3), seconds (4)));
    EXPECT_TRUE (shownMasks.empty());
    EXPECT_TRUE (shownSelections.empty());
}

TEST_F (SpectralTools, SetSelectionMovesTheLiveSelection)
{
    // The reversed times are swapped, so 5 to 2 s is stored and reported as 2 to 5 s.
    EXPECT_EQ (call ("set_selection", R"({"start_s": 5, "end_s": 2})"), (json { { "selection_set", true }, { "start_s", 2.0 }, { "end_s", 5.0 } }));
    ASSERT_EQ (shownSelections.size(), 1u);
    EXPECT_EQ (std::make_pair (shownSelections[0].start, shownSelections[0].end), std::make_pair (seconds (2), seconds (5)));

    // Beyond the end: an empty selection at the end, after which tools cover the whole file.
    EXPECT_EQ (call ("set_selection", R"({"start_s": 20, "end_s": 1e300})"), (json { { "selection_set", true }, { "start_s", 10.0 }, { "end_s", 10.0 } }));
    EXPECT_EQ (std::make_pair (liveSelection.start, liveSelection.end), std::make_pair (a->getLength(), a->getLength()));
    // The live selection is now empty at 10 s. The overdub starting at sample 0 shows that it was
    // taken as no selection, not as a position.
    call ("apply_overdub", R"({"source_file": 2})");
    EXPECT_EQ (a->effects.back().region.start, 0);

    EXPECT_EQ (call ("set_selection", R"({"start_s": 1})"), ToolExecutor::errorResult ("set_selection requires start_s and end_s."));
    EXPECT_EQ (call ("set_selection", R"({"start_s": 1, "end_s": 2, "channel": "7"})"),
               ToolExecutor::errorResult ("channel must be 'all' or a channel that exists in the file (by name, abbreviation, or 1-based index)."));
    // An empty std::function must be answered with an error, since calling it would throw
    // std::bad_function_call.
    executor.setSelectionCallback = nullptr;
    EXPECT_EQ (call ("set_selection", R"({"start_s": 1, "end_s": 2})"), ToolExecutor::errorResult ("set_selection is not wired to the UI in this context."));
    // Two calls succeeded, so two selections were shown; the refused ones added nothing.
    EXPECT_EQ (shownSelections.size(), 2u);
}
}
