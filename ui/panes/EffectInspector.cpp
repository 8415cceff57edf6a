#include "ui/panes/EffectInspector.h"

#include "document/AudioDocument.h"
#include "document/ChannelNames.h"
#include "document/EffectRendering.h"
#include "document/GestureRecorder.h"
#include "effects/UnresolvedEffect.h"
#include "plugins/PluginEffect.h"
#include "ui/look/ButtonLookAndFeel.h"
#include "ui/look/ChangeListening.h"
#include "ui/look/ComboLookAndFeel.h"
#include "ui/look/ThemeManager.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace
{
constexpr int knobRowHeight = 84;

int nearestIndex (float value)
{
    return (int) std::lround (value);
}

juce::String titleOf (const Effect& effect, const juce::String& region)
{
    return effect.getName() + "   [" + region + "]";
}
} // namespace

EffectInspector::EffectInspector()
{
    titleLabel.setFont (juce::Font (13.0f, juce::Font::bold));
    addChildComponent (titleLabel);

    openEditorButton.glyph = IconButton::glyphFromSvg ("M14 3h7v7 M21 3l-9 9 M19 14v5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2V7a2 2 0 0 1 2-2h5");
    openEditorButton.stroked = true;
    openEditorButton.style = IconButton::plain;
    openEditorButton.setTooltip ("Open the plugin editor window");
    openEditorButton.onClick = [this]
    {
        if (effectId >= 0 && onOpenPluginEditor)
            onOpenPluginEditor (effectId);
    };
    addChildComponent (openEditorButton);

    noteLabel.setFont (juce::Font (12.0f));
    noteLabel.setJustificationType (juce::Justification::centred);
    noteLabel.setText ("This plugin's editor opens in a separate window.\nUse the button above to reopen it if you close it.",
                       juce::dontSendNotification);
    addChildComponent (noteLabel);

    rescanButton.setLookAndFeel (&btnlnf::lookAndFeel());
    rescanButton.onClick = [this]
    {
        if (effectId >= 0 && onRescanPlugin)
            onRescanPlugin (effectId);
    };
    addChildComponent (rescanButton);

    channelBox.setLookAndFeel (&combolnf::lookAndFeel());
    channelBox.onChange = [this]
    {
        channelChanged();
    };
    addChildComponent (channelBox);

    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (true, false);
    addChildComponent (viewport);

    applyThemeColours();
    ThemeManager::getInstance().addChangeListener (this);
}

EffectInspector::~EffectInspector()
{
    ThemeManager::getInstance().removeChangeListener (this);
    endKnobGesture();
    retargetChangeListener (document, nullptr, *this);
    controls.clear();
    editor.reset();
    rescanButton.setLookAndFeel (nullptr);
    channelBox.setLookAndFeel (nullptr);
}

void EffectInspector::setTarget (AudioDocument* doc, int id)
{
    endKnobGesture();
    retargetChangeListener (document, doc, *this);
    effectId = id;
    rebuildControls();
}

void EffectInspector::show (int id)
{
    endKnobGesture();
    effectId = id;
    rebuildControls();
}

void EffectInspector::clear()
{
    endKnobGesture();
    retargetChangeListener (document, nullptr, *this);
    effectId = -1;
    rebuildControls();
}

const EffectInstance* EffectInspector::current() const
{
    return document != nullptr ? document->find (effectId) : nullptr;
}

juce::String EffectInspector::regionLabel (const EffectInstance& instance) const
{
    if (document == nullptr || instance.region.fullFile)
        return "full file";
    const auto range = EffectRendering::resolveRange (instance.region, document->getLength());
    const auto rate = juce::jmax (document->sampleRate, 1.0);
    return juce::String ((double) range.getStart() / rate, 2) + "-" + juce::String ((double) range.getEnd() / rate, 2) + "s";
}

// Rebuilding ------------------------------------------------------------------------------------

