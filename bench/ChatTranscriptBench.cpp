// The chat transcript's layout costs: one relayout of a conversation of 50, 200 and 500
// messages as a streamed delta causes it, beside a relayout that makes every layout again, and
// the whole of an answer of 2,000 streamed deltas at the end of a 200-message conversation, each
// delta laid out as it arrives. Run with scripts/bench --benchmark_filter=ChatTranscript.
#include "bench/BenchSupport.h"
#include "ui/panes/ChatTranscript.h"

#include <benchmark/benchmark.h>

namespace
{
// A conversation of `messages` messages: questions, answers with a paragraph and a card.
void fill (ChatTranscript& transcript, int messages)
{
    const juce::String paragraph ("The loudness sits at -19.4 LUFS integrated with a true peak of -2.1 dBTP; the noise floor is "
                                  "low and the crest factor suggests light compression would help.");
    for (int i = 0; i < messages; i += 2)
    {
        transcript.addUser ("Question " + juce::String (i) + ": how loud is this?");
        transcript.appendAssistant (paragraph);
        transcript.addTool ({ "Normalize", "target_lufs -16  |  true_peak_db -1", juce::Colours::orange, false });
    }
}

// One delta arriving: the last paragraph of the last answer changes and the transcript lays
// itself out again.
void ChatTranscriptRelayout (benchmark::State& state)
{
    benchsupport::ensureJuce();
    ChatTranscript transcript;
    transcript.setSize (340, 100);
    fill (transcript, (int) state.range (0));
    transcript.appendAssistant ("Streaming");
    auto& text = transcript.items.back().blocks.back().text;

    int i = 0;
    for (auto _ : state)
    {
        text = (++i % 2 == 0) ? "Streaming the next words" : "Streaming the next word";
        transcript.relayout (340);
        benchmark::DoNotOptimize (transcript.getHeight());
    }
    state.counters["messages"] = (double) transcript.items.size();
}
BENCHMARK (ChatTranscriptRelayout)->Arg (50)->Arg (200)->Arg (500)->Unit (benchmark::kMicrosecond);

// The peer: the same relayout with every layout made again, as a change of width forces and as
// a transcript without its caches would do for every delta.
void ChatTranscriptRelayoutUncached (benchmark::State& state)
{
    benchsupport::ensureJuce();
    ChatTranscript transcript;
    transcript.setSize (340, 100);
    fill (transcript, (int) state.range (0));

    int i = 0;
    for (auto _ : state)
    {
        transcript.relayout (++i % 2 == 0 ? 340 : 341);
        benchmark::DoNotOptimize (transcript.getHeight());
    }
}
BENCHMARK (ChatTranscriptRelayoutUncached)->Arg (50)->Arg (200)->Arg (500)->Unit (benchmark::kMicrosecond);

void ChatTranscriptStream2000Deltas (benchmark::State& state)
{
    benchsupport::ensureJuce();
    for (auto _ : state)
    {
        state.PauseTiming();
        ChatTranscript transcript;
        transcript.setSize (340, 100);
        fill (transcript, 200);
        transcript.addAssistant();
        state.ResumeTiming();

        for (int i = 0; i < 2000; ++i)
            transcript.appendAssistant (i % 12 == 11 ? "word.\n" : "word ");
        benchmark::DoNotOptimize (transcript.getHeight());
    }
}
BENCHMARK (ChatTranscriptStream2000Deltas)->Unit (benchmark::kMillisecond)->Iterations (3);
}
