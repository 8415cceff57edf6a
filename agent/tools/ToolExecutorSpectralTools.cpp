// The executor's time-frequency edits and the two tools that move what the user sees selected.
#include "agent/tools/ToolExecutor.h"

#include "agent/tools/ToolArguments.h"
#include "document/AudioDocument.h"
#include "document/ProjectBounds.h"
#include "document/SpectralEditBudget.h"
#include "effects/SpectralEdit.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace
{
// Soft-edge widths for a region that gives no feather of its own; buildSpectralMask fills them in
// region by region, so one call can mix given and default feathers.
constexpr double defaultFeatherHz = 50.0;
constexpr double defaultFeatherMs = 20.0;

// A polygon's points in the order given, and its bounding box as the region's bounds.
bool readPolygon (const nlohmann::json& region, SpectralRegion& out, std::string& error)
{
    // Two points enclose no area, so three is the least accepted. Repeated points are not filtered
    // out and count towards the three.
    const auto points = region.find ("points");
    if (points == region.end() || ! points->is_array() || points->size() < 3)
    {
        error = "a polygon region needs a 'points' array of at least 3 [second, hz] pairs.";
        return false;
    }

    // Starting values that the first point replaces, provided its numbers lie within them. Points
    // (1, 200), (3, 100) and (2, 400) end as 1 to 3 s and 100 to 400 Hz.
    double earliest = 1e18, lowest = 1e18, latest = -1e18, highest = -1e18;
    for (const auto& point : *points)
    {
        // The shape is tested before the values are read, because get<double> throws on anything
        // but a number. Elements after the second are ignored.
        if (! point.is_array() || point.size() < 2 || ! point[0].is_number() || ! point[1].is_number())
        {
            error = "each polygon point must be a [second, hz] pair of numbers.";
            return false;
        }
        const auto seconds = point[0].get<double>();
        const auto hz = point[1].get<double>();
        out.points.emplace_back (seconds, hz);
        earliest = std::min (earliest, seconds);
        latest = std::max (latest, seconds);
        lowest = std::min (lowest, hz);
        highest = std::max (highest, hz);
    }
    out.startS = earliest;
    out.endS = latest;
    out.lowHz = lowest;
    out.highHz = highest;
    return true;
}

// Reads the bounds shared by rectangles and ellipses. Either order of a pair is accepted: start_s
// 5 with end_s 2 becomes 2 to 5 s, so later code can rely on start not lying after end.
bool readBox (const nlohmann::json& region, SpectralRegion& out, std::string& error)
{
    // All four keys must be present, so that an omitted bound is refused instead of being read as
    // the 0.0 fallback below.
    for (const char* key : { "start_s", "end_s", "low_hz", "high_hz" })
    {
        if (! toolargs::has (region, key))
        {
            error = "a rectangle/ellipse region needs start_s, end_s, low_hz, and high_hz.";
            return false;
        }
    }
    const auto startS = toolargs::number (region, "start_s", 0.0);
    const auto endS = toolargs::number (region, "end_s", 0.0);
    const auto lowHz = toolargs::number (region, "low_hz", 0.0);
    const auto highHz = toolargs::number (region, "high_hz", 0.0);
    out.startS = std::min (startS, endS);
    out.endS = std::max (startS, endS);
    out.lowHz = std::min (lowHz, highHz);
    out.highHz = std::max (lowHz, highHz);
    return true;
}

// The agent's snake_case regions appended to mask; false with a message on the first element
// that does not read, leaving mask partly filled for the caller to discard.
bool buildSpectralMask (const nlohmann::json& regions, SpectralMask& mask, std::string& error)
{
    if (! regions.is_array() || regions.empty())
    {
        error = "requires a non-empty 'regions' array.";
        return false;
    }

    // A project holding more than this is refused when it is opened again.
    if (mask.regions.size() + regions.size() > (size_t) ProjectBounds::maxMaskRegions)
    {
        error = "a spectral edit holds at most " + std::to_string (ProjectBounds::maxMaskRegions) + " regions.";
        return false;
    }
    for (const auto& element : regions)
    {
        if (! element.is_object())
        {
            error = "each region must be an object.";
            return false;
        }

        // A fresh region for each element, so polygon points cannot carry over from the one
        // before.
        SpectralRegion region;
        const auto shape = toolargs::text (element, "shape", "rectangle").toLowerCase();
        region.featherHz = toolargs::number (element, "feather_hz", defaultFeatherHz);
        region.featherMs = toolargs::number (element, "feather_ms", defaultFeatherMs);

        if (shape == "polygon")
        {
            region.shape = SpectralRegion::Shape::Polygon;
            if (! readPolygon (element, region, error))
                return false;
        }
        else
        {
            // Any shape other than "polygon" or "ellipse" is taken as a rectangle: "circle" is not
            // refused, but it needs the four box bounds.
            region.shape = shape == "ellipse" ? SpectralRegion::Shape::Ellipse : SpectralRegion::Shape::Rectangle;
            if (! readBox (element, region, error))
                return false;
        }
        mask.regions.push_back (std::move (region));
    }
    // Counted over the whole mask once every region has been read. Boxes add nothing, since
    // readBox stores no points; a triangle and a pentagon give 8.
    size_t corners = 0;
    for (const auto& region : mask.regions)
        corners += region.points.size();
    if (corners > (size_t) ProjectBounds::maxNewMaskPoints)
    {
        error = "a spectral edit holds at most " + std::to_string (ProjectBounds::maxNewMaskPoints) + " polygon points.";
        return false;
    }
    return true;
}

// In single precision, where values beyond its range saturate.
double saturatedToFloat (double value)
{
    // The clamp comes before the cast because converting a double outside float's range is
    // undefined behaviour. 1e300 comes back as the largest float, about 3.4e38.
    const auto limit = (double) std::numeric_limits<float>::max();
    return (double) (float) std::clamp (value, -limit, limit);
}

// The gain used when a call has no numeric gain_db. Attenuate leaves the switch for the last
// return, which also catches a value outside the enum. As amplitude factors, 6 dB is about 2 and
// -24 dB about 0.063.
float defaultGainDb (SpectralEdit::Mode mode)
{
    switch (mode)
    {
        case SpectralEdit::Mode::Boost:
            return 6.0f;
        case SpectralEdit::Mode::Isolate:
            return -48.0f;
        case SpectralEdit::Mode::Mute:
            return -96.0f;
        case SpectralEdit::Mode::Attenuate:
            break;
    }
    return -24.0f;
}
}