void EffectInspector::rebuildControls()
{
    rebuilding = true;
    endKnobGesture();
    controls.clear();
    editor.reset();

    const auto* instance = current();
    titleLabel.setVisible (instance != nullptr);
    viewport.setVisible (false);

    const auto* inspected = instance != nullptr ? instance->effect.get() : nullptr;
    const auto* plugin = dynamic_cast<const PluginEffect*> (inspected);
    unavailable = dynamic_cast<const UnresolvedEffect*> (inspected) != nullptr || (plugin != nullptr && plugin->unavailable);
    livePlugin = plugin != nullptr && ! plugin->unavailable;
    openEditorButton.setVisible (livePlugin);
    noteLabel.setVisible (livePlugin || unavailable);
    rescanButton.setVisible (plugin != nullptr && unavailable);

    multichannel = document != nullptr && document->source.getNumChannels() > 1;
    rebuildChannelBox();

    if (instance == nullptr)
        channelBox.setVisible (false);
    else
    {
        channelBox.setVisible (multichannel && ! unavailable);
        if (unavailable)
            showUnavailable (*instance);
        else
        {
            titleLabel.setText (inspected != nullptr ? titleOf (*inspected, regionLabel (*instance)) : juce::String(),
                                juce::dontSendNotification);
            if (multichannel)
                selectChannelItem (*instance);
            if (livePlugin)
            {
                // Selecting a plug-in effect brings up its own editor window.
                if (onOpenPluginEditor)
                    onOpenPluginEditor (effectId);
            }
            else
                addEditorAndControls (*instance);
        }
    }

    rebuilding = false;
    applyThemeColours();
    resized();
    repaint();
}

void EffectInspector::showUnavailable (const EffectInstance& instance)
{
    const auto& inspected = *instance.effect;
    const auto* plugin = dynamic_cast<const PluginEffect*> (&inspected);
    const auto* unresolved = dynamic_cast<const UnresolvedEffect*> (&inspected);
    const auto identity = plugin != nullptr ? plugin->identityString() : inspected.getName();
    auto reason = unresolved != nullptr ? unresolved->reason : juce::String ("The plugin isn't installed on this computer.");
    if (plugin != nullptr && plugin->rendersOnlyInItsEditor())
        reason = juce::String ("The plugin ") + PluginEffect::noBackgroundRenderReason;

    titleLabel.setText (juce::String (juce::CharPointer_UTF8 ("\xe2\x9a\xa0 ")) + inspected.getName(), juce::dontSendNotification);
    noteLabel.setText (identity + "\n\n" + reason + "\n\nIts settings are preserved and will be saved with the project.",
                       juce::dontSendNotification);
}

void EffectInspector::addEditorAndControls (const EffectInstance& instance)
{
    editor = makeEffectEditor (instance, *document, snippetLibrary, audioEngine);
    const bool editorCoversAll = editor != nullptr && editor->showsAllParameters();
    if (editor != nullptr)
    {
        editor->onPreferredHeightChanged = [this]
        {
            layoutContent();
            repaint();
        };
        content.addAndMakeVisible (*editor);
    }

    if (! editorCoversAll && instance.effect != nullptr)
        for (const auto& param : instance.effect->getParameters())
            controls.push_back (makeControl (param));

    viewport.setVisible (true);
    viewport.setViewPosition (0, 0);
}

EffectInspector::ParamCtl EffectInspector::makeControl (const Effect::Param& param)
{
    ParamCtl ctl;
    ctl.paramId = param.id;
    ctl.value = param.value;
    const auto index = controls.size(); // the controls vector may move; the index stays
    if (param.isChoice)
    {
        ctl.label = std::make_unique<juce::Label> (juce::String(), param.label);
        ctl.label->setFont (juce::Font (11.0f));
        content.addAndMakeVisible (*ctl.label);

        ctl.choiceBox = std::make_unique<juce::ComboBox>();
        ctl.choiceBox->setLookAndFeel (&combolnf::lookAndFeel());
        ctl.choiceBox->addItemList (param.choices, 1);
        ctl.choiceBox->setSelectedId (nearestIndex (param.value) + 1, juce::dontSendNotification);
        ctl.choiceBox->onChange = [this, index]
        {
            choiceCommit (controls[index]);
        };
        content.addAndMakeVisible (*ctl.choiceBox);
        return ctl;
    }

    ctl.knob = std::make_unique<ParamKnob>();
    ctl.knob->configure (param);
    const auto id = param.id;
    ctl.knob->onLiveChange = [this, id] (float v)
    {
        knobLive (id, v);
    };
    ctl.knob->onCommit = [this, id] (float v, float old)
    {
        knobCommit (id, v, old);
    };
    content.addAndMakeVisible (*ctl.knob);
    return ctl;
}

// Channels --------------------------------------------------------------------------------------

