/*
 * Draws a strip of playback controls and turns clicks into callbacks, without changing its own
 * playing, loop or recording state on a click. The owner answers a callback by pushing the
 * resulting state back through the setters. resized() works out which optional groups fit and
 * stores the answer in three flags; the paint methods read those flags and the children's
 * positions, so layout has to run before painting. A timer runs only while recording, to blink the
 * record button, and theme changes arrive through a change listener.
 */
#include "ui/timeline/TransportBar.h"
#include "analysis/NonFiniteSamples.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/ThemeManager.h"

#include <cmath>

namespace
{
// Read again at each use, so a repaint after a theme change picks up the new colours.
const Palette& palette()
{
    return ThemeManager::getInstance().palette;
}

constexpr const char* playGlyph = "M8 5.5v13a1 1 0 0 0 1.5.87l11-6.5a1 1 0 0 0 0-1.74l-11-6.5A1 1 0 0 0 8 5.5Z";
constexpr const char* pauseGlyph = "M6 5h4v14h-4z M14 5h4v14h-4z";

void setUp (IconButton& button, const char* glyph, bool stroked, int style)
{
    button.glyph = IconButton::glyphFromSvg (glyph);
    button.stroked = stroked;
    button.style = style;
}

void setUpZoom (IconButton& button, const char* glyph)
{
    setUp (button, glyph, true, IconButton::plain);
    button.cornerRadius = 6.0f;
    button.glyphScale = 0.5f;
}

// Calling an empty std::function is an error, so this check is what lets an owner leave callbacks
// unset.
void call (const std::function<void()>& callback)
{
    if (callback)
        callback();
}

juce::Font monospaced (float height, int style)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, style);
}

// Rounded up, since a truncated width could cut off the last glyph or let the next text overlap
// it.
int textWidth (const juce::Font& font, const juce::String& text)
{
    return (int) std::ceil (font.getStringWidthFloat (text));
}
} // namespace

TransportBar::TextPill::TextPill (const juce::String& caption)
    : juce::Button (caption), label (caption)
{
}

void TransportBar::TextPill::paintButton (juce::Graphics& g, bool isHighlighted, bool isDown)
{
    const auto& p = palette();
    g.setColour (isHighlighted || isDown ? p.text : p.textSecondary);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (label, getLocalBounds(), juce::Justification::centred, false);
}

TransportBar::TransportBar()
{
    setUp (goToStartButton, "M6 6h2v12h-2z M18 6v12l-9-6z", false, IconButton::plain);
    setUp (playButton, playGlyph, false, IconButton::filledAccent);
    setUp (goToEndButton, "M6 6l9 6-9 6z M16 6h2v12h-2z", false, IconButton::plain);
    setUp (loopButton, "M17 3l3 3-3 3 M20 6H8a4 4 0 0 0-4 4v1 M7 21l-3-3 3-3 M4 18h12a4 4 0 0 0 4-4v-1", true, IconButton::toggle);
    setUp (recordButton, "M6 12a6 6 0 1 0 12 0a6 6 0 1 0 -12 0z", false, IconButton::plain);
    recordButton.glyphScale = 0.36f;
    recordButton.hasCustomColour = true;
    recordButton.customColour = juce::Colour (restingRecordColour);
    setUpZoom (zoomOutButton, "M5 12h14");
    setUpZoom (zoomInButton, "M12 5v14 M5 12h14");

    // The state is read at the moment of the click. It is not flipped here: the glyph changes only
    // once the owner calls setPlaying().
    playButton.onClick = [this]
    {
        call (playing ? onPause : onPlay);
    };
    goToStartButton.onClick = [this]
    {
        call (onGoToStart);
    };
    goToEndButton.onClick = [this]
    {
        call (onGoToEnd);
    };
    loopButton.onClick = [this]
    {
        call (onToggleLoop);
    };
    recordButton.onClick = [this]
    {
        call (onRecord);
    };
    zoomOutButton.onClick = [this]
    {
        call (onZoomOut);
    };
    fitPill.onClick = [this]
    {
        call (onZoomToFit);
    };
    zoomInButton.onClick = [this]
    {
        call (onZoomIn);
    };

    deviceBox.setTooltip ("Audio output device");
    deviceBox.setLookAndFeel (&combolnf::lookAndFeel());
    deviceBox.setColour (juce::ComboBox::textColourId, palette().text);
    // An id of 0 means that nothing is selected, as after clearing the list. Items are numbered
    // from 1, so only a real entry reaches the owner, by its text rather than its id.
    deviceBox.onChange = [this]
    {
        if (deviceBox.getSelectedId() >= 1 && onOutputDeviceChosen)
            onOutputDeviceChosen (deviceBox.getText());
    };

    // The explicit list type is needed because the children have different classes and share only
    // the Component base.
    for (juce::Component* child : std::initializer_list<juce::Component*> { &goToStartButton, &playButton, &goToEndButton, &loopButton,
                                                                            &recordButton, &zoomOutButton, &zoomInButton, &fitPill, &deviceBox })
    {
        child->setWantsKeyboardFocus (false);
        addAndMakeVisible (child);
    }

    ThemeManager::getInstance().addChangeListener (this);
    showPlayGlyph();
}

