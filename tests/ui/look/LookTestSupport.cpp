/*
 * Holds the process-wide theme steady around a test and gives the tests their tools for mouse
 * events, waiting and images. The fixture sets the dark theme before and after each test through
 * the ThemeManager singleton, so a switch made in one test does not reach the next. Images flow
 * from snapshot() through keep() into screensFolder(), while pixelIs() checks single pixels in
 * memory.
 */
#include "tests/ui/look/LookTestSupport.h"
#include "tests/support/MessagePump.h"
#include "tests/support/TempFolder.h"
#include "ui/look/AppFonts.h"
#include "ui/look/ThemeManager.h"

namespace looktest
{
void ThemedTest::SetUp()
{
    appfonts::useInstalledFamily();
    useTheme (true);
}

void ThemedTest::TearDown()
{
    useTheme (true);
}

void ThemedTest::useTheme (bool dark)
{
    ThemeManager::getInstance().setDark (dark);
    // The change message is normally delivered later by the message loop; dispatching it here
    // means listeners have run when this returns and nothing is left pending for the next test.
    ThemeManager::getInstance().dispatchPendingMessages();
}

const Palette& ThemedTest::palette()
{
    return ThemeManager::getInstance().palette;
}

TempSettingsFile::TempSettingsFile (const juce::String& prefix)
    : folder (testsignals::makeTempFolder (prefix))
{
}

TempSettingsFile::~TempSettingsFile()
{
    folder.deleteRecursively();
}

std::unique_ptr<AppSettings> TempSettingsFile::open() const
{
    // Each call builds a new AppSettings with a new secret store on the same path, so two
    // instances share settings through the file alone.
    return std::make_unique<AppSettings> (folder.getChildFile ("DOR EZ.settings"), std::make_unique<MemorySecretStore>());
}

juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, bool wasDragged, juce::Point<float> downPosition)
{
    const auto now = juce::Time::getCurrentTime();
    // downPosition counts only with wasDragged; otherwise the press is placed at position itself.
    // Event time and press time are the same instant.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &component, &component, now,
                             wasDragged ? downPosition : position, now, 1, wasDragged);
}

bool runUntil (std::function<bool()> condition, int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    // The condition is tested before the clock, so one that already holds returns true without
    // pumping, even with a timeout of 0.
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        testsupport::pumpMessages (5);
    }
    return true;
}

juce::File screensFolder()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("screens");
}

void keep (const juce::Image& image, const juce::String& name)
{
    const auto folder = screensFolder();
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    // FileOutputStream appends to an existing file, so an image from an earlier run has to go
    // first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed ASSERT returns from keep() alone; snapshot() still hands its image back to the
    // test.
    ASSERT_TRUE (out.openedOk()) << file.getFullPathName();
    juce::PNGImageFormat png;
    ASSERT_TRUE (png.writeImageToStream (image, out)) << file.getFullPathName();
}

juce::Image snapshot (juce::Component& component, const juce::String& name)
{
    // Scale 1.0 makes one image pixel per component unit, so tests can use component coordinates.
    auto image = component.createComponentSnapshot (component.getLocalBounds(), true, 1.0f);
    keep (image, name);
    return image;
}

juce::String themeName()
{
    return ThemeManager::getInstance().palette.isDark ? "dark" : "light";
}

::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance)
{
    const auto actual = image.getPixelAt (x, y);
    const auto close = [tolerance] (juce::uint8 a, juce::uint8 b)
    {
        return std::abs ((int) a - (int) b) <= tolerance;
    };
    // Each channel must be within the tolerance by itself: with 3, 0x14 matches 0x17 but not 0x18.
    if (close (actual.getAlpha(), expected.getAlpha()) && close (actual.getRed(), expected.getRed()) && close (actual.getGreen(), expected.getGreen()) && close (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << actual.toDisplayString (true)
                                         << ", expected " << expected.toDisplayString (true);
}
} // namespace looktest