void EffectInspector::rebuildChannelBox()
{
    const int channels = document != nullptr ? document->source.getNumChannels() : 0;
    juce::AudioChannelSet layout;
    if (document != nullptr)
    {
        layout = document->getChannelLayout();
        if (channels <= 0 || channels != layout.size())
            layout = juce::AudioChannelSet::canonicalChannelSet (channels);
    }
    if (layout == shownLayout)
        return;
    shownLayout = layout;

    const bool wasRebuilding = std::exchange (rebuilding, true);
    channelBox.clear (juce::dontSendNotification);
    if (multichannel)
    {
        channelBox.addItem ("All", 1);
        for (int i = 0; i < layout.size(); ++i)
            channelBox.addItem (ChannelNames::longName (layout, i), i + 2);
    }
    rebuilding = wasRebuilding;
}

void EffectInspector::selectChannelItem (const EffectInstance& instance)
{
    const int id = instance.channels.size() == 1 ? instance.channels.front() + 2 : 1;
    channelBox.setSelectedId (id, juce::dontSendNotification);
}

// Following the document ------------------------------------------------------------------------

void EffectInspector::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &ThemeManager::getInstance())
    {
        applyThemeColours();
        return;
    }
    if (document == nullptr || source != document || effectId < 0)
        return;
    if (current() != nullptr)
        updateValues();
    else
    {
        effectId = -1;
        rebuildControls();
    }
}

void EffectInspector::updateValues()
{
    const auto* instance = current();
    if (instance == nullptr || instance->effect == nullptr)
        return;
    rebuilding = true;

    titleLabel.setText (titleOf (*instance->effect, regionLabel (*instance)), juce::dontSendNotification);
    multichannel = document->source.getNumChannels() > 1;
    rebuildChannelBox();
    if (multichannel)
        selectChannelItem (*instance);
    if (editor != nullptr)
        editor->documentChanged();

    const auto params = instance->effect->getParameters();
    for (auto& ctl : controls)
    {
        const auto found = std::find_if (params.begin(), params.end(), [&] (const Effect::Param& p)
                                         { return p.id == ctl.paramId; });
        if (found == params.end())
            continue;
        if (ctl.knob != nullptr)
            ctl.knob->follow (found->value);
        if (ctl.choiceBox != nullptr)
            ctl.choiceBox->setSelectedId (nearestIndex (found->value) + 1, juce::dontSendNotification);
        ctl.value = found->value;
    }
    rebuilding = false;
}

// Control callbacks -----------------------------------------------------------------------------

void EffectInspector::knobLive (const juce::String& paramId, float value)
{
    if (rebuilding || effectId < 0 || document == nullptr)
        return;
    if (knobGesture == nullptr)
        knobGesture = std::make_unique<GestureRecorder> (*document, "Change parameter");
    knobGesture->setParameter (effectId, paramId, value);
}

void EffectInspector::knobCommit (const juce::String& paramId, float value, float old)
{
    if (rebuilding || effectId < 0 || document == nullptr)
        return;
    if (auto gesture = std::move (knobGesture))
    {
        // The release of a drag. Its live values moved the document; the gesture records one
        // step from the value it started at. An undo or redo while the knob was held recorded
        // the drag and ended it there: the release then changes nothing, so the redo stays.
        if (gesture->isActive())
        {
            gesture->setParameter (effectId, paramId, value);
            gesture->end();
        }
        else
        {
            showDocumentValue (paramId);
        }
        return;
    }
    // A typed value: the step goes back to what the document held, which may have moved while
    // the busy knob kept showing the value the typing started from.
    const auto before = currentValue (paramId).value_or (old);
    if (value != before)
        document->setEffectParameter (effectId, paramId, value, true, before, true);
}

void EffectInspector::showDocumentValue (const juce::String& paramId)
{
    const auto value = currentValue (paramId);
    for (auto& ctl : controls)
        if (ctl.paramId == paramId && ctl.knob != nullptr && value.has_value())
            ctl.knob->setValue (*value, juce::dontSendNotification);
}

std::optional<float> EffectInspector::currentValue (const juce::String& paramId) const
{
    if (document == nullptr)
        return std::nullopt;
    if (const auto param = document->findEffectParameter (effectId, paramId))
        return param->value;
    return std::nullopt;
}

