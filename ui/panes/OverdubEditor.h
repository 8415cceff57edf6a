#pragma once

#include "ui/look/FileChoosers.h"
#include "ui/look/IconButton.h"
#include "ui/panes/BackgroundAudioReader.h"
#include "ui/panes/EffectEditor.h"
#include "ui/panes/ParamKnob.h"

#include <cstdint>
#include <memory>
#include <vector>

class GestureRecorder;
class Overdub;

// The overdub's editor: what the source is and how long, loading a new one from a file or an
// audio snippet, the dry-to-overdub mix, and an audition of the source through the engine's
// one preview. A new source replaces the effect and fits its region to the source, as one step.
// A chosen file or snippet is read on a worker; one that cannot be used is reported in a
// message box.
class OverdubEditor : public EffectEditor,
                      private juce::Timer
{
public:
    OverdubEditor (AudioDocument&, int effectId, SnippetLibrary&, AudioEngine&);
    ~OverdubEditor() override;

    int getPreferredHeight() const override { return 184; }
    bool showsAllParameters() const override { return true; }
    void documentChanged() override;
    void themeChanged() override;
    void resized() override;

    void rebuildSnippetList();
    void refresh();
    void chooseFile();
    void applySource (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double rate, juce::String label);
    void togglePreview();
    // Reads the engine's preview state into the audition button; the timer calls it while the
    // preview plays.
    void timerCallback() override;

    const EffectInstance* instance() const;
    const Overdub* overdub() const;
    bool showsPlaying() const noexcept { return shownPlaying; }
    // True while the timer watches the audition; at rest nothing wakes the editor.
    bool isWatchingPreview() const noexcept { return isTimerRunning(); }
    bool isReadingFile() const noexcept { return reader.isReading(); }

    // The status text for a source of that many samples at that rate.
    static juce::String describeSource (const juce::String& label, juce::int64 samples, double rate);

    juce::Label statusLabel;
    IconButton loadButton;
    juce::ComboBox snippetBox;
    juce::Label mixCaption;
    ParamKnob mixKnob;
    IconButton auditionButton;

private:
    void snippetChosen();
    void fileChosen (const juce::File& file);
    void fileRead (BackgroundAudioReader::Result result);
    void endMixGesture();
    void mixLive (float value);
    void mixCommitted (float value);
    void showPlayGlyph (bool playing);

    AudioDocument& document;
    const int effectId;
    SnippetLibrary& library;
    AudioEngine& engine;
    FileChoosers::Chooser chooser;
    std::vector<int> snippetIndices;
    std::unique_ptr<GestureRecorder> mixGesture;
    // Set while the editor writes its own controls, so nothing echoes back as an edit.
    bool refreshing = false;
    bool shownPlaying = false;
    BackgroundAudioReader reader;
    // The name the source being read will carry: the file's, or the snippet's. Only the latest
    // read's result arrives, so it always names that one.
    juce::String readingLabel;
    // The audition this editor started; another previewer's audio is not ours to stop.
    std::uint64_t previewVoice = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverdubEditor)
};
