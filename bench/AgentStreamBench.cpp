// The agent's hot paths on large inputs: parsing a 10 MB answer stream that arrives in random
// pieces, and building the request for a 5 MB conversation history.
// Run with scripts/bench --benchmark_filter=Agent.
#include "agent/AnthropicModel.h"
#include "agent/tools/ToolRegistry.h"

#include <benchmark/benchmark.h>

#include <random>

namespace
{
// One server-sent event, ended by the blank line. The event name is the same for all, so only the
// JSON's "type" tells them apart; dump() escapes line breaks inside strings, which keeps the data
// on one line.
std::string dataLine (const nlohmann::json& event) { return "event: x\ndata: " + event.dump() + "\n\n"; }

// Text deltas with a tool call every so often, as a long answer streams.
const std::string& tenMegabyteStream()
{
    // Built on the first call and kept, so the reference stays valid and later runs pay nothing.
    static const std::string stream = []
    {
        std::string s = dataLine ({ { "type", "message_start" }, { "message", { { "usage", { { "input_tokens", 1000 } } } } } });
        s += dataLine ({ { "type", "content_block_start" }, { "index", 0 }, { "content_block", { { "type", "text" } } } });
        // The size is tested before each delta, so the stream ends just past ten million bytes.
        for (int i = 1; s.size() < 10'000'000; ++i)
        {
            s += dataLine ({ { "type", "content_block_delta" }, { "index", 0 }, { "delta", { { "type", "text_delta" }, { "text", "The loudness is fine here, " + std::to_string (i) } } } });
            if (i % 1000 == 0)
                s += dataLine ({ { "type", "content_block_delta" }, { "index", 1 }, { "delta", { { "type", "input_json_delta" }, { "partial_json", "{\"start_s\": 1.5, " } } } });
        }
        s += dataLine ({ { "type", "message_delta" }, { "delta", { { "stop_reason", "end_turn" } } } });
        return s;
    }();
    return stream;
}

// Rounds of a typed message, a tool call, its result and an answer, up to about five megabytes.
AnthropicModel makeLongConversation()
{
    AnthropicModel model ("http://127.0.0.1/v1");
    const std::string toolOutput (1800, 'r');
    const std::string answer (1200, 'a');
    // The loop has no bound of its own and leaves only through the size test at its end.
    for (int i = 0;; ++i)
    {
        model.addUserMessage ("Measure section " + std::to_string (i));
        // The answer is fed to consume as ready-made event text, between beginTurn and finishTurn,
        // and the tool result follows once the turn is finished.
        model.beginTurn();
        std::string stream = dataLine ({ { "type", "content_block_start" }, { "index", 0 }, { "content_block", { { "type", "text" } } } }) + dataLine ({ { "type", "content_block_delta" }, { "index", 0 }, { "delta", { { "type", "text_delta" }, { "text", answer } } } });
        model.consume (stream.data(), stream.size(), {});
        std::string stopReason;
        model.finishTurn (stopReason);
        model.addToolResults ({ { "toolu_" + std::to_string (i), nlohmann::json (toolOutput) } });
        // Measuring means serialising the whole history, so it is done only in each hundredth
        // round. The result may overshoot the limit by up to a hundred rounds, each with 3,000
        // characters of answer and tool output.
        if (i % 100 == 0 && model.getHistory().dump().size() > 5'000'000)
            return model;
    }
}

void BM_AgentStreamParsing (benchmark::State& state)
{
    // Fetched before the timed loop, so building the stream is not part of the result.
    const auto& stream = tenMegabyteStream();
    // The fixed seed repeats the same cuts in each run of the program; within a run the generator
    // goes on, so iterations cut the stream differently.
    std::mt19937 random (3);
    size_t texts = 0;
    const AgentModel::StreamCallbacks callbacks { [&texts] (const std::string&)
                                                  { ++texts; },
                                                  {} };
    for (auto _ : state)
    {
        // A new model for each iteration, so no text from the pass before adds to the cost.
        AnthropicModel model ("http://127.0.0.1/v1");
        model.beginTurn();
        for (size_t at = 0; at < stream.size();)
        {
            // The draw lies between 1 and 16384, never 0, so the loop always advances, and cuts
            // may fall inside a line. With 500 bytes left, a draw of 9000 is cut to 500.
            const auto size = std::min<size_t> (stream.size() - at, 1 + random() % 16384);
            model.consume (stream.data() + at, size, callbacks);
            at += size;
        }
        benchmark::DoNotOptimize (texts);
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) stream.size());
}

void BM_AgentRequestBuilding (benchmark::State& state)
{
    // The conversation, tools and prompt are made once outside the loop; only buildRequest is
    // timed.
    auto model = makeLongConversation();
    const auto tools = ToolRegistry::toolsJson (nlohmann::json::array());
    const auto prompt = ToolRegistry::systemPrompt (nlohmann::json::array());
    size_t bodyBytes = 0;
    for (auto _ : state)
    {
        const auto request = model.buildRequest (prompt, "Open files: one.wav", tools, "claude-sonnet-4-6", "key", 8192);
        bodyBytes = request.body.size();
        benchmark::DoNotOptimize (request);
    }
    // The size comes from the last request, built from the same arguments as the others, in units
    // of 10^6 bytes.
    state.counters["body_MB"] = (double) bodyBytes / 1e6;
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bodyBytes);
}
}

BENCHMARK (BM_AgentStreamParsing)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_AgentRequestBuilding)->Unit (benchmark::kMillisecond);
