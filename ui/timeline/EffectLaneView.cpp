/*
 * Presents the document's effect stack as bars and turns gestures on them into document changes.
 * The lane keeps no copy of an effect: bars carry an id, and the methods look the instance up
 * again, so an id whose effect has gone is ignored or yields an empty result. Drag changes go
 * through the gesture recorder, which captures the effect's state first and then receives the live
 * steps, while the check box writes straight to the document. Painting and tooltips tell apart
 * missing, orphaned, disabled and unrendered effects.
 */
#include "ui/timeline/EffectLaneView.h"

#include "document/ChannelNames.h"
#include "document/EffectRendering.h"
#include "effects/UnresolvedEffect.h"
#include "plugins/PluginEffect.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/LaneIcons.h"
#include "ui/look/RichTooltip.h"
#include "ui/look/ThemeManager.h"

#include <algorithm>

namespace
{
const juce::Colour missingFill { 0x33ffb020 }, missingColour { 0xffe0a030 };
const juce::Colour orphanFill { 0x33ff5050 }, orphanColour { 0xffff8080 };

// Two cases count as missing: a plugin effect flagged unavailable, and an UnresolvedEffect
// standing in the stack. An instance with no effect object fails both casts and is not missing.
bool isMissing (const EffectInstance& instance)
{
    if (const auto* plugin = dynamic_cast<const PluginEffect*> (instance.effect.get()))
        return plugin->unavailable;
    return dynamic_cast<const UnresolvedEffect*> (instance.effect.get()) != nullptr;
}

juce::String parameterValueText (const Effect::Param& param)
{
    if (param.isChoice)
    {
        // A choice stores its index as a float: 1.0 shows the second entry. An index outside the
        // list is shown as a bare number instead of reading past the end.
        const auto index = (int) param.value;
        if (param.value >= 0.0f && index < param.choices.size())
            return param.choices[index];
        return juce::String (index);
    }
    // Two decimals, then the unit if there is one: 0.5 with the unit dB reads "0.50 dB".
    auto text = juce::String (param.value, 2);
    if (param.unit.isNotEmpty())
        text << " " << param.unit;
    return text;
}

juce::String parameterBody (const Effect& effect)
{
    juce::StringArray lines;
    for (const auto& param : effect.getParameters())
        lines.add (param.label + ": " + parameterValueText (param));
    return lines.joinIntoString ("\n");
}
} // namespace

juce::String EffectLaneView::unrenderedNote (int id) const
{
    return doc.effectLeftUnrendered() == id ? juce::String ("  (not rendered: no room)") : juce::String();
}

EffectLaneView::EffectLaneView (AudioDocument& d, TimelineView& v) : SwimLane (d, v)
{
    // Called here because virtual calls made while SwimLane is being constructed would not reach
    // this class's overrides.
    refresh();
}

EffectLaneView::~EffectLaneView() = default;

// Shared by the bars and the highlight, so both cover the same frames. The region is resolved
// against the current document length at each call.
juce::Range<juce::int64> EffectLaneView::rangeOf (const EffectInstance& instance) const
{
    return EffectRendering::resolveRange (instance.region, doc.getLength());
}

// Items and groups ---------------------------------------------------------------------------

std::vector<SwimLane::Item> EffectLaneView::collectItems()
{
    std::vector<Item> list;
    list.reserve (doc.effects.size());
    for (const auto& instance : doc.effects)
    {
        const auto range = rangeOf (instance);
        list.push_back ({ instance.id, range.getStart(), range.getEnd(), groupOfChannels (instance.channels), 0,
                          instance.effect != nullptr ? instance.effect->getName() : juce::String() });
    }
    return list;
}

// Group 0 is "All" and group n is channel n - 1, so a stereo document has three groups. With one
// channel or none the split would say nothing, and a single group remains.
int EffectLaneView::numGroups() const
{
    const auto channels = doc.source.getNumChannels();
    return channels <= 1 ? 1 : channels + 1;
}

// Anything but exactly one existing channel lands in "All". In a stereo document { 1 } gives group
// 2, while an empty list, { 0, 1 } and { 5 } all give 0.
int EffectLaneView::groupOfChannels (const std::vector<int>& channels) const
{
    const auto groups = numGroups();
    if (groups == 1 || channels.size() != 1)
        return 0;
    const auto channel = channels.front();
    return channel >= 0 && channel < groups - 1 ? channel + 1 : 0;
}

juce::String EffectLaneView::groupLabel (int group) const
{
    if (group <= 0)
        return "All";
    return ChannelNames::shortName (doc.getChannelLayout(), group - 1);
}

juce::String EffectLaneView::nameOf (int id) const
{
    const auto* instance = doc.find (id);
    return instance != nullptr && instance->effect != nullptr ? instance->effect->getName() : juce::String();
}

// Switching ----------------------------------------------------------------------------------

