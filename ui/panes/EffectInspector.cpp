#include "ui/panes/EffectInspector.h"

#include "document/AudioDocument.h"
#include "ui/look/ChangeListening.h"
#include "ui/look/ThemeManager.h"

EffectInspector::EffectInspector() = default;

EffectInspector::~EffectInspector()
{
    retargetChangeListener (document, nullptr, *this);
}

void EffectInspector::setTarget (AudioDocument* doc, int id)
{
    retargetChangeListener (document, doc, *this);
    effectId = id;
    rebuildControls();
}

void EffectInspector::show (int id)
{
    effectId = id;
    rebuildControls();
}

void EffectInspector::clear()
{
    retargetChangeListener (document, nullptr, *this);
    effectId = -1;
    rebuildControls();
}

void EffectInspector::paint (juce::Graphics& g)
{
    // The dock paints only its tab strip; the pane fills the rest.
    g.fillAll (ThemeManager::getInstance().palette.surface);
}

void EffectInspector::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (document == nullptr || source != document || effectId < 0)
        return;
    if (document->find (effectId) == nullptr)
    {
        effectId = -1;
        rebuildControls();
    }
}

void EffectInspector::rebuildControls()
{
    repaint();
}