TransportBar::~TransportBar()
{
    // Unregister first, so that no theme change can reach a bar that is being torn down.
    ThemeManager::getInstance().removeChangeListener (this);
    stopTimer();
    // The look is shared and not owned by the box, so the box has to let go of it before it is
    // destroyed.
    deviceBox.setLookAndFeel (nullptr);
}

//==============================================================================
// State pushed by the owner

void TransportBar::showPlayGlyph()
{
    playButton.glyph = IconButton::glyphFromSvg (playing ? pauseGlyph : playGlyph);
    playButton.repaint();
}

void TransportBar::setPlaying (bool shouldShowPlaying)
{
    if (shouldShowPlaying == playing)
        return;
    playing = shouldShowPlaying;
    showPlayGlyph();
}

void TransportBar::setLoop (bool loopOn)
{
    if (loopOn == loopButton.toggledOn)
        return;
    loopButton.toggledOn = loopOn;
    loopButton.repaint();
}

// There is no early return for an unchanged state: each call restarts the blink phase. The button
// keeps its resting colour until the first tick, half a second later, and that tick turns it dark
// because blinkOn starts as true.
void TransportBar::setRecording (bool isRecordingNow)
{
    recording = isRecordingNow;
    blinkOn = true;
    // The record button blinks while a take records and rests otherwise, waking nobody.
    if (recording)
    {
        startTimerHz (2);
    }
    else
    {
        stopTimer();
        recordButton.customColour = juce::Colour (restingRecordColour);
    }
    // Repainting the bar also redraws the record button on top of it, which is how the resting
    // colour becomes visible after a stop.
    repaint();
}

void TransportBar::setTime (double positionSeconds, double lengthSeconds)
{
    if (positionSeconds == position && lengthSeconds == length)
        return;
    position = positionSeconds;
    length = lengthSeconds;
    repaint();
}

// Levels are limited before the comparison, so pushes of 1.2 and then 1.5 both count as 1.0 and
// the second one causes no repaint.
void TransportBar::setMeter (float left, float right)
{
    // A non-finite level is a full meter, never a bar length.
    left = juce::jlimit (0.0f, 1.0f, Analysis::drawableLevel (left, 1.0f));
    right = juce::jlimit (0.0f, 1.0f, Analysis::drawableLevel (right, 1.0f));
    if (left == leftLevel && right == rightLevel)
        return; // the idle tick sends silence thirty times a second
    leftLevel = left;
    rightLevel = right;
    repaint();
}

// Refilling the list sends no notification, so it never calls onOutputDeviceChosen. If the current
// name is not among the names, the first entry is shown, still without telling the owner; an empty
// list leaves nothing selected.
void TransportBar::setOutputDevices (const juce::StringArray& names, const juce::String& current)
{
    deviceBox.clear (juce::dontSendNotification);
    deviceBox.addItemList (names, 1);
    // indexOf counts from 0 and gives -1 for a missing name, while item ids start at 1, hence the
    // index + 1 below.
    const int index = names.indexOf (current);
    if (index >= 0)
        deviceBox.setSelectedId (index + 1, juce::dontSendNotification);
    else if (! names.isEmpty())
        deviceBox.setSelectedId (1, juce::dontSendNotification);
}

void TransportBar::setNote (const juce::String& text)
{
    if (text == note)
        return;
    note = text;
    repaint();
}

