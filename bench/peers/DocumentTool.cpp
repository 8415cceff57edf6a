// The program's side of scripts/bench --peers: one piece of work per run, through the
// document as the application does it, so a run's process CPU time compares with a
// command-line tool's doing the same.
//
//   dorez_document_tool generate <out.wav> [minutes] [pink]
//                                                      10 minutes of 48 kHz stereo float noise,
//                                                      independent left and right: loud white noise,
//                                                      or pink noise at -25 dBFS RMS
//   dorez_document_tool open <file>                    open into a document (an audio file, or a
//                                                      ".qel" project with its effects rendered)
//   dorez_document_tool export <file> <out> [kbps]     open, then export by the extension
//   dorez_document_tool loudness <file>                open, then integrated loudness, range and true peak
//   dorez_document_tool compressor <file>              open, then prints the CPU seconds of the
//                                                      Compressor alone over the whole file
//   dorez_document_tool save <file> <out.qel>          open, then save as a project
//   dorez_document_tool fade <file>                    open, then prints the CPU seconds of a Fade
//                                                      and of a plain copy of the same (warm) buffer
//   dorez_document_tool resample <file> <rate>         open, then prints the CPU seconds of converting
//                                                      the whole file to that sample rate
//   dorez_document_tool renders <file> [pause]         open, wait (4 s by default, so memory lies idle as
//                                                      after a user's look at the file), place a Gain over
//                                                      the whole file and change it twice: prints the wall
//                                                      milliseconds of each of the three renders
//   dorez_document_tool touch <megabytes>              takes and writes that much memory, then exits
//                                                      (so the next process finds it mapped by the host)
#include "analysis/Analysis.h"
#include "analysis/AudioConvert.h"
#include "document/AudioDocument.h"
#include "document/DocumentIO.h"
#include "document/ExactPcmWriter.h"
#include "effects/Compressor.h"
#include "effects/Fade.h"
#include "effects/Gain.h"
#include "plugins/PluginManager.h"
#include "storage/AudioStorage.h"
#include "tests/support/TestSignals.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iostream>

namespace
{
double processCpuSeconds()
{
    timespec now {};
    clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &now);
    return (double) now.tv_sec + (double) now.tv_nsec * 1.0e-9;
}

int fail (const juce::String& message)
{
    std::cerr << message << std::endl;
    return 1;
}

int generate (const juce::File& target, int minutes, bool pink)
{
    constexpr double rate = 48000.0;
    const int length = (int) rate * 60 * minutes;
    // Pink noise at an ordinary level, or loud white noise; left and right independent.
    auto noise = pink ? testsignals::pinkNoise (2, length, -25.0f, 1000) : juce::AudioBuffer<float> (2, length);
    for (int c = 0; ! pink && c < 2; ++c)
    {
        juce::Random random (1000 + c);
        auto* samples = noise.getWritePointer (c);
        for (int i = 0; i < length; ++i)
            samples[i] = 0.5f * (2.0f * random.nextFloat() - 1.0f);
    }
    target.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (target.createOutputStream().release(), rate, 2, 32, {}, 0));
    if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (noise, 0, length))
        return fail ("Could not write " + target.getFullPathName());
    return 0;
}

// On a virtual machine that hands free memory back to its host, the first process to touch it
// again pays the host's faults in its own system time; this process pays them instead.
int touch (int megabytes)
{
    constexpr int floatsPerMegabyte = (1 << 20) / (int) sizeof (float);
    const auto memory = AudioStorage::makeUninitialised (1, std::clamp (megabytes, 1, 2047) * floatsPerMegabyte, AudioStorage::Pages::small);
    juce::ignoreUnused (memory);
    return 0;
}

bool openProject (AudioDocument& document, const juce::File& file, juce::String& error)
{
    const auto settingsFile = juce::File::createTempFile ("settings");
    bool opened = false;
    {
        juce::PropertiesFile settings (settingsFile, {});
        PluginManager plugins (settings);
        Selection selection;
        juce::StringArray warnings;
        opened = DocumentIO::loadDocument (file, document, plugins, selection, warnings, error);
    }
    settingsFile.deleteFile();
    return opened;
}

bool open (AudioDocument& document, const juce::File& file)
{
    juce::String error;
    if (file.hasFileExtension ("qel") ? openProject (document, file, error) : document.loadWav (file, error))
        return true;
    std::cerr << error << std::endl;
    return false;
}

