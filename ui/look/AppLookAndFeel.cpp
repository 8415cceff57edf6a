#include "ui/look/AppLookAndFeel.h"
#include "ui/look/AppFonts.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ThemeManager.h"

namespace applook
{
namespace
{
    using UIColour = juce::LookAndFeel_V4::ColourScheme::UIColour;

    juce::LookAndFeel_V4::ColourScheme schemeFor (const Palette& p)
    {
        // The scheme's colours are drawn as they are, so the translucent ones go over the
        // surface they sit on first.
        const auto outline = p.surface.overlaidWith (p.border);
        const auto selection = p.inset.overlaidWith (p.accent.withAlpha (0.3f));
        return { p.surface, p.inset, p.inset, outline, p.text, p.accent, p.text, selection, p.text };
    }

    juce::Colour iconColour (juce::MessageBoxIconType type, const Palette& p)
    {
        // Amber for warnings in both themes; the accent for everything else.
        return type == juce::MessageBoxIconType::WarningIcon ? juce::Colour (0xffe8a33d) : p.accent;
    }

    juce::String iconGlyph (juce::MessageBoxIconType type)
    {
        switch (type)
        {
            case juce::MessageBoxIconType::WarningIcon:
                return "!";
            case juce::MessageBoxIconType::QuestionIcon:
                return "?";
            case juce::MessageBoxIconType::InfoIcon:
            case juce::MessageBoxIconType::NoIcon:
            default:
                return "i";
        }
    }

    // The box's buttons in the program's own button look, the first one primary, in one row
    // at the bottom right, sized for that look.
    void styleAlertButtons (juce::AlertWindow& alert)
    {
        std::vector<juce::TextButton*> buttons;
        for (auto* child : alert.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                buttons.push_back (button);
        if (buttons.empty())
            return;

        constexpr int spacing = 12;
        int total = -spacing;
        for (auto* button : buttons)
        {
            button->setLookAndFeel (&btnlnf::lookAndFeel());
            button->getProperties().set (btnlnf::primaryProperty, button == buttons.front());
            button->changeWidthToFitText (button->getHeight());
            button->setSize (juce::jmax (button->getWidth(), 84), button->getHeight());
            total += button->getWidth() + spacing;
        }

        int x = alert.getWidth() - LookAndFeel::alertMargin - total;
        for (auto* button : buttons)
        {
            button->setTopLeftPosition (x, alert.getHeight() - LookAndFeel::alertMargin - button->getHeight());
            x += button->getWidth() + spacing;
        }
    }
} // namespace

LookAndFeel::LookAndFeel()
{
    applyPalette();
    ThemeManager::getInstance().addChangeListener (this);
}

LookAndFeel::~LookAndFeel()
{
    ThemeManager::getInstance().removeChangeListener (this);
}

void LookAndFeel::changeListenerCallback (juce::ChangeBroadcaster*)
{
    applyPalette();
}

void LookAndFeel::applyPalette()
{
    const auto& p = ThemeManager::getInstance().palette;
    setColourScheme (schemeFor (p));

    setColour (juce::AlertWindow::backgroundColourId, p.surface);
    setColour (juce::AlertWindow::textColourId, p.text);
    setColour (juce::TextEditor::focusedOutlineColourId, p.accent);
    setColour (juce::ScrollBar::thumbColourId, p.textDim);
    setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, p.inset.overlaidWith (p.accent.withAlpha (0.3f)));
    setColour (juce::FileBrowserComponent::currentPathBoxArrowColourId, p.textSecondary);
    // The menu colours as the shared menu look sets them.
    setColour (juce::PopupMenu::backgroundColourId, p.surface.withAlpha (0.98f));
    setColour (juce::PopupMenu::textColourId, p.text);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, p.accent.withAlpha (0.2f));
    setColour (juce::PopupMenu::highlightedTextColourId, p.text);
}

juce::AlertWindow* LookAndFeel::createAlertWindow (const juce::String& title, const juce::String& message,
                                                   const juce::String& button1, const juce::String& button2,
                                                   const juce::String& button3, juce::MessageBoxIconType iconType,
                                                   int numButtons, juce::Component* associatedComponent)
{
    // The framework's box with its buttons, made roomier by the margin on every side.
    auto* alert = juce::LookAndFeel_V2::createAlertWindow (title, message, button1, button2, button3, iconType,
                                                           numButtons, associatedComponent);
    alert->setLookAndFeel (this);

    // The framework's layout leaves 40 px above the text and 20 px plus a button row under it;
    // the text here starts lower and the buttons follow it at a fixed gap.
    const int buttonRow = alert->getNumButtons() > 0 ? 20 + getAlertWindowButtonHeight() : 0;
    const int textHeight = juce::jmax (0, alert->getHeight() - 40 - buttonRow);
    const int height = alertTextOrigin (*alert).y + textHeight + 24 + getAlertWindowButtonHeight() + alertMargin;
    alert->setBounds (alert->getBounds().withSizeKeepingCentre (alert->getWidth() + 2 * alertMargin, height));
    styleAlertButtons (*alert);
    return alert;
}

juce::Rectangle<int> LookAndFeel::alertIconArea (const juce::AlertWindow& alert)
{
    if (alert.getAlertType() == juce::MessageBoxIconType::NoIcon)
        return {};
    return { alertMargin, alertMargin, alertIconSize, alertIconSize };
}

juce::Point<int> LookAndFeel::alertTextOrigin (const juce::AlertWindow& alert)
{
    // The framework lays the text out narrower by its own icon allowance, so the text fits
    // beside the icon with room to spare.
    const auto icon = alertIconArea (alert);
    return { icon.isEmpty() ? alertMargin : icon.getRight() + 16, alertMargin + 4 };
}

void LookAndFeel::drawAlertBox (juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>&,
                                juce::TextLayout& textLayout)
{
    const auto& p = ThemeManager::getInstance().palette;
    // A box is its own window: every pixel is painted, with square corners that need no
    // compositor.
    g.fillAll (alert.findColour (juce::AlertWindow::backgroundColourId));
    g.setColour (alert.findColour (juce::AlertWindow::outlineColourId));
    g.drawRect (alert.getLocalBounds(), 1);

    if (const auto icon = alertIconArea (alert); ! icon.isEmpty())
    {
        g.setColour (iconColour (alert.getAlertType(), p));
        g.fillEllipse (icon.toFloat());
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font ((float) alertIconSize * 0.62f, juce::Font::bold));
        g.drawText (iconGlyph (alert.getAlertType()), icon, juce::Justification::centred, false);
    }

    const auto origin = alertTextOrigin (alert).toFloat();
    textLayout.draw (g, { origin.x, origin.y, textLayout.getWidth(), textLayout.getHeight() });
}

int LookAndFeel::getAlertWindowButtonHeight()
{
    return 28;
}

juce::Font LookAndFeel::getAlertWindowTitleFont()
{
    return juce::Font (15.0f, juce::Font::bold);
}

juce::Font LookAndFeel::getAlertWindowMessageFont()
{
    return juce::Font (13.0f, juce::Font::plain);
}

juce::Font LookAndFeel::getAlertWindowFont()
{
    return juce::Font (13.0f, juce::Font::plain);
}

ScopedDefault::ScopedDefault()
{
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    appfonts::useInstalledFamily();
}

ScopedDefault::~ScopedDefault()
{
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
    appfonts::useInstalledFamily();
}
} // namespace applook