juce::String TransportBar::formatTime (double seconds)
{
    // Rounded to whole milliseconds first, so 59.9996 s carries into the minutes instead of
    // reading "0:60.000".
    const auto millis = std::isfinite (seconds) && seconds > 0.0 ? (juce::int64) std::llround (seconds * 1000.0) : (juce::int64) 0;
    // Working in whole milliseconds keeps both parts consistent: 3725.25 s is 3725250 ms, so 62
    // minutes with 5250 ms left, and the six-wide zero-padded field gives "62:05.250".
    const auto minutes = millis / 60000;
    const auto rest = (double) (millis % 60000) / 1000.0;
    return juce::String::formatted ("%d:%06.3f", (int) minutes, rest);
}

void TransportBar::timerCallback()
{
    if (! recording)
        return;
    recordButton.customColour = juce::Colour (blinkOn ? darkBlinkColour : brightBlinkColour);
    blinkOn = ! blinkOn;
    recordButton.repaint();
}

// The combo box holds its own copy of the text colour, so it must be set again; the colours used
// in painting are looked up afresh by the repaint.
void TransportBar::changeListenerCallback (juce::ChangeBroadcaster*)
{
    deviceBox.setColour (juce::ComboBox::textColourId, palette().text);
    repaint();
}

//==============================================================================
// Layout and painting

void TransportBar::resized()
{
    const auto bounds = getLocalBounds();
    const int x = bounds.getX();
    const int w = bounds.getWidth();
    const int h = juce::jmax (bounds.getHeight(), 0);

    // Controls are centred by half the leftover height: in a bar 56 high, a button of 38 starts at
    // 9.
    const int buttonTop = bounds.getY() + (h - 38) / 2;
    playButton.setBounds (x + 16, buttonTop, 46, 38);
    goToStartButton.setBounds (x + 66, buttonTop, 38, 38);
    goToEndButton.setBounds (x + 108, buttonTop, 38, 38);
    loopButton.setBounds (x + 150, buttonTop, 38, 38);
    recordButton.setBounds (x + 192, buttonTop, 38, 38);
    for (auto* button : { &playButton, &goToStartButton, &goToEndButton, &loopButton, &recordButton })
        button->toFront (false);

    // A narrowing bar gives up the device box first, then the zoom group, then the meter.
    int right = x + 16 + juce::jmax (w - 32, 0);
    // No optional group may start left of this line; the space between the record button, which
    // ends at x + 230, and here is kept for the time text.
    const int lowest = x + 390;
    meterShown = right - 116 >= lowest;
    if (meterShown)
        right -= 116;
    // For a bar at x = 0 and 1000 wide, right starts at 984 and the meter moves it to 868. The
    // zoom group then starts at 780 and the device box at 592, all beyond 390, so everything is
    // shown.
    zoomGroupShown = right - 88 >= lowest;
    const int deviceRight = zoomGroupShown ? right - 88 : right;
    deviceBoxShown = deviceRight - 188 >= lowest;
    // Of the 188 pixels reserved, 170 are the box and 18 are the gap in which the separator to its
    // right is drawn.
    deviceBox.setBounds (deviceRight - 188, bounds.getY() + (h - 28) / 2, 170, 28);

    // The buttons are 24 high and sit 3 pixels inside the 30 high box that paintZoomGroup() draws,
    // so the two offsets must change together.
    const int zoomTop = bounds.getY() + (h - 30) / 2 + 3;
    zoomOutButton.setBounds (right - 85, zoomTop, 24, 24);
    fitPill.setBounds (right - 61, zoomTop, 34, 24);
    zoomInButton.setBounds (right - 27, zoomTop, 24, 24);

    for (juce::Component* zoomControl : std::initializer_list<juce::Component*> { &zoomOutButton, &fitPill, &zoomInButton })
        zoomControl->setVisible (zoomGroupShown);
    deviceBox.setVisible (deviceBoxShown);
}

void TransportBar::paintSeparator (juce::Graphics& g, int x) const
{
    g.setColour (palette().hairline);
    g.fillRect (x, (getHeight() - 26) / 2, 1, 26);
}

