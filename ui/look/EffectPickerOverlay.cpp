/*
 * Places, fades in and fades out the effect picker together with the scrim behind it. show fills
 * the picker first, because its height depends on the resulting row count, then animates both
 * components. dismiss starts the reverse animation and leaves the hiding to a delayed call. The
 * closing flag links these steps and tells the delayed call whether hiding is still due.
 */
#include "ui/look/EffectPickerOverlay.h"

namespace
{
constexpr int titleAndSearchHeight = 88;
constexpr int minimumRoom = 208; // so a drawer near the top still gives a 200 px body
constexpr int gapAboveRoom = 8;
constexpr int pickerRightInset = 14; // the card ends 30 px inside the drawer's right edge

void animate (juce::Component& component, juce::Rectangle<int> target, float alpha, int ms)
{
    // Moves the component itself rather than a snapshot, starting at full speed and slowing to a
    // stop.
    juce::Desktop::getInstance().getAnimator().animateComponent (&component, target, alpha, ms, false, 1.0, 0.0);
}
} // namespace

int EffectPickerOverlay::bodyHeight (int rows, int anchorTop)
{
    // An empty list counts as 1 px, giving 89. With anchorTop 500 the body may reach 492; with 100
    // it stops at 200.
    const auto content = juce::jmax (rows * EffectPickerPanel::List::rowHeight, 1) + titleAndSearchHeight;
    const auto room = juce::jmax (anchorTop, minimumRoom) - gapAboveRoom;
    return juce::jmin (room, content);
}

juce::Rectangle<int> EffectPickerOverlay::pickerBounds (int rows, juce::Rectangle<int> anchor, int hostWidth)
{
    // An anchor ending at 800 in a 1000 px host gives left 454; one ending before 346 gives 0.
    const auto anchorRight = anchor.getRight();
    const auto left = anchorRight < pickerWidth + pickerRightInset
        ? 0
        : juce::jmin (anchorRight - pickerWidth - pickerRightInset, juce::jmax (hostWidth - pickerWidth, 0));
    const auto body = bodyHeight (rows, anchor.getY());
    // This puts the card's lower edge on the anchor's top, unless the top is clamped to 0.
    const auto top = juce::jmax (anchor.getY() - body - EffectPickerPanel::cardMargin, 0);
    return { left, top, pickerWidth, body + 2 * EffectPickerPanel::cardMargin };
}

// Only references are kept, so all three components must outlive their use here.
EffectPickerOverlay::EffectPickerOverlay (juce::Component& hostComponent, EffectPickerPanel& pickerPanel, OverlayScrim& overlayScrim)
    : host (hostComponent), picker (pickerPanel), scrim (overlayScrim)
{
}

void EffectPickerOverlay::show (std::vector<EffectPickerPanel::Group> model, juce::Rectangle<int> anchor)
{
    picker.setModel (std::move (model));
    const auto target = pickerBounds (picker.getList().getNumRows(), anchor, host.getWidth());

    // A close still pending from an earlier dismissal must not hide the picker shown now.
    closing = false;

    scrim.setBounds (host.getLocalBounds());
    scrim.setAlpha (0.0f);
    scrim.setVisible (true);
    // The scrim goes to the front before the picker, so the picker ends up above it.
    scrim.toFront (false);

    picker.setVisible (true);
    picker.toFront (false);
    picker.setBounds (target.translated (0, riseDistance));
    picker.setAlpha (0.0f);

    animate (scrim, host.getLocalBounds(), 1.0f, scrimFadeInMs);
    animate (picker, target, 1.0f, pickerFadeInMs);

    // Only a field on screen can take the focus (a host may not be shown yet).
    if (picker.getSearchField().isShowing())
        picker.getSearchField().grabKeyboardFocus();
}

void EffectPickerOverlay::dismiss()
{
    if (! picker.isVisible() || closing)
        return;

    closing = true;
    animate (picker, picker.getBounds().translated (0, riseDistance), 0.0f, fadeOutMs);
    animate (scrim, scrim.getBounds(), 0.0f, fadeOutMs);

    // The delay outlasts the 140 ms fade, and the weak reference covers an overlay destroyed
    // meanwhile.
    juce::Timer::callAfterDelay (hideDelayMs, [weak = juce::WeakReference<EffectPickerOverlay> (this)]
                                 {
                                     if (weak != nullptr)
                                         weak->hideIfStillClosing(); });
}

void EffectPickerOverlay::hideIfStillClosing()
{
    if (! closing)
        return;

    picker.setVisible (false);
    scrim.setVisible (false);
    closing = false;
}