void EffectInspector::choiceCommit (ParamCtl& ctl)
{
    if (rebuilding || effectId < 0 || document == nullptr || ctl.choiceBox == nullptr)
        return;
    const auto value = (float) (ctl.choiceBox->getSelectedId() - 1);
    const auto old = ctl.value;
    ctl.value = value;
    document->setEffectParameter (effectId, ctl.paramId, value, true, old, true);
}

void EffectInspector::channelChanged()
{
    if (rebuilding || effectId < 0)
        return;
    const auto* instance = current();
    if (instance == nullptr)
        return;
    const int selected = channelBox.getSelectedId();
    std::vector<int> channels;
    if (selected >= 2)
        channels.push_back (selected - 2);
    document->setEffectChannels (effectId, std::move (channels), true, instance->channels, true);
}

void EffectInspector::endKnobGesture()
{
    // Ending records a drag still under way, so a live change never escapes the history.
    knobGesture.reset();
}

// Look and layout -------------------------------------------------------------------------------

void EffectInspector::applyThemeColours()
{
    const auto& p = ThemeManager::getInstance().palette;
    titleLabel.setColour (juce::Label::textColourId, p.text);
    noteLabel.setColour (juce::Label::textColourId, p.textDim);
    // The combo look colours a box's text when it lays the box out, so the boxes are laid out
    // again in the new palette.
    channelBox.sendLookAndFeelChange();
    for (auto& ctl : controls)
    {
        if (ctl.choiceBox != nullptr)
            ctl.choiceBox->sendLookAndFeelChange();
        if (ctl.label != nullptr)
            ctl.label->setColour (juce::Label::textColourId, p.textSecondary);
        if (ctl.knob != nullptr)
            ctl.knob->applyTheme();
    }
    if (editor != nullptr)
        editor->themeChanged();
    repaint();
}

void EffectInspector::resized()
{
    auto area = getLocalBounds().reduced (8, 6);
    auto header = area.removeFromTop (24);
    if (livePlugin)
        openEditorButton.setBounds (header.removeFromRight (22).withSizeKeepingCentre (20, 20));
    if (multichannel)
    {
        header.removeFromRight (6);
        channelBox.setBounds (header.removeFromRight (110));
    }
    titleLabel.setBounds (header);
    area.removeFromTop (4);

    if (unavailable)
    {
        rescanButton.setBounds (area.removeFromBottom (32).withSizeKeepingCentre (110, 26));
        noteLabel.setBounds (area);
    }
    else if (livePlugin)
        noteLabel.setBounds (area);
    else
    {
        viewport.setBounds (area);
        layoutContent();
    }
}

void EffectInspector::layoutContent()
{
    const int w = juce::jmax (viewport.getWidth() - viewport.getScrollBarThickness(), 0);
    int y = 0;
    if (editor != nullptr)
    {
        editor->setBounds (0, 0, w, editor->getPreferredHeight());
        y = editor->getPreferredHeight() + 8;
    }

    const int columns = w < 176 ? 2 : juce::jlimit (1, 3, w / 88);
    const int cellWidth = w / columns;
    const int labelWidth = juce::jmin (w / 2, 96);
    int column = 0;
    for (auto& ctl : controls)
    {
        if (ctl.knob != nullptr)
        {
            ctl.knob->setBounds (column * cellWidth, y, cellWidth, knobRowHeight);
            if (++column == columns)
            {
                column = 0;
                y += knobRowHeight;
            }
            continue;
        }
        if (column > 0)
            y += knobRowHeight;
        column = 0;
        if (ctl.label != nullptr)
        {
            ctl.label->setBounds (0, y, labelWidth, 28);
            ctl.choiceBox->setBounds (labelWidth, y + 2, w - labelWidth, 24);
        }
        else
            ctl.choiceBox->setBounds (0, y + 2, w, 24);
        y += 30;
    }
    if (column > 0)
        y += knobRowHeight;

    content.setSize (w, juce::jmax (y + 6, viewport.getHeight()));
}

void EffectInspector::paint (juce::Graphics& g)
{
    const auto& p = ThemeManager::getInstance().palette;
    g.fillAll (p.inset);
    g.setColour (p.hairline);
    g.fillRect (0, 0, getWidth(), 1);
    if (effectId < 0)
    {
        g.setColour (p.textDim);
        g.setFont (juce::Font (12.0f));
        g.drawText ("Select an effect in the lane to edit it.", getLocalBounds(), juce::Justification::centred, true);
    }
}
