#pragma once

#include "ui/look/IconButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The strip of playback controls under the title bar. It holds no document and no engine:
// each control calls one callback, and the owner pushes what to show through the setters.
class TransportBar : public juce::Component,
                     private juce::Timer,
                     private juce::ChangeListener
{
public:
    // A text-only button; the zoom group's box lies behind it.
    class TextPill : public juce::Button
    {
    public:
        explicit TextPill (const juce::String& caption);
        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

        juce::String label;
    };

    static constexpr int barHeight = 56;
    static constexpr juce::uint32 restingRecordColour = 0xffc64646;
    static constexpr juce::uint32 darkBlinkColour = 0xff7a2a2a;
    static constexpr juce::uint32 brightBlinkColour = 0xffff4d4d;

    TransportBar();
    ~TransportBar() override;

    std::function<void()> onPlay, onPause, onGoToStart, onGoToEnd, onToggleLoop, onRecord, onZoomIn, onZoomOut, onZoomToFit;
    std::function<void (const juce::String&)> onOutputDeviceChosen;

    void setPlaying (bool);
    void setLoop (bool);
    void setRecording (bool);
    void setTime (double positionSeconds, double lengthSeconds);
    void setMeter (float left, float right);
    void setOutputDevices (const juce::StringArray& names, const juce::String& current);
    // A short line under the time about what plays (empty: none).
    void setNote (const juce::String& text);

    // Minutes and seconds with three decimals ("1:01.500"); minutes are not folded into hours
    // and a negative time reads as zero.
    static juce::String formatTime (double seconds);

    bool isPlaying() const noexcept { return playing; }
    bool isRecording() const noexcept { return recording; }
    bool isBlinking() const noexcept { return isTimerRunning(); }
    double getPosition() const noexcept { return position; }
    double getLength() const noexcept { return length; }
    float getLeftLevel() const noexcept { return leftLevel; }
    float getRightLevel() const noexcept { return rightLevel; }
    bool isZoomGroupShown() const noexcept { return zoomGroupShown; }
    bool isDeviceBoxShown() const noexcept { return deviceBoxShown; }
    bool isMeterShown() const noexcept { return meterShown; }
    const juce::String& getNote() const noexcept { return note; }

    void paint (juce::Graphics&) override;
    void resized() override;

    IconButton goToStartButton, playButton, goToEndButton, loopButton, recordButton, zoomOutButton, zoomInButton;
    TextPill fitPill { "Fit" };
    juce::ComboBox deviceBox;

private:
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void showPlayGlyph();
    void paintSeparator (juce::Graphics&, int x) const;
    void paintTime (juce::Graphics&) const;
    void paintZoomGroup (juce::Graphics&) const;
    void paintMeter (juce::Graphics&) const;

    bool playing = false;
    bool recording = false;
    bool blinkOn = true;
    double position = 0.0;
    double length = 0.0;
    float leftLevel = 0.0f;
    float rightLevel = 0.0f;
    bool zoomGroupShown = true;
    bool deviceBoxShown = true;
    bool meterShown = true;
    juce::String note;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TransportBar)
};