void EffectLaneView::handleWidget (int itemId, int widget)
{
    if (widget == checkboxWidget)
        toggleEffect (itemId);
}

// No undo step: switching an effect is a quick comparison, and the document redraws the bar
// with its next change message.
void EffectLaneView::toggleEffect (int id)
{
    const auto* instance = doc.find (id);
    // An orphaned effect cannot be switched; paintItem gives its bar no check box either.
    if (instance == nullptr || instance->orphaned)
        return;
    doc.setEffectEnabled (id, ! instance->enabled, true);
}

// Drags --------------------------------------------------------------------------------------

void EffectLaneView::beginItemDrag (int itemId)
{
    if (doc.find (itemId) == nullptr)
        return;
    // One drag can trim, change channel and reorder, so all three are captured before the first
    // live step alters any of them.
    auto& recorder = liveGesture();
    recorder.captureRegion (itemId);
    recorder.captureChannels (itemId);
    recorder.captureEffectPosition (itemId);
}

void EffectLaneView::applyItemRange (int itemId, juce::int64 start, juce::int64 end, bool commit)
{
    const auto* instance = doc.find (itemId);
    if (instance == nullptr)
        return;
    // At the release the live value is normally in place already; the base records it.
    if (commit && ! instance->region.fullFile && instance->region.start == start && instance->region.end == end)
        return;
    // A full-file region gets here at the release even if start and end match, because it does not
    // yet hold an explicit range.
    liveGesture().setRegion (itemId, start, end);
}

bool EffectLaneView::reassignGroup (int itemId, int group, bool commit)
{
    // False means there is no other group to move to. With several groups the answer is true, even
    // if the effect has gone or nothing changes.
    if (numGroups() == 1)
        return false;
    const auto* instance = doc.find (itemId);
    if (instance == nullptr)
        return true;
    // The inverse of groupOfChannels: group 0 becomes the empty list, group 2 becomes { 1 }.
    auto channels = group <= 0 ? std::vector<int>() : std::vector<int> { group - 1 };
    if (commit && instance->channels == channels)
        return true;
    liveGesture().setChannels (itemId, std::move (channels));
    return true;
}

void EffectLaneView::reorderLive (int itemId, int otherItemId)
{
    // The dragged effect takes the stack index the other one holds now. If either has left the
    // document, nothing moves.
    const auto position = doc.indexOfEffect (otherItemId);
    if (position >= 0 && doc.find (itemId) != nullptr)
        liveGesture().moveEffect (itemId, position);
}

// The effect already stands where the drag left it; the base's recorder records the move.
void EffectLaneView::commitReorder (int) {}

// Highlight and tooltip ----------------------------------------------------------------------

juce::Range<juce::int64> EffectLaneView::highlightRangeFor (int itemId) const
{
    const auto* instance = doc.find (itemId);
    return instance != nullptr ? rangeOf (*instance) : juce::Range<juce::int64>();
}

juce::Colour EffectLaneView::highlightColourFor (int itemId) const
{
    // Looked up by effect name, as paintItem does with the bar's label, so the highlight matches
    // the bar's hue.
    return ThemeManager::getInstance().palette.laneHue (nameOf (itemId));
}

// The first case that applies wins: unavailable plugin, unresolved effect, failed render, and last
// the parameter list. Reasons for not being heard thus take precedence over settings.
juce::String EffectLaneView::tooltipFor (int itemId) const
{
    const auto* instance = doc.find (itemId);
    if (instance == nullptr || instance->effect == nullptr)
        return {};
    if (const auto* plugin = dynamic_cast<const PluginEffect*> (instance->effect.get()); plugin != nullptr && plugin->unavailable)
        return apptooltip::encodeTitle (plugin->identityString(),
                                        plugin->rendersOnlyInItsEditor()
                                            ? juce::String ("The plugin ") + PluginEffect::noBackgroundRenderReason
                                            : juce::String ("Plugin not installed on this computer. Its settings are preserved; install the plugin and click Rescan in the inspector to restore it."));
    if (const auto* unresolved = dynamic_cast<const UnresolvedEffect*> (instance->effect.get()))
        return apptooltip::encodeTitle (unresolved->getName(), unresolved->reason);
    if (doc.effectLeftUnrendered() == itemId)
        return apptooltip::encodeTitle (instance->effect->getName(), doc.getRenderPipeline().getFailure().why);
    return apptooltip::encodeTitle (instance->effect->getName(), parameterBody (*instance->effect));
}

// Context menu -------------------------------------------------------------------------------

std::vector<int> EffectLaneView::snippetTargets (int id) const
{
    return isSelected (id) ? selectedIds : std::vector<int> { id };
}

juce::String EffectLaneView::snippetItemText (size_t count)
{
    return count == 1 ? juce::String ("Create Snippet") : "Create Snippet (" + juce::String ((int) count) + " effects)";
}

