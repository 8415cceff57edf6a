#pragma once

#include "document/PlaybackFeed.h"
#include "document/RecordSettings.h"
#include "document/Recorder.h"
#include "document/Selection.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>

class AudioDocument;

// The one playback engine: plays the active document's rendered audio on the default output
// device (resampled, optionally looped, folded to stereo when it has more channels), mixes a
// preview on top, meters the output and hosts the recorder. Control calls come from the
// message thread; the audio thread reads only atomics and immutable published records.
class AudioEngine : public juce::AudioSource
{
public:
    struct DownmixMatrix
    {
        static constexpr int maxChannels = 32;
        int numChannels = 0;
        float left[maxChannels] {};
        float right[maxChannels] {};
    };

    AudioEngine();
    ~AudioEngine() override;

    // Message thread. Returns only once no audio block can still read the previous document.
    void setDocument (AudioDocument* document);
    void setFeed (PlaybackFeed* feed);

    void play();
    void pause();
    void stop();
    void setPosition (juce::int64 position);
    // The range is clamped to the document; an empty range switches looping off.
    void setLoop (bool enabled, Selection range);

    void previewSource (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double sampleRate, double startSeconds);
    void stopPreview();
    void seekPreview (double seconds);
    void resumePreview();

    juce::StringArray getOutputDeviceNames() const;
    juce::StringArray getInputDeviceNames() const;
    juce::String getDefaultInputDeviceName() const;
    juce::String getCurrentOutputDeviceName() const;
    bool setOutputDevice (const juce::String& name);

    bool startRecording (const RecordSettings& settings, double& actualRate, int& actualChannels);
    void stopRecording();

    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }
    // What the device calls each block; it hands the block on to the engine's player.
    juce::AudioIODeviceCallback& getDeviceCallback() noexcept { return deviceCallback; }

    // juce::AudioSource, audio thread.
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    // Plays [startSample, startSample + numSamples) of out from source at pos, advancing by step;
    // false once a non-looping pos reached end.
    static bool renderResampled (const juce::AudioBuffer<float>& source, juce::AudioBuffer<float>& out,
                                 int startSample, int numSamples, double& pos, double loopStart, double end,
                                 bool looping, double step, const DownmixMatrix* matrix) noexcept;

    static DownmixMatrix buildStereoDownmix (const juce::AudioChannelSet& layout) noexcept;
    static DownmixMatrix buildStereoDownmix (const AudioConvert::DownmixMap& map, const juce::AudioChannelSet& layout) noexcept;

    Recorder recorder;

    std::atomic<bool> playing { false };
    std::atomic<bool> looping { false };
    std::atomic<juce::int64> position { 0 };
    std::atomic<juce::int64> loopStart { 0 };
    std::atomic<juce::int64> loopEnd { 0 };
    std::atomic<float> outputPeakLeft { 0.0f };
    std::atomic<float> outputPeakRight { 0.0f };

    std::atomic<bool> previewPlaying { false };
    std::atomic<double> previewRate { 44100.0 };
    std::atomic<double> previewPosition { 0.0 };

private:
    // Stands between the device and the player, which hands the engine one channel per input
    // when there are more inputs than outputs: the engine learns here which are the outputs.
    class DeviceCallback : public juce::AudioIODeviceCallback
    {
    public:
        explicit DeviceCallback (AudioEngine& e) : engine (e) {}
        void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                               float* const* outputs, int numOutputs, int numSamples,
                                               const juce::AudioIODeviceCallbackContext& context) override;
        void audioDeviceAboutToStart (juce::AudioIODevice* device) override { engine.player.audioDeviceAboutToStart (device); }
        void audioDeviceStopped() override { engine.player.audioDeviceStopped(); }
        void audioDeviceError (const juce::String& message) override { engine.player.audioDeviceError (message); }

    private:
        AudioEngine& engine;
    };

    juce::int64 documentLength() const noexcept;
    void renderBlock (const juce::AudioSourceChannelInfo& info);
    void playDocument (const juce::AudioSourceChannelInfo& info);
    const DownmixMatrix* foldFor (const PlaybackRecord& record, int outputChannels) noexcept;
    void mixPreview (const juce::AudioSourceChannelInfo& info);
    void meterOutput (const juce::AudioSourceChannelInfo& info) noexcept;

    std::atomic<PlaybackFeed*> feed { nullptr };
    juce::AudioDeviceManager deviceManager;
    juce::AudioSourcePlayer player;
    DeviceCallback deviceCallback { *this };
    // The device's output count while its callback plays a block; 0 for a block that does not
    // come through the device callback.
    std::atomic<int> deviceOutputs { 0 };
    juce::AudioDeviceManager::AudioDeviceSetup savedSetup;
    std::atomic<double> deviceRate { 44100.0 };

    // Audio thread only: the fold and the record it was built for.
    DownmixMatrix matrix;
    const PlaybackRecord* matrixBuiltFor = nullptr;
    std::uint32_t matrixBuiltForVersion = 0;
    int matrixBuiltForChannels = 0;
    std::atomic<bool> matrixStale { true };

    std::shared_ptr<const juce::AudioBuffer<float>> preview;
    RetiredShares<juce::AudioBuffer<float>> retiredPreviews;

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};
