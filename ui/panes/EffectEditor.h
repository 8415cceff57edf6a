#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

class AudioDocument;
class AudioEngine;
class SnippetLibrary;
struct EffectInstance;

// A graphical editor shown above an effect's controls in the "Effect" pane. It holds the
// document and the effect id and looks the instance up on every use: undo may replace it.
class EffectEditor : public juce::Component
{
public:
    ~EffectEditor() override = default;

    // Called when the preferred height changes, so the inspector lays out again.
    std::function<void()> onPreferredHeightChanged;

    virtual int getPreferredHeight() const = 0;
    virtual void documentChanged() {}
    // The theme changed: colours kept by the editor's children follow the new palette.
    virtual void themeChanged() {}
    // False when the inspector adds its generic controls below the editor.
    virtual bool showsAllParameters() const { return true; }
};

// The editor for an instance's effect, or none. The overdub editor needs the library and engine.
std::unique_ptr<EffectEditor> makeEffectEditor (const EffectInstance&, AudioDocument&, SnippetLibrary*, AudioEngine*);

// The gain curve of a fade, with its region; the knobs below edit it.
class FadeEnvelopeDisplay : public EffectEditor
{
public:
    FadeEnvelopeDisplay (AudioDocument&, int effectId);

    int getPreferredHeight() const override { return 120; }
    void documentChanged() override { repaint(); }
    bool showsAllParameters() const override { return false; }
    void paint (juce::Graphics&) override;

    // The gain at t (0..1) through the fade.
    static float gainAt (float t, bool fadeOut, bool exponential);
    // "full file", or the region's start and end in seconds; empty without the instance.
    juce::String regionText() const;

private:
    AudioDocument& document;
    int effectId;
};

// Two seconds of an LFO effect's modulation: a position around the centre (chorus, phaser,
// flanger, auto-pan) or a gain below one (tremolo).
class LfoPreview : public EffectEditor
{
public:
    enum Style
    {
        sweep = 0,   // chorus, phaser, flanger: always a sine
        tremolo = 1, // a gain between 1 - depth and 1
        autoPan = 2
    };

    LfoPreview (AudioDocument&, int effectId, Style style);

    int getPreferredHeight() const override { return 96; }
    void documentChanged() override { repaint(); }
    bool showsAllParameters() const override { return false; }
    void paint (juce::Graphics&) override;

    // The number of periods the plot shows for a rate in Hz.
    static float cyclesShown (float rateHz);
    // The rate and its period, as the caption shows them.
    static juce::String caption (float rateHz);
    // The trace's height (0 bottom .. 1 top) at a phase counted in periods.
    static float levelAt (Style, int waveform, float depth, float phase);

private:
    AudioDocument& document;
    int effectId;
    Style style;
};