// JUCE paints children after their parent, so the zoom box drawn here ends up behind its buttons.
void TransportBar::paint (juce::Graphics& g)
{
    const auto& p = palette();
    g.fillAll (p.surface);
    g.setColour (p.hairline);
    g.fillRect (0, getHeight() - 1, getWidth(), 1);

    paintSeparator (g, recordButton.getRight() + 18);
    paintTime (g);
    if (deviceBoxShown)
        paintSeparator (g, deviceBox.getX() - 9);
    if (zoomGroupShown)
        paintZoomGroup (g);
    if (meterShown)
        paintMeter (g);
}

void TransportBar::paintTime (juce::Graphics& g) const
{
    const auto& p = palette();
    const auto positionText = formatTime (position);
    const auto positionFont = monospaced (19.0f, juce::Font::bold);
    // The length text is placed after the measured position text, so it shifts when the minutes
    // gain a digit. With a monospaced font it normally stays put between those moments.
    const int positionWidth = textWidth (positionFont, positionText);
    const int left = recordButton.getRight();

    g.setFont (positionFont);
    g.setColour (p.text);
    g.drawText (positionText, left + 32, 0, positionWidth + 4, getHeight(), juce::Justification::centredLeft, false);

    g.setFont (monospaced (13.0f, juce::Font::plain));
    g.setColour (p.textDim);
    g.drawText ("/ " + formatTime (length), left + 42 + positionWidth, 0, 140, getHeight(), juce::Justification::centredLeft, false);

    if (note.isNotEmpty())
    {
        // Under the time, in the space above the bar's lower edge.
        g.setFont (juce::Font (10.5f, juce::Font::plain));
        g.setColour (p.accent);
        // The note may run up to the leftmost group that is shown, or to the margin if none is. A
        // longer note is shortened with an ellipsis.
        const int right = deviceBoxShown ? deviceBox.getX() - 18
            : zoomGroupShown             ? zoomOutButton.getX() - 12
            : meterShown                 ? getWidth() - 124
                                         : getWidth() - 16;
        g.drawText (note, left + 32, getHeight() / 2 + 11, juce::jmax (0, right - left - 32), 14, juce::Justification::centredLeft, true);
    }
}

void TransportBar::paintZoomGroup (juce::Graphics& g) const
{
    const auto& p = palette();
    if (deviceBoxShown)
        paintSeparator (g, deviceBox.getRight() + 9);

    // Derived from the outer buttons with 3 pixels added on each side, which gives back the 88
    // pixels that resized() reserved.
    const auto left = (float) (zoomOutButton.getX() - 3);
    const auto width = (float) (zoomInButton.getRight() + 3) - left;
    const auto top = (float) ((getHeight() - 30) / 2);
    g.setColour (p.inset);
    g.fillRoundedRectangle (left, top, width, 30.0f, 8.0f);
    g.setColour (p.hairline);
    g.drawRoundedRectangle (left + 0.5f, top + 0.5f, width - 1.0f, 29.0f, 8.0f, 1.0f);
}

void TransportBar::paintMeter (juce::Graphics& g) const
{
    const auto& p = palette();
    if (zoomGroupShown)
        paintSeparator (g, zoomInButton.getRight() + 9);

    const auto x = (float) (getWidth() - 114);
    // Two bars of 5 with a gap of 3 are 13 high, so starting 6.5 above the middle centres the
    // pair.
    const float upperTop = (float) getHeight() / 2.0f - 6.5f;
    const auto track = p.isDark ? juce::Colours::white.withAlpha ((juce::uint8) 0x1a) : juce::Colours::black.withAlpha ((juce::uint8) 0x14);
    const std::pair<float, float> bars[] = { { upperTop, leftLevel }, { upperTop + 8.0f, rightLevel } };
    for (const auto& [top, level] : bars)
    {
        g.setColour (track);
        g.fillRoundedRectangle (x, top, 52.0f, 5.0f, 3.0f);
        if (level > 0.0f)
        {
            g.setColour (p.accent);
            // The corner radius never exceeds half the filled width: a level of 0.05 fills 2.6
            // pixels and gets a radius of 1.3 instead of 3.
            g.fillRoundedRectangle (x, top, level * 52.0f, 5.0f, juce::jmin (3.0f, level * 26.0f));
        }
    }

    g.setFont (monospaced (10.0f, juce::Font::plain));
    g.setColour (p.textDim);
    g.drawText ("-6 dB", getWidth() - 56, 0, 40, getHeight(), juce::Justification::centredLeft, false);
}
