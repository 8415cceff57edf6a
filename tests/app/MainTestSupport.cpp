/*
 * Gives each test a temporary home folder and creates, restarts and destroys the main component
 * inside it. SetUp points the environment at the folder before start() can construct a component,
 * and TearDown undoes this in the opposite order, component first. The free functions drive
 * asynchronous work by pumping the message loop until the component reports itself idle or a
 * minute has passed.
 */
#include "tests/app/MainTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestSignals.h"

namespace apptest
{
void MainTest::SetUp()
{
    ThemedTest::SetUp();
    folder = testsignals::makeTempFolder ("dorez-main");
    home = std::make_unique<ScopedEnv> ("HOME", folder.getFullPathName().toStdString());
    configHome = std::make_unique<ScopedEnv> ("XDG_CONFIG_HOME", folder.getChildFile (".config").getFullPathName().toStdString());
    offline = std::make_unique<ScopedEnv> ("DOREZ_NO_NETWORK", std::string ("1"));
}

void MainTest::TearDown()
{
    // The component goes while its home still exists, so what it writes on the way out lands in
    // the test's folder.
    stop();
    offline.reset();
    configHome.reset();
    home.reset();
    folder.deleteRecursively();
    ThemedTest::TearDown();
}

MainComponent& MainTest::start()
{
    component = std::make_unique<MainComponent>();
    return *component;
}

MainComponent& MainTest::restart()
{
    stop();
    return start();
}

void MainTest::stop()
{
    component.reset();
    // Posted calls that the component left behind find it gone.
    testsupport::pumpMessages (20);
}

juce::File MainTest::writeWav (const juce::String& name, double seconds, double sampleRate, int channels)
{
    const auto file = folder.getChildFile (name);
    // Rounded to whole samples: 0.25 s at 48000 Hz gives 12000.
    const auto samples = (int) std::lround (seconds * sampleRate);
    const auto audio = testsignals::sine (channels, samples, sampleRate, 440.0, 0.5f);
    juce::WavAudioFormat wav;
    // The writer owns the stream and completes the WAV header when it is destroyed on return, so
    // the caller gets a finished file.
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, (unsigned int) channels, 16, {}, 0));
    EXPECT_NE (writer, nullptr);
    if (writer != nullptr)
        writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

juce::File MainTest::settingsFile() const
{
    return AppSettings::defaultOptions().getDefaultFile();
}

void makeDirty (AudioDocument& doc)
{
    doc.convertChannels (1);
    doc.dispatchPendingMessages();
    ASSERT_TRUE (doc.dirty);
}

void waitForOpens (MainComponent& main)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (main.isOpeningFiles() && juce::Time::getMillisecondCounter() < deadline)
        testsupport::pumpMessages (5);
    EXPECT_FALSE (main.isOpeningFiles());
}

void finishSaves (MainComponent& main)
{
    // A save may begin only when a posted message runs. Without this first pump isSavingFiles()
    // could still be false and the loop below would end at once.
    testsupport::pumpMessages (30);
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    while (main.isSavingFiles() && juce::Time::getMillisecondCounter() < deadline)
        testsupport::pumpMessages (5);
    EXPECT_FALSE (main.isSavingFiles());
}

void openNow (MainComponent& main, const juce::File& file)
{
    main.openPath (file);
    waitForOpens (main);
}

EditorTab* tabAt (MainComponent& main, int index)
{
    return dynamic_cast<EditorTab*> (main.getTabs().getTabContentComponent (index));
}
} // namespace apptest
