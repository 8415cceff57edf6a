#include "tests/agent/tools/ExecutorFixture.h"

#include "agent/tools/ToolArguments.h"
#include "agent/tools/ToolRegistry.h"
#include "tests/support/TestSignals.h"

#include <algorithm>
#include <set>

using nlohmann::json;

namespace
{
// A plausible value for one argument, so that a call gets past its first checks to the
// arguments it reads later: times inside a one-second file, frequencies, levels, the first
// word of a choice, every channel.
json sampleValue (const std::string& key, const json& schema)
{
    if (schema.contains ("enum") && ! schema["enum"].empty())
        return schema["enum"][0];

    const auto type = schema.value ("type", "");
    const auto endsWith = [&key] (const std::string& tail)
    {
        return key.size() >= tail.size() && key.compare (key.size() - tail.size(), tail.size(), tail) == 0;
    };

    if (type == "object")
    {
        json object = json::object();
        const auto properties = schema.value ("properties", json::object());
        for (const auto& [name, property] : properties.items())
            object[name] = sampleValue (name, property);
        return object;
    }
    if (type == "array")
        return json::array ({ sampleValue (key, schema.value ("items", json::object())) });
    if (type == "string")
        return key == "channel" ? "all" : "x";
    if (type == "integer")
        return 1;
    if (type == "boolean")
        return true;
    if (key == "start_s")
        return 0.25;
    if (key == "end_s")
        return 0.75;
    if (endsWith ("_hz"))
        return 1000.0;
    if (endsWith ("_db"))
        return -6.0;
    if (key == "sample_rate")
        return 44100.0;
    return 0.5;
}

class CatalogueDispatch : public PluginExecutorFixture
{
protected:
    // Fresh one-second documents, so no earlier call's edit stands in a later call's way.
    void freshDocuments()
    {
        a = std::make_unique<AudioDocument>();
        a->setAudio (testsignals::sine (2, (int) rate, rate, 440.0, 0.5f), rate, 24);
        b = std::make_unique<AudioDocument>();
        b->setAudio (testsignals::noise (1, (int) rate, 0.25f), rate, 16);
        executor.activeDocument = a.get();
        liveSelection = {};
    }
};

// Every tool the model is offered is one the executor knows, and every argument the executor
// reads of a call is one the tool's schema offers. A call runs once with a sample of every
// argument and once more without each of them in turn, so that arguments that exclude one
// another, or that an earlier refusal would hide, are read too.
TEST_F (CatalogueDispatch, EveryToolIsDispatchedAndReadsOnlyItsSchemasArguments)
{
    const auto inventory = host.manager->inventoryJson();
    ASSERT_TRUE (ToolRegistry::hasPlugins (inventory)); // so the plug-in tools are offered too
    const auto tools = ToolRegistry::toolsJson (inventory);
    for (const auto& definition : tools)
    {
        if (! definition.contains ("input_schema"))
            continue; // the provider's own search tool
        const auto name = definition["name"].get<std::string>();
        SCOPED_TRACE (name);
        const auto& properties = definition["input_schema"]["properties"];

        std::vector<json> inputs { json::object() };
        for (const auto& [key, schema] : properties.items())
            inputs.front()[key] = sampleValue (key, schema);
        for (const auto& [key, schema] : properties.items())
        {
            auto without = inputs.front();
            without.erase (key);
            inputs.push_back (std::move (without));
        }

        std::set<std::string> read;
        for (const auto& input : inputs)
        {
            freshDocuments();
            toolargs::ReadLog log;
            const auto result = executor.execute (name, input);
            EXPECT_FALSE (result.contains ("unknown_tool")) << input.dump();
            for (const auto& key : log.keysReadFrom (input))
                read.insert (key);
        }

        for (const auto& key : read)
        {
            // The frame reads "channel" for every tool of its last group; the tools among them
            // that work on no channel offer none, and a wrong one is refused all the same.
            const bool frameChannel = key == "channel" && (name == "describe_plugin" || name == "set_selection" || name == "spectral_select");
            EXPECT_TRUE (properties.contains (key) || frameChannel) << "reads '" << key << "', which its schema does not offer";
        }
    }
}
}
