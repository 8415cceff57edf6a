#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** Renders [range) of every channel of buffer in place through a hosted plug-in, offline: the
    plug-in is prepared from scratch, fed in blocks of 512 samples, its reported latency is
    removed from the result, and a mono buffer runs in stereo (folded back at 0.5) when the
    plug-in cannot run in mono. Nothing else may use processor during the call. A range outside
    the buffer leaves the buffer unchanged; work memory that cannot be had is reported through
    renderguards::reportCannotRender.
*/
void processPluginRegion (juce::AudioProcessor& processor, juce::AudioBuffer<float>& buffer,
                          juce::Range<juce::int64> range, double sampleRate);

/** processPluginRegion in its three steps, for plug-in hosts (JUCE's LV2 and VST3 among them)
    that take state, prepare and release calls only on the message thread: prepare and release
    run there, and only the processing in between may run on another thread.
*/
struct PreparedPluginRegion
{
    bool ready = false;         /**< false: the region is to stay as it was */
    int processingChannels = 0; /**< The channels the plug-in processes (2 for a mono buffer run in stereo). */
    int latency = 0;            /**< The plug-in's latency in samples, removed from the result. */
    juce::String failure;       /**< Why a region that could be rendered is not ready; empty otherwise. */
};

/** Configures, prepares and resets the plug-in for rendering range of a buffer with that many
    channels. Not ready (and released again) when the range or the plug-in's latency cannot be
    rendered; a latency that cannot is a failure, which renderPreparedRegion reports.
*/
PreparedPluginRegion preparePluginForRegion (juce::AudioProcessor& processor, int bufferChannels,
                                             juce::int64 bufferLength, juce::Range<juce::int64> range,
                                             double sampleRate);

/** Feeds the region through a plug-in prepared for it a block at a time, writing each block's
    result back as it comes (nothing the length of the region is held beside the buffer); only
    processBlock is called (a plug-in not ready has its failure, if any, reported through
    renderguards::reportCannotRender). The buffer must have the shape it was prepared for. Asks
    renderguards::stopRequested() before every block and gives up once it says so, the region
    then partly rendered (whoever stopped the render throws it away). Memory that cannot be had,
    in the plug-in or here, ends the render with renderguards::reportCannotRender.
*/
void renderPreparedRegion (juce::AudioProcessor& processor, const PreparedPluginRegion& prepared,
                           juce::AudioBuffer<float>& buffer, juce::Range<juce::int64> range);

/** Carries host-side parameter changes into the plug-in itself. JUCE's VST3 and LV2 hosts pass
    such a change on only with the next processBlock, and read a plug-in's state from the plug-in:
    without this, a state read right after a change misses it, and preparing the plug-in (which
    the LV2 host does by re-instantiating it from that state) drops it. The plug-in is prepared
    unless it still is from the last settle (its parameters are set back to the values they had),
    and one block of silence runs. The plug-in is left prepared, so that settling again prepares
    nothing: preparing rebuilds an LV2 plug-in and its open editor view.
*/
void settlePluginParameters (juce::AudioProcessor& processor, double sampleRate, bool stillPrepared);

/** The block size of offline rendering, also the largest block instances are created for. */
constexpr int pluginRenderBlockSize = 512;