// Works with two masks: one keeps the regions as asked, in seconds and Hz, for the highlight, the
// memory and the answer; the other is what resolvePlacement derives for this document and is what
// the effect receives. Everything that can refuse the call on its arguments, placement or room
// comes before the first change of state.
nlohmann::json ToolExecutor::spectralEdit (const nlohmann::json& input, const Target& target, const ChannelSpec& channels)
{
    auto& doc = *target.doc;
    SpectralMask mask;
    // Given regions that do not read fail the call; it does not fall back on the remembered ones.
    const bool ownRegions = toolargs::has (input, "regions");
    if (ownRegions)
    {
        std::string error;
        if (! buildSpectralMask (input["regions"], mask, error))
            return errorResult ("spectral_edit " + error);
    }
    else if (lastSpectralRegions.empty())
    {
        return errorResult ("spectral_edit needs 'regions' (or a prior spectral_select to reuse).");
    }
    else
    {
        // A copy, so the remembered regions stay available for further edits, also on another
        // file, where they are placed anew.
        mask.regions = lastSpectralRegions;
    }

    const auto mode = SpectralEdit::modeFromString (toolargs::text (input, "mode", "attenuate"));
    // A gain_db that is not a number counts as absent, while an explicit 0 is kept and does not
    // trigger the mode's default.
    const double gainDb = toolargs::has (input, "gain_db") && input["gain_db"].is_number()
        ? toolargs::number (input, "gain_db", 0.0)
        : (double) defaultGainDb (mode);

    SpectralMask placed;
    juce::int64 start = 0, end = 0;
    SpectralEdit::resolvePlacement (mask, doc.sampleRate, doc.getLength(), placed, start, end);
    if (start >= end)
        return errorResult ("spectral_edit region falls outside the audio.");
    if (! doc.hasRoomForEffects (1))
        return errorResult (AudioDocument::stackFullMessage().toStdString());
    // The budget is asked about the resolved mask, since that is the one the document will hold.
    if (! SpectralEditBudget::hasRoomFor (doc, placed))
        return errorResult ("spectral_edit: " + SpectralEditBudget::fullMessage (doc).toStdString());

    // Remembered and shown only once the edit is sure to be placed: a failed call changes nothing.
    if (ownRegions)
    {
        // The regions as asked are stored, not the resolved ones, which belong to this document's
        // rate and length. On a file that is not active they are remembered too, but the highlight
        // stays where it is.
        lastSpectralRegions = mask.regions;
        if (target.isActive && spectralSelectionCallback)
            spectralSelectionCallback (mask);
    }

    // The resolved mask is moved away here, so the answer below has to read the other one.
    SpectralEdit effect (std::move (placed), mode, (float) saturatedToFloat (gainDb));
    if (doc.applyEffect (effect, { start, end }, channels.channels) < 0 && doc.storageFailure.isNotEmpty())
        return notPlacedForRoom (doc);

    const double rate = doc.sampleRate;
    return { { "applied", "spectral_edit" },
             { "mode", SpectralEdit::modeToString (mode).toStdString() },
             { "gain_db", gainDb },
             { "regions", mask.regions.size() },
             { "start_s", (double) start / rate },
             { "end_s", (double) end / rate },
             { "channel", channels.label } };
}

