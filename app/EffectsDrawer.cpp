/*
 * Paints the drawer's header by hand and finds clicks by comparing positions, as its controls are
 * not components of their own. The places used in paintHeaderContent, handleHeaderClick and
 * getTooltip therefore have to agree. Header state is read from the document and the lane's
 * selection at each paint, and a change in either only asks for a repaint.
 */
#include "app/EffectsDrawer.h"

#include "ui/look/LaneIcons.h"
#include "ui/look/ThemeManager.h"

namespace
{
bool within (juce::Point<float> p, float x0, float x1, float y0, float y1)
{
    return p.x >= x0 && p.x < x1 && p.y >= y0 && p.y < y1;
}

const juce::Rectangle<float> enableAllBox { 14.0f, 10.5f, 15.0f, 15.0f };

// Orphaned effects cannot be switched on, so the enable-all box leaves them out.
struct Switchable
{
    int count = 0;
    int enabled = 0;
};

Switchable switchableEffects (const AudioDocument& document)
{
    Switchable result;
    for (const auto& instance : document.effects)
        if (! instance.orphaned)
        {
            ++result.count;
            result.enabled += instance.enabled ? 1 : 0;
        }
    return result;
}
} // namespace

EffectsDrawer::EffectsDrawer (AudioDocument& doc, TimelineView& view)
    : document (doc), timeline (view)
{
    // The lane is a member of this class and does not exist until the base constructor has
    // finished, so it is attached from here.
    attachContent();
    document.addChangeListener (this);
    lane.onSelectionChanged = [this]
    {
        repaint();
    };
}

EffectsDrawer::~EffectsDrawer()
{
    document.removeChangeListener (this);
}

int EffectsDrawer::deleteButtonX() const
{
    const int gutter = timeline.gutterWidth;
    // With a gutter of 100 and a width of 900, the 15-pixel icon starts at 100 + 785 / 2 = 492.
    return gutter + (juce::jmax (getWidth() - gutter, 0) - 15) / 2;
}

void EffectsDrawer::paintHeaderContent (juce::Graphics& g, juce::Rectangle<int> header)
{
    const auto& palette = ThemeManager::getInstance().palette;
    const int y = header.getY(), h = header.getHeight(), w = getWidth();

    const auto switchable = switchableEffects (document);
    // Without the test for zero, a document with nothing to switch would show a ticked box, since
    // 0 equals 0.
    if (switchable.count > 0 && switchable.enabled == switchable.count)
        laneicons::drawCheckbox (g, enableAllBox, true);
    else
    {
        g.setColour (switchable.count > 0 ? palette.textDim : palette.hairline);
        g.drawRoundedRectangle (enableAllBox, 3.0f, 1.4f);
    }

    g.setColour (palette.text);
    g.setFont (juce::Font (12.0f, juce::Font::bold));
    g.drawText ("Effects", 38, y, 60, h, juce::Justification::centredLeft, true);

    // Orphaned effects count here, although the enable-all box leaves them out.
    const auto count = (int) document.effects.size();
    g.setColour (palette.textDim);
    g.setFont (juce::Font (11.0f, juce::Font::plain));
    g.drawText (juce::String (count) + (count == 1 ? " lane" : " lanes"), 96, y, 100, h, juce::Justification::centredLeft, true);

    laneicons::drawTrashIcon (g, { (float) deleteButtonX(), 10.5f, 15.0f, 15.0f }, ! lane.selectedIds.empty());

    g.setColour (palette.accent);
    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.drawText ("+ Add effect", w - 130, 0, 100, headerHeight, juce::Justification::centredRight, true);
}

bool EffectsDrawer::handleHeaderClick (juce::Point<float> p)
{
    if (enableAllBox.contains (p))
    {
        toggleAllEnabled();
        return true;
    }
    const auto b = (float) deleteButtonX();
    // The area reaches 3 pixels beyond the icon on every side, which makes it 21 pixels square.
    if (within (p, b - 3.0f, b + 18.0f, 7.5f, 28.5f))
    {
        promptDeleteSelected();
        return true;
    }
    const auto w = (float) getWidth();
    if (within (p, w - 130.0f, w - 30.0f, 0.0f, (float) headerHeight))
    {
        if (onAddEffect)
            onAddEffect();
        return true;
    }
    return false;
}

void EffectsDrawer::toggleAllEnabled()
{
    const auto switchable = switchableEffects (document);
    // With 2 of 3 enabled the comparison gives true and all go on; with 3 of 3 it gives false and
    // all go off.
    if (switchable.count > 0)
        document.setAllEffectsEnabled (switchable.enabled != switchable.count, true);
}

juce::String EffectsDrawer::getTooltip()
{
    const auto p = getMouseXYRelative();
    const int b = deleteButtonX();
    // The same area as in handleHeaderClick: for whole pixels, 7.5 to 28.5 means 8 to 28
    // inclusive.
    if (p.x >= b - 3 && p.x < b + 18 && p.y >= 8 && p.y <= 28)
        return "Delete Selected Effects";
    return {};
}

void EffectsDrawer::promptDeleteSelected()
{
    const auto n = (int) lane.selectedIds.size();
    if (n == 0)
        return;
    // The answer comes later: it removes what is selected then, and only effects that still exist.
    confirmDelete ("Delete effects", n == 1 ? juce::String ("1 effect") : juce::String (n) + " effects", [this]
                   {
                       // The ids are gathered first and removed in one call, so the selection is
                       // not being walked while the document changes.
                       std::vector<int> ids;
                       for (auto id : lane.selectedIds)
                           if (document.find (id) != nullptr)
                               ids.push_back (id);
                       if (! ids.empty())
                           document.removeEffects (ids); });
}

void EffectsDrawer::changeListenerCallback (juce::ChangeBroadcaster*)
{
    repaint();
}