int exportTo (AudioDocument& document, const juce::File& target, int kbps)
{
    AudioExport::ExportOptions options;
    options.bitsPerSample = 24;
    options.mp3Mode = 0;
    options.mp3BitrateKbps = kbps;
    options.aacBitrateKbps = kbps;
    juce::String error;
    return document.save (target, options, error) ? 0 : fail (error);
}

int saveProject (const AudioDocument& document, const juce::File& target)
{
    juce::String error;
    return DocumentIO::saveDocument (document, target, {}, error) ? 0 : fail (error);
}

int loudness (const AudioDocument& document)
{
    const auto& audio = document.getRendered().toBuffer();
    const auto stats = Analysis::loudness (audio, { 0, audio.getNumSamples() }, document.sampleRate);
    std::cout << "I " << stats.integratedLufs << " LUFS, LRA " << stats.loudnessRangeLu << " LU, true peak "
              << stats.truePeakDbtp << " dBTP" << std::endl;
    return 0;
}

int compressor (const AudioDocument& document)
{
    auto audio = document.getRendered().toBuffer(); // a warm copy: its pages are touched before the clock starts
    const auto before = processCpuSeconds();
    Compressor().apply (audio, { 0, audio.getNumSamples() }, document.sampleRate);
    std::cout << processCpuSeconds() - before << std::endl;
    return 0;
}

int resample (const AudioDocument& document, double targetRate)
{
    const auto before = processCpuSeconds();
    const auto converted = AudioConvert::resample (document.getRendered().toBuffer(), document.sampleRate, targetRate);
    std::cout << processCpuSeconds() - before << " " << converted.getNumSamples() << std::endl;
    return 0;
}

int fade (const AudioDocument& document)
{
    const auto& source = document.getRendered().toBuffer();
    juce::AudioBuffer<float> audio;
    audio.makeCopyOf (source);
    auto before = processCpuSeconds();
    Fade (1).apply (audio, { 0, audio.getNumSamples() }, document.sampleRate);
    const auto fadeSeconds = processCpuSeconds() - before;

    before = processCpuSeconds();
    audio.makeCopyOf (source, true); // same size: the buffer's own pages, no allocation
    const auto copySeconds = processCpuSeconds() - before;
    std::cout << fadeSeconds << " " << copySeconds << std::endl;
    return 0;
}

int renders (AudioDocument& document, double pauseSeconds)
{
    juce::Thread::sleep ((int) (pauseSeconds * 1000.0));
    Gain gain;
    gain.gainDb = -3.0f;
    auto start = juce::Time::getMillisecondCounterHiRes();
    const int id = document.applyEffect (gain, {}, {});
    std::cout << juce::Time::getMillisecondCounterHiRes() - start;
    for (const float value : { -4.0f, -5.0f })
    {
        start = juce::Time::getMillisecondCounterHiRes();
        document.setEffectParameter (id, "db", value, true, -3.0f, false);
        std::cout << " " << juce::Time::getMillisecondCounterHiRes() - start;
    }
    std::cout << std::endl;
    return 0;
}
}

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce; // the document posts change messages
    // No message loop runs here: each change renders before the next step reads it.
    AudioDocument::setDefaultRenderTiming (AudioDocument::RenderTiming::immediate);
    const juce::StringArray args (argv + 1, argc - 1);
    const auto command = args[0];
    if (command == "touch")
        return touch (args[1].getIntValue());
    const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (args[1]));
    if (command == "generate")
        return generate (file, args.size() > 2 ? args[2].getIntValue() : 10, args[3] == "pink");

    AudioDocument document;
    if (args.size() < 2 || ! open (document, file))
        return fail ("usage: dorez_document_tool generate|open|export|save|loudness|compressor|resample|fade <file> ...");
    if (command == "open")
        return 0;
    if (command == "export" && args.size() > 2)
        return exportTo (document, juce::File::getCurrentWorkingDirectory().getChildFile (args[2]),
                         args.size() > 3 ? args[3].getIntValue() : 192);
    if (command == "save" && args.size() > 2)
        return saveProject (document, juce::File::getCurrentWorkingDirectory().getChildFile (args[2]));
    if (command == "loudness")
        return loudness (document);
    if (command == "compressor")
        return compressor (document);
    if (command == "resample" && args.size() > 2)
        return resample (document, args[2].getDoubleValue());
    if (command == "fade")
        return fade (document);
    if (command == "renders")
        return renders (document, args.size() > 2 ? args[2].getDoubleValue() : 4.0);
    return fail ("unknown command " + command);
}