// Places no effect: it replaces the remembered regions, which a later spectral_edit without
// 'regions' then uses, and moves the highlight.
nlohmann::json ToolExecutor::spectralSelect (const nlohmann::json& input, const Target& target)
{
    if (! target.isActive)
        return errorResult ("spectral_select only targets the active file — it moves the visible spectrogram highlight. Omit 'file' to use it.");
    if (! toolargs::has (input, "regions"))
        return errorResult ("spectral_select requires a 'regions' array.");

    // Read into a local mask first, so a failed read leaves the earlier regions in force.
    SpectralMask mask;
    std::string error;
    if (! buildSpectralMask (input["regions"], mask, error))
        return errorResult ("spectral_select " + error);

    // Remembered even when no callback is set; only the highlight depends on one.
    lastSpectralRegions = mask.regions;
    if (spectralSelectionCallback)
        spectralSelectionCallback (mask);

    // The regions' own times: the highlight may reach past the end of the audio.
    const auto span = mask.timeSpanS();
    return { { "spectral_selection_set", true },
             { "regions", mask.regions.size() },
             { "start_s", span.getStart() },
             { "end_s", span.getEnd() } };
}

// Turns seconds into a sample range within the file: 1.5 s at 48000 Hz is sample 72000. The
// remembered spectral regions are not touched.
nlohmann::json ToolExecutor::setSelection (const nlohmann::json& input, const Target& target)
{
    if (! target.isActive)
        return errorResult ("set_selection only targets the active file — it moves the visible waveform highlight. Omit 'file' (or switch tabs) to use it.");
    if (! toolargs::has (input, "start_s") || ! toolargs::has (input, "end_s"))
        return errorResult ("set_selection requires start_s and end_s.");

    auto& doc = *target.doc;
    const double rate = doc.sampleRate;
    const auto startS = saturatedToFloat (toolargs::number (input, "start_s", 0.0));
    const auto endS = saturatedToFloat (toolargs::number (input, "end_s", 0.0));
    Selection selection { toolargs::truncatedSample (startS, rate), toolargs::truncatedSample (endS, rate) };
    selection.clampTo (doc.getLength());

    // A missing callback is an error here, unlike in the spectral tools: moving the selection is
    // all this tool does.
    if (! setSelectionCallback)
        return errorResult ("set_selection is not wired to the UI in this context.");
    setSelectionCallback (selection);

    // Reported from the clamped samples, so the model learns the range that was set, which may
    // differ from the one it asked for.
    return { { "selection_set", true }, { "start_s", (double) selection.start / rate }, { "end_s", (double) selection.end / rate } };
}
