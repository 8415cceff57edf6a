/*
 * Paints the window's title bar and turns clicks on its two buttons into owner callbacks. The
 * setters store the file name, account state and left reserve, and paint asks layoutTitle for
 * positions worked out afresh from them. That layout depends on the account button's x, so resized
 * must have placed the button first. Presses that land on the bar itself drag the top-level
 * window.
 */
#include "ui/look/TitleBar.h"
#include "ui/look/ThemeManager.h"

#include <cmath>

namespace
{
const char* const accountGlyph = "M20 21v-2a4 4 0 0 0-4-4H8a4 4 0 0 0-4 4v2M12 11a4 4 0 1 0 0-8 4 4 0 0 0 0 8Z";
const char* const pulseGlyph = "M4 12h3l2-6 3 12 3-9 2 3h3";
const char* const moonGlyph = "M20 14.5A8 8 0 1 1 9.5 4a6.3 6.3 0 0 0 10.5 10.5Z";
constexpr const char* applicationName = "DOR EZ";
constexpr int logoAndGap = 25; // the 16 px logo and the space before the name

juce::Font nameFont()
{
    return juce::Font (13.0f, juce::Font::bold);
}
juce::Font fileFont()
{
    return juce::Font (13.0f, juce::Font::plain);
}

juce::PathStrokeType roundStroke (float width)
{
    return juce::PathStrokeType (width, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);
}
} // namespace

//==============================================================================
TitleBar::ThemeToggle::ThemeToggle()
    : juce::Button ("theme")
{
}

void TitleBar::ThemeToggle::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto bounds = getLocalBounds().toFloat();

    auto fill = p.inset;
    // A pressed button is usually highlighted as well, so the pressed state is tested first.
    if (down)
        fill = fill.darker (0.1f);
    else if (highlighted)
        fill = fill.brighter (p.isDark ? 0.15f : 0.02f);
    g.setColour (fill);
    g.fillRoundedRectangle (bounds, 7.0f);
    g.setColour (p.hairline);
    // The half-pixel inset centres the 1 px outline on whole pixels and keeps it inside the
    // bounds; jmax stops a tiny button from giving a negative size.
    g.drawRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f, juce::jmax (bounds.getWidth() - 1.0f, 0.0f),
                            juce::jmax (bounds.getHeight() - 1.0f, 0.0f), 7.0f, 1.0f);

    // The icon and the label name the theme a click switches to.
    const juce::Point<float> centre (bounds.getX() + 15.0f, bounds.getCentreY());
    g.setColour (p.textSecondary);
    if (p.isDark)
    {
        // The ring's outer edge is 4.2 + 0.8 = 5 px from the centre, so rays starting at 6.2 px
        // leave a visible gap.
        g.drawEllipse (juce::Rectangle<float> (8.4f, 8.4f).withCentre (centre), 1.6f);
        for (int i = 0; i < 8; ++i)
        {
            const auto angle = juce::MathConstants<float>::pi / 4.0f * (float) i;
            const juce::Point<float> direction (std::cos (angle), std::sin (angle));
            g.drawLine ({ centre + direction * 6.2f, centre + direction * 8.6f }, 1.6f);
        }
    }
    else
    {
        auto moon = juce::Drawable::parseSVGPath (moonGlyph);
        // The path's 24-unit square shrinks to 15 px, so moving it back by 7.5 px puts its middle
        // on the centre point.
        moon.applyTransform (juce::AffineTransform::scale (0.625f).translated (centre.x - 7.5f, centre.y - 7.5f));
        g.strokePath (moon, roundStroke (1.6f));
    }

    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.drawText (p.isDark ? "Light" : "Dark", juce::Rectangle<float> (bounds.getX() + 26.0f, bounds.getY(), bounds.getWidth() - 30.0f, bounds.getHeight()),
                juce::Justification::centredLeft, false);
}

//==============================================================================
TitleBar::TitleBar()
{
    addAndMakeVisible (themeToggle);
    addAndMakeVisible (accountButton);

    accountButton.glyph = IconButton::glyphFromSvg (accountGlyph);
    accountButton.stroked = true;
    accountButton.style = IconButton::plain;
    accountButton.cornerRadius = 7.0f;
    accountButton.glyphScale = 0.58f;

    themeToggle.onClick = [this]
    {
        // The callback is looked up at click time, so the owner may assign it after construction
        // or leave it empty.
        if (onToggleTheme)
            onToggleTheme();
    };
    accountButton.onClick = [this]
    {
        if (onAccountClicked)
            onAccountClicked();
    };

    // Gives the button the tooltip and look of the initial state before the owner sets one.
    setAccountState (AccountState::signedOut, {});
}

void TitleBar::setFileName (const juce::String& name)
{
    fileName = name;
    repaint();
}

void TitleBar::setAccountState (AccountState state, const juce::String& text)
{
    accountState = state;
    accountText = text;

    // The style, toggle and colour are all set on every call, so nothing from the previous state
    // lingers. Only the signing-in state looks pressed, and only the signed-in state takes the
    // accent.
    accountButton.style = state == AccountState::signingIn ? IconButton::toggle : IconButton::plain;
    accountButton.toggledOn = state == AccountState::signingIn;
    accountButton.hasCustomColour = state == AccountState::signedIn;
    accountButton.customColour = state == AccountState::signedIn ? ThemeManager::getInstance().palette.accent : juce::Colour();

    switch (state)
    {
        case AccountState::signedOut:
            accountButton.setTooltip ("Sign in to Dor EZ");
            break;
        case AccountState::signingIn:
            accountButton.setTooltip (juce::String::fromUTF8 ("Signing in… click to cancel"));
            break;
        case AccountState::signedIn:
            accountButton.setTooltip ("Signed in as " + text);
            break;
    }

    // A click while signing in cancels the sign-in, so the button stays usable throughout.
    accountButton.setEnabled (true);
    accountButton.repaint();
}

