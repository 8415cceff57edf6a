#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

// The stand-in graphs the CTest fixture writes (make_standin_models.py), and a test base that
// leaves no model cached behind it.
namespace standin
{
// A file or folder below the fixture's output folder.
juce::File path (const juce::String& relative);

class NeuralTest : public ::testing::Test
{
protected:
    void TearDown() override;
};
}
