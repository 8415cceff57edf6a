#pragma once

#include "agent/tools/ToolExecutor.h"
#include "document/AudioDocument.h"
#include "tests/support/plugins/TestHost.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

// Two open documents at 48 kHz: "a.wav" (id 1, the active tab until a test moves it, a stereo
// sine) and "b.wav" (id 2, a mono noise), an executor wired as the chat pane wires it, and a live selection the tests set.
class ExecutorFixture : public ::testing::Test
{
protected:
    static constexpr double rate = 48000.0;

    ExecutorFixture();

    // Runs one call; the input is JSON text.
    nlohmann::json call (const std::string& name, const std::string& input = "{}");

    // Starts or ends one user request.
    void beginRequest() { executor.beginRequest(); }
    void endRequest() { executor.endRequest(); }

    static juce::int64 seconds (double s) { return (juce::int64) (s * rate); }

    // How a change's result names the file it changed.
    const nlohmann::json fileA = { { "id", 1 }, { "name", "a.wav" } };
    const nlohmann::json fileB = { { "id", 2 }, { "name", "b.wav" } };

    std::unique_ptr<AudioDocument> a = std::make_unique<AudioDocument>();
    std::unique_ptr<AudioDocument> b = std::make_unique<AudioDocument>();
    Selection liveSelection;
    std::vector<Selection> shownSelections; // what the executor asked the time line to show
    ToolExecutor executor { [this]
                            {
                                return liveSelection;
                            } };
};

// The same with a plug-in host of the fake format: "Pass Through" (one parameter, "Gain") and
// "Many Knobs" (200 parameters). The documents go before the host: their plug-ins' instances
// belong to its formats.
class PluginExecutorFixture : public ExecutorFixture
{
protected:
    PluginExecutorFixture();
    ~PluginExecutorFixture() override;

    testhost::FakeHost host;
};
