/*
 * Sets up and tears down the state that the tool tests share. The executor reaches the documents
 * through callbacks that capture the fixture, so each call sees what the members hold at that
 * moment.
 */
#include "tests/agent/tools/ExecutorFixture.h"

#include "tests/support/TestSignals.h"

ExecutorFixture::ExecutorFixture()
{
    a->setAudio (testsignals::sine (2, (int) (10 * rate), rate, 440.0, 0.5f), rate, 24);
    b->setAudio (testsignals::noise (1, (int) (6 * rate), 0.25f), rate, 16);
    executor.activeDocument = a.get();
    executor.openDocumentsProvider = [this]
    {
        std::vector<OpenDoc> docs;
        // A document that a test has reset drops out of the list, while the other keeps its id.
        if (a != nullptr)
            docs.push_back ({ 1, "a.wav", a.get(), executor.activeDocument == a.get() });
        if (b != nullptr)
            docs.push_back ({ 2, "b.wav", b.get(), executor.activeDocument == b.get() });
        return docs;
    };
    executor.setSelectionCallback = [this] (Selection s)
    {
        shownSelections.push_back (s);
    };
}

nlohmann::json ExecutorFixture::call (const std::string& name, const std::string& input)
{
    return executor.execute (name, nlohmann::json::parse (input));
}

PluginExecutorFixture::PluginExecutorFixture()
    : host ({ { "fake:pass", "Pass Through", fakeplugins::Kind::passThrough },
              { "fake:many", "Many Knobs", fakeplugins::Kind::manyParameters } })
{
    EXPECT_TRUE (host.scanToEnd());
    executor.pluginManager = host.manager.get();
}

PluginExecutorFixture::~PluginExecutorFixture()
{
    testhost::pumpFor (50); // the render instances' deliveries
    executor.pluginManager = nullptr;
    // Base class members outlive this class's host, so the documents must be released here by
    // hand.
    a.reset();
    b.reset();
    testhost::pumpFor (20);
}