void TitleBar::setDark (bool)
{
    themeToggle.repaint();
    // The account button holds a copy of the accent, unlike the parts that read the palette when
    // painting. Setting the same state again takes a fresh copy; the argument plays no part.
    setAccountState (accountState, accountText);
    repaint();
}

void TitleBar::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Both buttons are placed from the right edge. In an 800 px bar the account button spans 682
    // to 708 and the toggle 714 to 788, leaving gaps of 6 and 12 px.
    themeToggle.setBounds (w - 86, (h - 26) / 2, 74, 26);
    accountButton.setBounds (w - 118, (h - 26) / 2, 26, 26);
}

void TitleBar::setLeftReserve (int width)
{
    // Clamping comes before the comparison, so a request for 50 counts as 82 and causes no repaint
    // when 82 is already in use.
    width = juce::jmax (width, (int) leftReserve);
    if (width == reserve)
        return;
    reserve = width;
    repaint();
}

// Works out the title's position without drawing. Take a 400 px bar with reserve 82, a 50 px name
// and a 100 px suffix: the account button is at 282, clipWidth is 192 and the block is 175 wide.
// Centring would give 112, but the right-hand limit is 282 - 175 - 8 = 99, so x is 99. When even
// the bare name does not fit, x stays at the reserve and the clip cuts the right end.
TitleBar::TitleLayout TitleBar::layoutTitle() const
{
    TitleLayout layout;
    const auto accountX = accountButton.getX();
    const auto nameWidth = (int) std::ceil (nameFont().getStringWidthFloat (applicationName));
    layout.nameWidth = nameWidth;
    layout.clipWidth = juce::jmax (accountX - 8 - reserve, 0);

    if (fileName.isNotEmpty())
    {
        const auto suffix = juce::String::fromUTF8 ("  —  ") + fileName;
        const auto suffixWidth = (int) std::ceil (fileFont().getStringWidthFloat (suffix));
        // A file name that does not fit beside the name is left out rather than cut.
        if (suffixWidth + nameWidth + logoAndGap <= layout.clipWidth)
        {
            layout.suffix = suffix;
            layout.suffixWidth = suffixWidth;
        }
    }

    const auto blockWidth = nameWidth + logoAndGap + layout.suffixWidth;
    // Centred where possible, moved left to end 8 px before the account button, never into
    // the reserve at the left.
    layout.x = juce::jmin (juce::jmax (accountX - blockWidth - 8, reserve),
                           juce::jmax ((getWidth() - blockWidth) / 2, reserve));
    return layout;
}

void TitleBar::paintLogo (juce::Graphics& g, juce::Rectangle<float> square) const
{
    const auto& p = ThemeManager::getInstance().palette;
    g.setGradientFill (juce::ColourGradient (p.accent, square.getTopLeft(), p.accentBright, square.getBottomRight(), false));
    g.fillRoundedRectangle (square, 5.0f);

    auto pulse = juce::Drawable::parseSVGPath (pulseGlyph);
    // Scales the 24-unit glyph to the 16 px logo, so its middle line at 12 lands 8 px down,
    // halfway.
    pulse.applyTransform (juce::AffineTransform::scale (16.0f / 24.0f).translated (square.getX(), square.getY()));
    g.setColour (juce::Colours::white);
    g.strokePath (pulse, roundStroke (1.5f));
}

void TitleBar::paint (juce::Graphics& g)
{
    const auto& p = ThemeManager::getInstance().palette;
    const auto w = getWidth();
    const auto h = getHeight();

    g.fillAll (p.chrome);
    g.setColour (p.hairline);
    g.fillRect (0, h - 1, w, 1);

    const auto layout = layoutTitle();
    // The clip limits everything drawn after it, so the full-width background and hairline have to
    // come first.
    g.reduceClipRegion (reserve, 0, layout.clipWidth, h);

    paintLogo (g, { (float) layout.x, (float) (h / 2 - 8), 16.0f, 16.0f });

    g.setColour (p.text);
    g.setFont (nameFont());
    g.drawText (applicationName, layout.x + logoAndGap, 0, layout.nameWidth, h, juce::Justification::centredLeft, false);

    if (layout.suffix.isNotEmpty())
    {
        g.setColour (p.textDim);
        g.setFont (fileFont());
        g.drawText (layout.suffix, layout.x + layout.nameWidth + logoAndGap, 0, layout.suffixWidth, h,
                    juce::Justification::centredLeft, false);
    }
}

void TitleBar::mouseDown (const juce::MouseEvent& e)
{
    // Records where the drag began; dragComponent relies on this to keep the window under the
    // pointer.
    windowDragger.startDraggingComponent (getTopLevelComponent(), e);
}

void TitleBar::mouseDrag (const juce::MouseEvent& e)
{
    // The null constrainer means no limits are applied to where the window goes.
    windowDragger.dragComponent (getTopLevelComponent(), e, nullptr);
}

void TitleBar::mouseDoubleClick (const juce::MouseEvent&)
{
    // The cast yields null when the bar's top-level component is not a resizable window, and the
    // double-click then does nothing.
    if (auto* window = dynamic_cast<juce::ResizableWindow*> (getTopLevelComponent()))
        window->setFullScreen (! window->isFullScreen());
}
