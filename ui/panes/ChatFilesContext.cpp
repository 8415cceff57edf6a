/*
 * Builds a text summary of the open documents: one line for each that has audio and, where it has
 * effects, an indented line below. describeOpenFiles drops null and empty entries first, because
 * documentLine and effectText dereference their pointers unchecked. Positions are held in samples
 * and become seconds through the document's rate, which is raised to at least 1 so that the
 * divisions stay valid.
 */
#include "ui/panes/ChatFilesContext.h"
#include "document/AudioDocument.h"
#include "effects/Effect.h"

#include <cmath>

namespace
{
// The bytes are wrapped explicitly because juce::String's plain char constructor expects ASCII,
// which the dashes are not.
juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

const juce::String enDash = utf8 ("\xe2\x80\x93");
const juce::String emDash = utf8 ("\xe2\x80\x94");

juce::String seconds (juce::int64 samples, double rate) { return juce::String ((double) samples / rate, 2); }

juce::String channelsText (int channels)
{
    if (channels == 1)
        return "mono";
    if (channels == 2)
        return "stereo";
    return juce::String (channels) + "-channel";
}

juce::String durationText (juce::int64 samples, double rate)
{
    const double totalSeconds = (double) samples / rate;
    // Fractions are dropped, not rounded: 125.9 seconds gives "2m 5s". Hours are not split out, so
    // 3600 seconds gives "60m 0s".
    const auto minutes = (juce::int64) (totalSeconds / 60.0);
    juce::String text;
    if (minutes >= 1)
        text << minutes << "m ";
    return text + juce::String ((juce::int64) totalSeconds % 60) + "s";
}

juce::String parameterText (const Effect::Param& param)
{
    juce::String value;
    if (param.isChoice)
    {
        // A choice is stored as a number, so it is rounded and then clamped to a valid index: with
        // three choices, 1.6 picks index 2 and so does 7. With no choices the value stays blank.
        if (! param.choices.isEmpty())
            value = param.choices[juce::jlimit (0, param.choices.size() - 1, (int) std::lround (param.value))];
    }
    else
    {
        value = juce::String (param.value, 2);
        if (param.unit.isNotEmpty())
            value << " " << param.unit;
    }
    return param.label + " " + value;
}

juce::String effectText (const EffectInstance& instance, double rate)
{
    juce::String text;
    text << "[" << instance.id << "] " << instance.effect->getName();

    juce::StringArray params;
    for (const auto& param : instance.effect->getParameters())
        params.add (parameterText (param));
    if (! params.isEmpty())
        text << " (" << params.joinIntoString (", ") << ")";

    // The range appears only for an effect limited to part of the file.
    if (! instance.region.fullFile)
        text << " @ " << seconds (instance.region.start, rate) << enDash << seconds (instance.region.end, rate) << "s";
    if (! instance.enabled)
        text << " [disabled]";
    if (instance.orphaned)
        text << " [orphaned]";
    return text;
}

juce::String documentLine (const OpenDoc& open, Selection selection)
{
    const auto& doc = *open.doc;
    const double rate = juce::jmax (doc.sampleRate, 1.0);
    const auto samples = (juce::int64) doc.source.getNumSamples();

    juce::String line;
    line << "  [" << open.id << "] \"" << open.name << "\" " << emDash << " "
         << (juce::int64) doc.sampleRate << " Hz, " << channelsText (doc.source.getNumChannels()) << ", "
         << durationText (samples, rate);
    if (open.active)
    {
        line << "  (ACTIVE";
        // An empty selection, where start equals end, is left out, though the file is still marked
        // active.
        if (selection.start < selection.end)
            line << "; selection " << seconds (selection.start, rate) << "s" << enDash << seconds (selection.end, rate) << "s";
        line << ")";
    }
    return line;
}
}

std::string describeOpenFiles (const std::vector<OpenDoc>& documents, Selection selection)
{
    juce::StringArray lines;
    for (const auto& open : documents)
    {
        if (open.doc == nullptr || open.doc->source.getNumSamples() <= 0)
            continue;
        lines.add (documentLine (open, selection));

        const double rate = juce::jmax (open.doc->sampleRate, 1.0);
        juce::StringArray effects;
        // An instance without an effect is skipped, so a document whose instances are all like
        // that gets no fx line.
        for (const auto& instance : open.doc->effects)
            if (instance.effect != nullptr)
                effects.add (effectText (instance, rate));
        if (! effects.isEmpty())
            lines.add ("      fx: " + effects.joinIntoString ("; "));
    }

    // With nothing to list the result is an empty string, without the header.
    if (lines.isEmpty())
        return {};
    const juce::String header = "Open files (target a specific one by passing its 'file' id; omit 'file' to act on the ACTIVE file):\n";
    return (header + lines.joinIntoString ("\n")).toStdString();
}
