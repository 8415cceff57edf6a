#pragma once

#include "document/RecordSettings.h"
#include "document/Recorder.h"
#include "document/Selection.h"
#include "storage/PlaybackFeed.h"
#include "storage/PlaybackReadAhead.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <mutex>

class AudioDocument;

/**
    The one playback engine.

    Plays the active document's rendered audio on the default output device (resampled,
    optionally looped, folded to stereo when it has more channels), mixes a preview on top,
    meters the output and hosts the recorder. Control calls come from the message thread; the
    audio thread reads only atomics and immutable published records.

    Audio with pieces in the disk cache, the document's and a preview's alike, plays only where
    a read-ahead thread has brought it into memory: a block outside that plays silence and
    counts as late, and the playhead moves on as if it had played. Audio all in memory plays as
    it is.

    Each control call that moves the transport (a document, play, pause, stop, a position, a
    loop, a recording started or stopped) sends a change message, so a view can follow it
    without polling while nothing plays. What the audio thread moves on its own (the position
    while playing, the pause at the end) sends none: read the atomics while playing.
*/
class AudioEngine : public juce::AudioSource,
                    public juce::ChangeBroadcaster
{
public:
    /** Per-channel gains that fold a layout into the left and right outputs. */
    struct DownmixMatrix
    {
        static constexpr int maxChannels = 32; /**< Channels beyond this are not played. */
        int numChannels = 0;                   /**< How many entries of left and right apply. */
        float left[maxChannels] {};            /**< Each source channel's gain into the left output. */
        float right[maxChannels] {};           /**< Each source channel's gain into the right output. */
    };

    /** Opens the default output device; without one the engine stays silent and every
        control call still works.
    */
    AudioEngine();

    /** Stops a recording and closes the device. */
    ~AudioEngine() override;

    /** Plays document from now on (nullptr: nothing), stopped at its start.

        Message thread. Returns only once no audio block can still read the previous document,
        so the caller may destroy it straight away.
    */
    void setDocument (AudioDocument* document);

    /** As setDocument, for any published playback feed. */
    void setFeed (PlaybackFeed* feed);

    /** Starts playing from the current position, or from the start once the position reached
        the end; nothing without a document.
    */
    void play();

    /** Stops where it is. */
    void pause();

    /** Stops and returns to the loop's start when looping, else to the document's start. */
    void stop();

    /** Moves the playhead to a sample position, clamped to the document. */
    void setPosition (juce::int64 position);

    /** Loops range while enabled. The range is clamped to the document; an empty range
        switches looping off.
    */
    void setLoop (bool enabled, Selection range);

    /** Names one preview that previewSource started; 0 names none. Several previewers share the
        one preview voice, so each acts only on the preview it started: a later previewSource,
        from anyone, ends the earlier one's claim.
    */
    using PreviewVoice = std::uint64_t;

    /** Plays buffer (at its own sampleRate) on top of the document from startSeconds, in place
        of any previous preview, and returns the new preview's name. An empty buffer is refused
        (0, and the previous preview as it was); the engine keeps the buffer alive while the
        audio thread may still read it. Message thread, as the other preview calls.
    */
    PreviewVoice previewSource (std::shared_ptr<const juce::AudioBuffer<float>> buffer, double sampleRate, double startSeconds);
    /** The same for audio held in pieces (a document's rendered audio), read in place. */
    PreviewVoice previewSource (SourceAudio::SharedVersion audio, double sampleRate, double startSeconds);

    /** Pauses the preview where it is, if it is still voice. */
    void stopPreview (PreviewVoice voice);

    /** Moves the preview to a time in seconds, clamped to its buffer, if it is still voice. */
    void seekPreview (PreviewVoice voice, double seconds);

    /** Plays the preview on from where it stopped, or from its start once it reached its end;
        false (and nothing changed) when voice is no longer the engine's preview.
    */
    bool resumePreview (PreviewVoice voice);

    /** True while voice is the engine's preview and plays. */
    bool isPreviewPlaying (PreviewVoice voice) const noexcept;

    /** The names of the output devices of the current device type. */
    juce::StringArray getOutputDeviceNames() const;

    /** The names of the input devices of the current device type. */
    juce::StringArray getInputDeviceNames() const;

    /** The first input device's name, or empty when there is none. */
    juce::String getDefaultInputDeviceName() const;

    /** The open output device's name, or empty when none is open. */
    juce::String getCurrentOutputDeviceName() const;

    /** Opens the named output device; false (and the device as it was) when it cannot. */
    bool setOutputDevice (const juce::String& name);

    /** Opens the input the settings ask for and starts the recorder on it.

        actualRate and actualChannels receive what the device really gives, which may differ
        from the request. False (and the previous device set-up restored) when no input channel
        could be opened or a recording is already running.
    */
    bool startRecording (const RecordSettings& settings, double& actualRate, int& actualChannels);

    /** Stops the recorder and restores the device set-up from before the recording. */
    void stopRecording();

    /** The device manager, for the settings' device selector. */
    juce::AudioDeviceManager& getDeviceManager() noexcept { return deviceManager; }

    /** What the device calls each block; it hands the block on to the engine's player. */
    juce::AudioIODeviceCallback& getDeviceCallback() noexcept { return deviceCallback; }

    /** Notes the device's rate for resampling. Audio thread. */
    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;

    /** Nothing to release: the engine holds no per-device state. */
    void releaseResources() override {}

    /** Renders one block of document and preview and meters it. Audio thread: allocates
        nothing and takes no lock.
    */
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    /** Plays [startSample, startSample + numSamples) of out from source at pos, advancing by
        step; false once a non-looping pos reached end.

        A matrix made for source's channels folds them into a stereo out; otherwise channels
        map one to one. Real-time safe.
    */
    static bool renderResampled (const SourceAudio::Version& source, juce::AudioBuffer<float>& out,
                                 int startSample, int numSamples, double& pos, double loopStart, double end,
                                 bool looping, double step, const DownmixMatrix* matrix) noexcept;

    /** The standard stereo fold of a channel layout. */
    static DownmixMatrix buildStereoDownmix (const juce::AudioChannelSet& layout) noexcept;

    /** The fold a document's own downmix map gives, or the standard fold when the map does not
        match the layout.
    */
    static DownmixMatrix buildStereoDownmix (const AudioConvert::DownmixMap& map, const juce::AudioChannelSet& layout) noexcept;

    /** Starts or stops the threads that read audio on disk ahead of the playhead and of the
        preview (they run from the start); while they are stopped every block of such audio is
        late. Message thread.
    */
    void setReadAheadRunning (bool shouldRun);

    /** Whether [start, end) of what the document plays is in memory now (audio on disk), for
        tests and benchmarks that wait for the read-ahead.
    */
    bool isReadAhead (juce::int64 start, juce::int64 end) const;

    /** The same for the preview's audio, in its samples. */
    bool isPreviewReadAhead (juce::int64 start, juce::int64 end) const;

    /** Blocks of audio on disk, the document's or a preview's, that played silence because the
        read-ahead had not brought them in yet.
    */
    std::uint64_t getLateBlocks() const noexcept { return lateBlocks.load(); }

    /** Captures the device's input while recording. */
    Recorder recorder;

    std::atomic<bool> playing { false };         /**< True while the document plays. */
    std::atomic<bool> looping { false };         /**< True while the loop range repeats. */
    std::atomic<juce::int64> position { 0 };     /**< The playhead, in document samples. */
    std::atomic<juce::int64> loopStart { 0 };    /**< The loop range's start, in samples. */
    std::atomic<juce::int64> loopEnd { 0 };      /**< The loop range's end, in samples. */
    std::atomic<float> outputPeakLeft { 0.0f };  /**< The last block's peak on the left output (inf: NaN or inf). */
    std::atomic<float> outputPeakRight { 0.0f }; /**< The same on the right output. */

    std::atomic<bool> previewPlaying { false };  /**< True while the preview plays. */
    std::atomic<double> previewRate { 44100.0 }; /**< The preview buffer's sample rate. */
    std::atomic<double> previewPosition { 0.0 }; /**< The preview's playhead, in its samples. */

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
    // What a block of record reads: its audio where that is in memory or read ahead, else the
    // version before it while the read-ahead still holds that there (a render landing before the
    // read-ahead followed it: the change is heard a moment later rather than as silence); null
    // when neither.
    const SourceAudio::Version* blockSource (const PlaybackRecord& record, double pos, double from, double end, bool loop, double span) const noexcept;
    static bool skipBlock (double& pos, double from, double end, bool loop, double span) noexcept;
    void renderBlock (const juce::AudioSourceChannelInfo& info);
    void playDocument (const juce::AudioSourceChannelInfo& info);
    const DownmixMatrix* foldFor (const PlaybackRecord& record, int outputChannels) noexcept;
    void mixPreview (const juce::AudioSourceChannelInfo& info);
    void meterOutput (const juce::AudioSourceChannelInfo& info) noexcept;

    std::atomic<PlaybackFeed*> feed { nullptr };
    // Held while the feed changes and while the read-ahead takes the feed's record.
    mutable std::mutex feedMutex;
    std::atomic<std::uint64_t> lateBlocks { 0 };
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

    juce::int64 previewLength() const;
    bool previewBlockIsInMemory (const PlaybackRecord& record, double pos, double span) const noexcept;
    // Adds the block's samples of source from pos on, advancing by step; false once pos reached
    // its end.
    static bool addResampled (const SourceAudio::Version& source, const juce::AudioSourceChannelInfo& info, double& pos, double step) noexcept;

    // The preview's audio, published as the document's is: owned on the message thread, read by
    // the audio thread through a plain pointer, kept until no block can still read it once
    // replaced, and read ahead when it lies on disk.
    PlaybackFeed previewFeed;
    PreviewVoice currentPreviewVoice = 0; // message thread

    // Last: they stop before anything they read goes.
    PlaybackReadAhead readAhead;
    PlaybackReadAhead previewReadAhead;

    JUCE_DECLARE_NON_COPYABLE (AudioEngine)
};
