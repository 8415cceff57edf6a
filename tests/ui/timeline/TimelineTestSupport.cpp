/*
 * Builds what the time line tests share: sine audio, a document whose change message has been
 * delivered, and mouse events that need no real mouse. load ends with flush, so listeners have
 * reacted before a test goes on.
 */
#include "tests/ui/timeline/TimelineTestSupport.h"

namespace timelinetest
{
juce::AudioBuffer<float> sine (int channels, juce::int64 samples, float peak, double hz)
{
    juce::AudioBuffer<float> audio (channels, (int) samples);
    // The phase is worked out from the constant rate, so hz holds only for audio played at 48 kHz.
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < (int) samples; ++i)
            audio.setSample (c, i, peak * (float) std::sin (juce::MathConstants<double>::twoPi * hz * i / rate));
    return audio;
}

void load (AudioDocument& document, juce::AudioBuffer<float> audio, double sampleRate)
{
    document.setAudio (std::move (audio), sampleRate, 24);
    flush (document);
}

void flush (AudioDocument& document)
{
    document.dispatchPendingMessages();
}

juce::MouseEvent mouse (juce::Component& component, juce::Point<float> position, juce::ModifierKeys mods,
                        juce::Point<float> downPosition, bool dragged)
{
    const auto now = juce::Time::getCurrentTime();
    // Unless dragged is set, downPosition is ignored and the event's own position counts as the
    // place of the press.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now,
                             dragged ? downPosition : position, now, 1, dragged);
}
std::string themeLabel (const ::testing::TestParamInfo<bool>& test)
{
    return test.param ? "Dark" : "Light";
}
} // namespace timelinetest
