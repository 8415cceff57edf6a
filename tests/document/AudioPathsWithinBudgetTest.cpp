// Every path that makes audio, run on audio four times the memory budget: the process's
// anonymous memory, sampled while the path runs, stays within the budget and a few megabytes
// (what lies beyond goes to the disk cache, whose pages are the kernel's file pages), and what
// the path makes is whole. Each case runs in a process of its own under CTest, so that none
// starts from what another left.
#include "document/AudioClipboard.h"
#include "document/AudioDocument.h"
#include "document/AudioExport.h"
#include "document/AudioFileReading.h"
#include "document/DocumentIO.h"
#include "document/PlatformAudioFormat.h"
#include "document/Recorder.h"
#include "document/RenderedReading.h"
#include "document/SnippetLibrary.h"
#include "effects/Overdub.h"
#include "plugins/PluginEffect.h"
#include "plugins/PluginManager.h"
#include "storage/AudioBudget.h"
#include "storage/AudioStorage.h"
#include "tests/document/DocumentTestSupport.h"
#include "tests/document/HeapPeak.h"
#include "tests/document/ResidentMemory.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"
#include "tests/support/plugins/LspLibrary.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace
{
constexpr std::int64_t mebibyte = 1 << 20;
constexpr std::int64_t budget = 16 * mebibyte;
// What a path holds besides its audio: its blocks, a codec's or plug-in's buffers, the
// sanitizer's bookkeeping.
constexpr std::int64_t aFewMegabytes = 8 * mebibyte;
constexpr int rate = 48000;
constexpr int channels = 2;
constexpr int frames = (int) (4 * budget / (channels * (std::int64_t) sizeof (float)));
constexpr int framesPerBlock = 16384;
#if DOREZ_HEAP_HOOKS
constexpr bool underAddressSanitizer = true;
#else
constexpr bool underAddressSanitizer = false;
#endif

// Sample frame of channel: every value on the 16-bit grid (24-bit files and FLAC keep it
// exactly), none the same as its neighbour.
float patternSample (juce::int64 frame, int channel)
{
    return (float) (((frame * 7 + channel * 3) & 0xffff) - 32768) / 65536.0f;
}

// Whether audio's last block is the pattern's, from frame offset on.
bool endsWithThePattern (const SourceAudio::Version& audio, juce::int64 offset = 0)
{
    const auto count = std::min (framesPerBlock, audio.getNumSamples());
    const auto start = audio.getNumSamples() - count;
    juce::AudioBuffer<float> block (audio.getNumChannels(), count);
    audio.read (block, 0, start, count);
    for (int c = 0; c < block.getNumChannels(); ++c)
        for (int i = 0; i < count; ++i)
            if (block.getSample (c, i) != patternSample (start + i - offset, c))
                return false;
    return true;
}

// The pattern, frames long, made in the store (on disk: it is longer than the budget).
SourceAudio::SharedVersion longPattern()
{
    auto buffer = AudioStorage::allocate (channels, frames);
    for (int c = 0; c < channels; ++c)
    {
        auto* samples = buffer->getWritePointer (c);
        for (int i = 0; i < frames; ++i)
            samples[i] = patternSample (i, c);
    }
    return std::make_shared<const SourceAudio::Version> (SourceAudio::SharedBuffer (std::move (buffer)));
}

// The address sanitizer's shadow (x86-64): an eighth of every byte its checks touched, the disk
// cache's pages too, resident until the process ends. Its bookkeeping, not the program's memory.
constexpr std::uint64_t shadowStart = 0x00007fff8000, shadowEnd = 0x10007fff8000;

// The anonymous memory of every mapping outside the sanitizer's shadow, from /proc/self/smaps,
// read and parsed without the heap a stretch at a time.
class AnonymousOutsideTheShadow
{
public:
    std::int64_t bytes()
    {
        const int fd = ::open ("/proc/self/smaps", O_RDONLY);
        if (fd < 0)
            return 0;
        total = 0;
        lineLength = 0;
        inShadow = false;
        for (ssize_t length; (length = ::read (fd, stretch, sizeof (stretch))) > 0;)
            for (ssize_t i = 0; i < length; ++i)
            {
                if (stretch[i] != '\n')
                {
                    if (lineLength + 1 < sizeof (line))
                        line[lineLength++] = stretch[i];
                    continue;
                }
                line[lineLength] = 0;
                takeLine();
                lineLength = 0;
            }
        ::close (fd);
        return total;
    }

private:
    void takeLine()
    {
        char* end = nullptr;
        const auto start = std::strtoull (line, &end, 16);
        if (end != line && *end == '-') // a mapping's first line: its address range
        {
            const auto last = std::strtoull (end + 1, nullptr, 16);
            inShadow = start >= shadowStart && last <= shadowEnd;
        }
        else if (! inShadow && std::strncmp (line, "Anonymous:", 10) == 0)
            total += (std::int64_t) std::atoll (line + 10) * 1024;
    }

    char stretch[1 << 16];
    char line[8192];
    size_t lineLength = 0;
    bool inShadow = false;
    std::int64_t total = 0;
};

// The program's anonymous memory now: RssAnon, less the sanitizer's shadow where there is one.
class AnonymousMemory
{
public:
    std::int64_t bytes() { return underAddressSanitizer ? outside.bytes() : documenttest::anonymousBytes(); }

private:
    AnonymousOutsideTheShadow outside;
};

// The highest anonymous memory a thread of its own samples every few milliseconds while it
// lives, beyond what there was when it began.
class AnonymousHighWater
{
public:
    AnonymousHighWater()
    {
        sampler = std::thread ([this]
                               {
                                   auto memory = std::make_unique<AnonymousMemory>();
                                   before = memory->bytes();
                                   note (before);
                                   started = true;
                                   while (! stopped)
                                   {
                                       note (memory->bytes());
                                       std::this_thread::sleep_for (std::chrono::milliseconds (2));
                                   }
                                   note (memory->bytes()); });
        while (! started)
            std::this_thread::yield();
    }

    ~AnonymousHighWater() { stop(); }

    std::int64_t grownBy()
    {
        stop();
        return highest - before;
    }

private:
    void note (std::int64_t now)
    {
        for (auto high = highest.load(); now > high && ! highest.compare_exchange_weak (high, now);)
        {
        }
    }

    void stop()
    {
        stopped = true;
        if (sampler.joinable())
            sampler.join();
    }

    std::atomic<bool> started { false }, stopped { false };
    std::int64_t before = 0;
    std::atomic<std::int64_t> highest { 0 };
    std::thread sampler;
};

// What a path added to the process while it ran: its anonymous memory sampled (less the
// sanitizer's shadow) and, under the sanitizer, its heap exactly (-1 elsewhere).
struct Figures
{
    std::int64_t anonymous = 0;
    std::int64_t heap = -1;
    bool measured = false;
};

// The address sanitizer keeps freed blocks resident a while (its quarantine, 256 MB unless told
// less): anonymous memory then tells the program's own only where the quarantine is kept small,
// as this suite's CTest entries do.
bool anonymousMemoryIsTheProgramsOwn()
{
    if (! underAddressSanitizer)
        return true;
    const auto* options = std::getenv ("ASAN_OPTIONS");
    return options != nullptr && juce::String (options).contains ("quarantine_size_mb");
}

// The files and folder the cases start from, each made when first asked for.
class Inputs
{
public:
    Inputs() : folder (testsignals::makeTempFolder ("dorez-paths-budget")) {}
    ~Inputs() { folder.deleteRecursively(); }

    juce::File wav() { return written ("long.wav"); }
    juce::File flac() { return written ("long.flac"); }
    juce::File file (const char* name) const { return folder.getChildFile (name); }

private:
    juce::File written (const char* name)
    {
        const auto target = folder.getChildFile (name);
        if (! target.existsAsFile())
        {
            AudioExport::ExportOptions options;
            options.bitsPerSample = 24;
            juce::String error;
            EXPECT_TRUE (AudioExport::exportToFile (*longPattern(), rate, 24, target, options, error)) << error;
        }
        return target;
    }

    juce::File folder;
};

// Runs action with its memory measured: the anonymous memory in every tree, the heap in the
// check tree, where its allocations are counted exactly.
void measure (Figures& figures, const std::function<void()>& action)
{
    documenttest::releaseFreedMemory();
    const documenttest::HeapPeak heap;
    AnonymousHighWater anonymous;
    action();
    figures.anonymous = anonymous.grownBy();
    figures.heap = heap.available() ? heap.bytes() : -1;
    figures.measured = true;
}

bool renders (AudioDocument& doc)
{
    return documenttest::runUntil ([&]
                                   { return ! doc.isRenderBusy() && ! doc.isConvertingFormat() && ! doc.isAdaptingClip(); },
                                   300000);
}

// The rendered audio is the stack's render over the whole source, not the source standing in.
void expectRenderedWhole (const AudioDocument& doc)
{
    EXPECT_TRUE (doc.isRenderCurrent());
    EXPECT_TRUE (doc.storageFailure.isEmpty()) << doc.storageFailure;
    const auto rendered = doc.getRenderedShare();
    EXPECT_EQ (rendered->getNumSamples(), doc.getLength());
    EXPECT_EQ (rendered->getNumChannels(), doc.source.getNumChannels());
}

void openFile (juce::File file, Figures& figures)
{
    AudioDocument doc;
    juce::String error;
    bool opened = false;
    measure (figures, [&]
             { opened = doc.loadWav (file, error); });
    ASSERT_TRUE (opened) << error;
    EXPECT_EQ (doc.getLength(), frames);
    EXPECT_EQ (doc.source.getNumChannels(), channels);
    EXPECT_TRUE (endsWithThePattern (doc.source.version()));
}

void openFlac (Inputs& inputs, Figures& figures)
{
    openFile (inputs.flac(), figures);
}

void openWav (Inputs& inputs, Figures& figures)
{
    openFile (inputs.wav(), figures);
}

// LSP's Delay Compensator with its wet amount at nothing, over the whole of an opened file: the
// render goes through the hosted plug-in's render instance and comes out silent.
void renderWithAnLv2PlugIn (Inputs& inputs, Figures& figures)
{
    if (! juce::File ("/usr/lib/lv2/lsp-plugins.lv2").isDirectory())
        GTEST_SKIP() << "lsp-plugins-lv2 is not installed";
    const auto file = inputs.wav();
    testhost::LspHost host ("comp_delay_stereo");
    ASSERT_TRUE (host.scanToEnd());
    const auto found = host.manager->findByName ("Delay Compensator Stereo");
    ASSERT_NE (found, nullptr);

    AudioDocument doc;
    PluginEffect* plugin = nullptr;
    measure (figures, [&]
             {
                 ASSERT_TRUE (doc.loadWav (file));
                 PluginEffect placed (*host.manager, *found);
                 const auto id = doc.applyEffect (placed, {}, {});
                 plugin = &dynamic_cast<PluginEffect&> (*doc.find (id)->effect);
                 ASSERT_TRUE (documenttest::runUntil ([&]
                                                      { return plugin->rendersInBackground(); },
                                                      60000));
                 for (const auto& param : plugin->getParameters())
                     if (param.label == "Wet amount")
                         doc.setEffectParameter (id, param.id, 0.0f, true, 1.0f, false);
                 ASSERT_TRUE (renders (doc)); });
    ASSERT_NE (plugin, nullptr);
    ASSERT_FALSE (plugin->unavailable);
    expectRenderedWhole (doc);
    EXPECT_EQ (doc.getLength(), frames);
    const auto& rendered = doc.getRendered().toBuffer();
    EXPECT_LT (rendered.getMagnitude (0, frames - framesPerBlock, framesPerBlock), 0.01f);
}

void resample (Inputs& inputs, Figures& figures)
{
    const auto file = inputs.wav();
    AudioDocument doc;
    measure (figures, [&]
             {
                 ASSERT_TRUE (doc.loadWav (file));
                 doc.resampleInBackground (44100.0);
                 ASSERT_TRUE (renders (doc)); });
    EXPECT_EQ (doc.sampleRate, 44100.0);
    EXPECT_NEAR ((double) doc.getLength(), frames * 44100.0 / rate, 1.0);
    expectRenderedWhole (doc);
}

void convertChannels (Inputs& inputs, Figures& figures)
{
    const auto file = inputs.wav();
    AudioDocument doc;
    measure (figures, [&]
             {
                 ASSERT_TRUE (doc.loadWav (file));
                 doc.convertChannelsInBackground (1);
                 ASSERT_TRUE (renders (doc)); });
    EXPECT_EQ (doc.source.getNumChannels(), 1);
    EXPECT_EQ (doc.getLength(), frames);
    expectRenderedWhole (doc);
}

// A copy of a whole 48 kHz stereo file pasted into a 44.1 kHz mono document, adapted as it
// goes in.
void pasteAnotherFormat (Inputs& inputs, Figures& figures)
{
    const auto file = inputs.wav();
    AudioDocument from, into;
    into.setAudio (testsignals::constant (1, 1000, 0.1f), 44100.0, 16);
    measure (figures, [&]
             {
                 ASSERT_TRUE (from.loadWav (file));
                 from.copySelection ({ 0, frames });
                 into.pasteAt (0, {}, [] (Selection) {});
                 ASSERT_TRUE (renders (into)); });
    EXPECT_EQ (into.source.getNumChannels(), 1);
    EXPECT_NEAR ((double) into.getLength(), 1000 + frames * 44100.0 / rate, 1.0);
    expectRenderedWhole (into);
    // The clipboard lets go of the file's audio, for whatever the process runs next.
    AudioClipboard::instance().set (into.source.version().slice (0, 1), 44100.0);
}

void addASnippetFromAFile (Inputs& inputs, Figures& figures)
{
    const auto file = inputs.wav();
    SnippetLibrary library (inputs.file ("snippets"));
    int index = -1;
    measure (figures, [&]
             { index = library.addFromFile (file); });
    ASSERT_EQ (index, 0);
    EXPECT_EQ (library.snippets[0].frames, frames);
    double snippetRate = 0.0;
    juce::String failure;
    const auto audio = library.loadAudio (library.snippets[0], snippetRate, failure);
    ASSERT_NE (audio, nullptr) << failure;
    EXPECT_EQ (audio->getNumSamples(), frames);
    EXPECT_TRUE (endsWithThePattern (*audio));
}

// The snippet read on the library's worker, as the window reads it, inserted into a document.
void insertASnippet (Inputs& inputs, Figures& figures)
{
    SnippetLibrary library (inputs.file ("snippets"));
    ASSERT_EQ (library.addFromFile (inputs.wav()), 0);
    AudioDocument doc;
    doc.setAudio (testsignals::constant (channels, 1000, 0.1f), rate, 24);
    measure (figures, [&]
             {
                 SourceAudio::SharedVersion clip;
                 double clipRate = 0.0;
                 library.loadAudioInBackground (library.snippets[0], [&] (SourceAudio::SharedVersion audio, double sampleRate, const juce::String&)
                                                {
                                                    clip = std::move (audio);
                                                    clipRate = sampleRate; });
                 ASSERT_TRUE (documenttest::runUntil ([&]
                                                      { return ! library.isReading(); },
                                                      300000));
                 ASSERT_NE (clip, nullptr);
                 doc.insertAudio (1000, std::move (clip), clipRate, {}, [] (Selection) {});
                 ASSERT_TRUE (renders (doc)); });
    EXPECT_EQ (doc.getLength(), 1000 + frames);
    EXPECT_TRUE (endsWithThePattern (doc.source.version(), 1000));
    expectRenderedWhole (doc);
}

// An overdub of clip over the whole of an opened file, rendered.
void overdubOver (AudioDocument& doc, const juce::File& file, SourceAudio::SharedBuffer clip, double clipRate)
{
    ASSERT_TRUE (doc.loadWav (file));
    Overdub overdub;
    overdub.setSource (std::move (clip), clipRate, "take");
    overdub.mix = 1.0f;
    doc.applyEffect (overdub, { 0, frames }, {});
    ASSERT_TRUE (renders (doc));
}

void expectOverdubRendered (const AudioDocument& doc)
{
    ASSERT_EQ (doc.effects.size(), 1u);
    const auto* overdub = dynamic_cast<const Overdub*> (doc.effects.front().effect.get());
    ASSERT_NE (overdub, nullptr);
    EXPECT_EQ (overdub->clipLength(), frames);
    EXPECT_EQ (doc.getLength(), frames);
    expectRenderedWhole (doc);
    EXPECT_TRUE (endsWithThePattern (*doc.getRenderedShare()));
}

// The clip read as a chosen file is (the overdub editor reads it through the same checked
// reading on a thread of its own).
void overdubFromAFile (Inputs& inputs, Figures& figures)
{
    const auto file = inputs.wav();
    const auto clipFile = inputs.flac();
    AudioDocument doc;
    measure (figures, [&]
             {
                 juce::AudioFormatManager formats;
                 registerAudioFormats (formats);
                 AudioFileReading::Audio clip;
                 juce::String error;
                 ASSERT_TRUE (AudioFileReading::readFile (formats, clipFile, clip, error)) << error;
                 overdubOver (doc, file, std::move (clip.samples), clip.sampleRate); });
    expectOverdubRendered (doc);
}

// The clip as a snippet dropped as an overdub: the buffer it was read into, shared.
void overdubFromASnippet (Inputs& inputs, Figures& figures)
{
    const auto file = inputs.wav();
    SnippetLibrary library (inputs.file ("snippets"));
    ASSERT_EQ (library.addFromFile (inputs.flac()), 0);
    AudioDocument doc;
    measure (figures, [&]
             {
                 double clipRate = 0.0;
                 juce::String failure;
                 const auto clip = library.loadAudio (library.snippets[0], clipRate, failure);
                 ASSERT_NE (clip, nullptr) << failure;
                 overdubOver (doc, file, clip->whole(), clipRate); });
    expectOverdubRendered (doc);
}

// Another open file's audio, edited so that it is pieces rather than one buffer, as the clip:
// shared, as the assistant's overdub from an open file holds it.
void overdubFromAnotherOpenFile (Inputs& inputs, Figures& figures)
{
    const auto file = inputs.wav();
    const auto otherFile = inputs.flac();
    AudioDocument other, doc;
    measure (figures, [&]
             {
                 ASSERT_TRUE (other.loadWav (otherFile));
                 other.deleteSelection ({ 0, framesPerBlock });
                 other.insertSilence (0, framesPerBlock);
                 ASSERT_TRUE (renders (other));
                 ASSERT_EQ (other.getRenderedShare()->whole(), nullptr);
                 ASSERT_TRUE (doc.loadWav (file));
                 Overdub overdub;
                 overdub.setSource (RenderedReading::asClip (other.getRenderedShare()), other.sampleRate, "other");
                 overdub.mix = 1.0f;
                 doc.applyEffect (overdub, { 0, frames }, {});
                 ASSERT_TRUE (renders (doc)); });
    expectOverdubRendered (doc);
}

// A project whose overdub layer holds a clip as long as its audio, saved and opened again.
void projectWithAnOverdub (Inputs& inputs, Figures& figures)
{
    const auto file = inputs.wav();
    const auto clipFile = inputs.flac();
    const auto project = inputs.file ("Long.qel");
    testhost::FakeHost host;
    AudioDocument reopened;
    measure (figures, [&]
             {
                 {
                     juce::AudioFormatManager formats;
                     registerAudioFormats (formats);
                     AudioFileReading::Audio clip;
                     juce::String error;
                     ASSERT_TRUE (AudioFileReading::readFile (formats, clipFile, clip, error)) << error;
                     AudioDocument doc;
                     overdubOver (doc, file, std::move (clip.samples), clip.sampleRate);
                     ASSERT_TRUE (DocumentIO::saveDocument (doc, project, {}, error)) << error;
                 }
                 Selection selection;
                 juce::StringArray warnings;
                 juce::String error;
                 ASSERT_TRUE (DocumentIO::loadDocument (project, reopened, *host.manager, selection, warnings, error)) << error;
                 ASSERT_TRUE (renders (reopened)); });
    expectOverdubRendered (reopened);
}

void encodedPreview (Inputs&, Figures& figures)
{
    const auto audio = longPattern();
    AudioStorage::Buffer decoded;
    double decodedRate = 0.0;
    juce::int64 bytes = 0;
    juce::String error;
    bool encoded = false;
    measure (figures, [&]
             { encoded = AudioExport::encodeForPreview (*audio, rate, 24, "ogg", {}, decoded, decodedRate, bytes, error); });
    ASSERT_TRUE (encoded) << error;
    EXPECT_EQ (decoded->getNumChannels(), channels);
    EXPECT_NEAR (decoded->getNumSamples(), frames, 2048);
}

// A take through the recorder as a device fills it, a block per callback, drained into the
// document ten times a second as the window's timer does.
void recording (Inputs&, Figures& figures)
{
    constexpr int framesPerCallback = 1024;
    constexpr int callbacksPerDrain = 5;
    AudioDocument doc;
    Recorder recorder;
    std::vector<float> left (framesPerCallback), right (framesPerCallback);
    const float* inputs[] = { left.data(), right.data() };
    const juce::AudioIODeviceCallbackContext context {};
    measure (figures, [&]
             {
                 recorder.prepare (channels);
                 juce::AudioBuffer<float> drained;
                 doc.beginRecording (channels, rate, 24);
                 for (int start = 0, callbacks = 0; start < frames; start += framesPerCallback)
                 {
                     for (int i = 0; i < framesPerCallback; ++i)
                     {
                         left[(size_t) i] = patternSample (start + i, 0);
                         right[(size_t) i] = patternSample (start + i, 1);
                     }
                     recorder.audioDeviceIOCallbackWithContext (inputs, channels, nullptr, 0, framesPerCallback, context);
                     if (++callbacks % callbacksPerDrain == 0 || start + framesPerCallback >= frames)
                     {
                         ASSERT_GT (recorder.pull (drained), 0);
                         ASSERT_TRUE (doc.appendRecorded (drained)) << doc.recordingStopped;
                     }
                 }
                 doc.endRecording();
                 ASSERT_TRUE (renders (doc)); });
    EXPECT_FALSE (recorder.overflow.load());
    EXPECT_EQ (doc.getLength(), frames);
    EXPECT_TRUE (endsWithThePattern (doc.source.version()));
    expectRenderedWhole (doc);
}

struct Case
{
    const char* name;
    void (*run) (Inputs&, Figures&);
};

const Case cases[] = {
    { "OpenFlac", openFlac },
    { "OpenWav", openWav },
    { "RenderWithAnLv2PlugIn", renderWithAnLv2PlugIn },
    { "Resample", resample },
    { "ConvertChannels", convertChannels },
    { "PasteAnotherFormat", pasteAnotherFormat },
    { "AddASnippetFromAFile", addASnippetFromAFile },
    { "InsertASnippet", insertASnippet },
    { "OverdubFromAFile", overdubFromAFile },
    { "OverdubFromASnippet", overdubFromASnippet },
    { "OverdubFromAnotherOpenFile", overdubFromAnotherOpenFile },
    { "ProjectWithAnOverdubSavedAndOpened", projectWithAnOverdub },
    { "EncodedPreview", encodedPreview },
    { "Recording", recording },
};

void PrintTo (const Case& c, std::ostream* out)
{
    *out << c.name;
}

class AudioPathsWithinBudget : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (AudioPathsWithinBudget, KeepsTheBudgetAndIsWhole)
{
    const AudioBudget::ScopedMachine machine (AudioBudget::machineShareDivisor * budget);
    ASSERT_EQ (AudioBudget::limitBytes(), budget);
    Inputs inputs;
    Figures figures;
    GetParam().run (inputs, figures);
    if (IsSkipped() || ! figures.measured)
        return;
    const auto bound = budget + aFewMegabytes;
    if (anonymousMemoryIsTheProgramsOwn())
    {
        EXPECT_LT (figures.anonymous, bound) << "anonymous memory grew by " << figures.anonymous / mebibyte << " MiB";
    }
    if (figures.heap >= 0)
    {
        EXPECT_LT (figures.heap, bound) << "the heap grew by " << figures.heap / mebibyte << " MiB";
    }
    std::cout << GetParam().name << ": anonymous memory +" << figures.anonymous / 1024 << " KiB";
    if (figures.heap >= 0)
        std::cout << ", heap +" << figures.heap / 1024 << " KiB";
    std::cout << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Every, AudioPathsWithinBudget, ::testing::ValuesIn (cases),
                          [] (const ::testing::TestParamInfo<Case>& c)
                          { return std::string (c.param.name); });
