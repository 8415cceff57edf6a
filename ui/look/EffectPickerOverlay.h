#pragma once

#include "ui/look/EffectPickerPanel.h"
#include "ui/look/OverlayScrim.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

// Shows the effect picker over its scrim, anchored above the effects drawer, and takes both
// away again: a short fade with the picker rising into place, and the reverse on dismissal.
// The host is the component the picker and the scrim are children of.
class EffectPickerOverlay
{
public:
    static constexpr int pickerWidth = 332; // a 300 px card inside the picker's margins
    static constexpr int riseDistance = 24;
    static constexpr int scrimFadeInMs = 150;
    static constexpr int pickerFadeInMs = 170;
    static constexpr int fadeOutMs = 140;
    static constexpr int hideDelayMs = 160;

    // The card's body height for a list of `rows` rows above an anchor whose top is at
    // anchorTop: the list and 88 px of title and search, within the room above the anchor.
    static int bodyHeight (int rows, int anchorTop);

    // The picker's bounds in the host when fully shown, for an anchor in host coordinates.
    static juce::Rectangle<int> pickerBounds (int rows, juce::Rectangle<int> anchor, int hostWidth);

    EffectPickerOverlay (juce::Component& host, EffectPickerPanel& picker, OverlayScrim& scrim);

    // Gives the picker its model and fades it in above the anchor (host coordinates).
    void show (std::vector<EffectPickerPanel::Group> model, juce::Rectangle<int> anchor);

    // Fades the picker and the scrim out and hides them; does nothing unless the picker is
    // shown and not already closing. Showing again before the hide step keeps it shown.
    void dismiss();

    bool isClosing() const { return closing; }

private:
    void hideIfStillClosing();

    juce::Component& host;
    EffectPickerPanel& picker;
    OverlayScrim& scrim;
    bool closing = false;

    JUCE_DECLARE_WEAK_REFERENCEABLE (EffectPickerOverlay)
    JUCE_DECLARE_NON_COPYABLE (EffectPickerOverlay)
};