void EffectLaneView::showItemContextMenu (int itemId, const juce::MouseEvent& e)
{
    if (itemId < 0)
        return;
    // Fixed when the menu opens and copied into the callback, so a selection changed meanwhile
    // does not alter what the menu item announced.
    auto ids = snippetTargets (itemId);
    juce::PopupMenu menu;
    menu.setLookAndFeel (&combolnf::lookAndFeel());
    menu.addItem (1, snippetItemText (ids.size()));
    const auto at = e.getScreenPosition();
    // The menu returns at once and answers later, when the lane may already be deleted; the
    // SafePointer is then null. A dismissed menu answers 0.
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetScreenArea ({ at.x, at.y, 1, 1 }),
                        [safe = juce::Component::SafePointer<EffectLaneView> (this), ids, itemId] (int result)
                        {
                            if (result == 1 && safe != nullptr && safe->onCreateSnippet)
                                safe->onCreateSnippet (ids, itemId);
                        });
}

// Painting -----------------------------------------------------------------------------------

void EffectLaneView::paintItem (juce::Graphics& g, const Item& item, juce::Rectangle<float> box, bool selected)
{
    const auto& palette = ThemeManager::getInstance().palette;
    const auto* instance = doc.find (item.id);
    // A bar whose effect has just left the document is drawn as a plain enabled one until the
    // items are collected again.
    const bool enabled = instance == nullptr || instance->enabled;
    const bool orphaned = instance != nullptr && instance->orphaned;
    const bool missing = instance != nullptr && isMissing (*instance);

    const auto hue = palette.laneHue (item.label);
    const auto lower = item.label.toLowerCase();
    // Fades are recognised by words in the name and drawn as a gradient in their direction. The
    // fade-in test comes first and wins if both match.
    const bool fadeIn = lower.contains ("fade") && lower.contains ("in");
    const bool fadeOut = ! fadeIn && lower.contains ("fade") && lower.contains ("out");

    const auto x = box.getX(), y = box.getY(), w = box.getWidth(), h = box.getHeight();
    // The bar must be at least 43 pixels wide. The text then runs from x + 25 to x + 35, which
    // leaves it 10 pixels.
    const bool hasCheckbox = ! orphaned && w - 8.0f >= 35.0f; // room for the text after it
    const juce::Rectangle<float> check { x + 6.0f, y + h / 2.0f - 6.5f, 13.0f, 13.0f };
    // Registered before the clip test below, so a bar outside the repainted part still has its
    // check box area.
    if (hasCheckbox)
        addWidget (item.id, checkboxWidget, check);
    // A tall lane in its drawer repaints only what shows; a bar outside that costs nothing.
    if (! g.clipRegionIntersects (box.getSmallestIntegerContainer()))
        return;

    // The states are ranked: missing hides orphaned, which hides disabled. The outline and text
    // colours below follow the same ranking and must be kept in step.
    if (missing || orphaned)
        g.setColour (missing ? missingFill : orphanFill);
    else if (! enabled)
        g.setColour (palette.isDark ? juce::Colour (0x0dffffff) : juce::Colour (0x0d000000));
    else if (fadeIn || fadeOut)
        g.setGradientFill (juce::ColourGradient (hue.withAlpha (fadeIn ? 0.0f : 0.28f), x, y,
                                                 hue.withAlpha (fadeIn ? 0.28f : 0.0f), x + w, y, false));
    else
        g.setColour (hue.withAlpha (0.15f));
    g.fillRoundedRectangle (box, 6.0f);

    g.setColour (missing ? missingColour : orphaned ? orphanColour
                     : ! enabled                    ? palette.hairline
                                                    : hue.withAlpha (0.5f));
    g.drawRoundedRectangle (box, 6.0f, 1.0f);
    if (selected)
    {
        g.setColour (palette.text);
        // Inset by half a pixel on each side; the lower bound of 0 keeps a very narrow bar from
        // getting a negative size.
        g.drawRoundedRectangle ({ x + 0.5f, y + 0.5f, std::max (w - 1.0f, 0.0f), std::max (h - 1.0f, 0.0f) }, 6.0f, 1.6f);
    }

    auto left = x + 8.0f;
    const auto right = x + w - 8.0f;
    if (hasCheckbox)
    {
        laneicons::drawCheckbox (g, check, enabled);
        left = x + 25.0f;
    }

    g.setColour (missing ? missingColour : orphaned ? orphanColour
                     : enabled                      ? hue
                                                    : palette.textDim);
    g.setFont (juce::Font (10.5f, juce::Font::bold));
    // The unrendered note appears only when neither of the other two suffixes applies.
    const auto text = item.label + (missing ? "  (missing)" : orphaned ? "  (region deleted)"
                                                                       : unrenderedNote (item.id));
    // On a bar 10 pixels wide, left is x + 8 and right is x + 2, so the width is held at 0.
    g.drawText (text, juce::Rectangle<float> (left, y, std::max (right - left, 0.0f), h), juce::Justification::centredLeft, true);
}
