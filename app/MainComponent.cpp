#include "app/MainComponent.h"

MainComponent::MainComponent()
{
    setSize (defaultWidth, defaultHeight);
}

void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff1c1d21));
}
