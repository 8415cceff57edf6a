#include "agent/AgentModelSupport.h"
#include "agent/AnthropicModel.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
const std::string marker = "\n[\xe2\x80\xa6 ";

bool isValidUtf8 (const std::string& text)
{
    return juce::CharPointer_UTF8::isValidString (text.c_str(), (int) text.size());
}

nlohmann::json user (const std::string& text) { return { { "role", "user" }, { "content", text } }; }
nlohmann::json assistant (const std::string& text)
{
    return { { "role", "assistant" }, { "content", nlohmann::json::array ({ { { "type", "text" }, { "text", text } } }) } };
}
nlohmann::json toolResults (const std::string& text)
{
    return { { "role", "user" },
             { "content", nlohmann::json::array ({ { { "type", "tool_result" }, { "tool_use_id", "t" }, { "content", text } } }) } };
}
}

TEST (TruncateToolText, KeepsUpToTheLimitAndCountsWhatItCuts)
{
    const std::string exact (2000, 'a');
    EXPECT_EQ (AgentModelSupport::truncateToolText (exact), exact);

    const auto cut = AgentModelSupport::truncateToolText (std::string (2001, 'a'));
    EXPECT_EQ (cut, std::string (2000, 'a') + marker + "1 chars of tool output omitted from history]");
}

TEST (TruncateToolText, NeverSplitsACharacter)
{
    // One ASCII byte then two-, three- and four-byte characters: the byte limit falls inside one.
    for (const std::string character : { "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb5" })
    {
        for (size_t lead = 0; lead < character.size(); ++lead)
        {
            std::string text (lead + 1, 'x');
            while (text.size() < 3000)
                text += character;

            const auto cut = AgentModelSupport::truncateToolText (text);
            const auto kept = cut.substr (0, cut.find (marker));
            EXPECT_TRUE (isValidUtf8 (cut)) << character.size() << "-byte character after " << lead + 1 << " bytes";
            EXPECT_LE (kept.size(), 2000u);
            EXPECT_GT (kept.size(), 2000u - character.size());
            EXPECT_EQ (text.compare (0, kept.size(), kept), 0);
            EXPECT_NE (cut.find (std::to_string (text.size() - kept.size()) + " chars of tool output"), std::string::npos);
        }
    }
}

TEST (Serialise, WritesInvalidUtf8AsReplacementCharacters)
{
    const nlohmann::json value = { { "content", std::string ("ok \xe2\x82 \xff") } };
    std::string text;
    ASSERT_NO_THROW (text = AgentModelSupport::serialise (value));
    EXPECT_TRUE (isValidUtf8 (text));
    EXPECT_NE (text.find ("ok \xef\xbf\xbd"), std::string::npos);
}

TEST (DropOldestRounds, NeverCutsTheNewestRound)
{
    auto history = nlohmann::json::array ({ user (std::string (5000, 'u')) });
    EXPECT_EQ (AgentModelSupport::dropOldestRounds (history, 10, AgentModelSupport::isRoundStart), 0);
    EXPECT_EQ (history.size(), 1u);
}

TEST (DropOldestRounds, RemovesWholeRoundsUntilTheHistoryFits)
{
    auto history = nlohmann::json::array ({ assistant ("stray"),
                                            user ("first"), assistant (std::string (500, 'a')), toolResults ("r1"), assistant ("ok"),
                                            user ("second"), assistant (std::string (500, 'b')),
                                            user ("third"), assistant ("short") });
    const auto lastRound = nlohmann::json::array ({ user ("third"), assistant ("short") });
    const auto budget = AgentModelSupport::serialise (lastRound).size();

    EXPECT_EQ (AgentModelSupport::dropOldestRounds (history, budget, AgentModelSupport::isRoundStart), 7);
    EXPECT_EQ (history, lastRound);

    // A budget the history already fits removes nothing.
    EXPECT_EQ (AgentModelSupport::dropOldestRounds (history, budget, AgentModelSupport::isRoundStart), 0);
}

TEST (DropOldestRounds, StopsAsSoonAsTheSerialisedHistoryFits)
{
    auto history = nlohmann::json::array ({ user ("one"), assistant (std::string (300, 'a')),
                                            user ("two"), assistant (std::string (300, 'b')),
                                            user ("three"), assistant ("c") });
    auto expected = history;
    expected.erase (expected.begin(), expected.begin() + 2);
    const auto budget = AgentModelSupport::serialise (expected).size();

    EXPECT_EQ (AgentModelSupport::dropOldestRounds (history, budget, AgentModelSupport::isRoundStart), 2);
    EXPECT_EQ (history, expected);
}

TEST (ErrorRules, ReadTheProvidersMessageAndSpotContextOverflow)
{
    EXPECT_EQ (AgentModelSupport::parseErrorMessage (R"({"type":"error","error":{"type":"x","message":"Bad key"}})"), "Bad key");
    for (const char* body : { "", "plain text", R"({"error":"text"})", R"({"error":{"message":5}})", "[1]" })
        EXPECT_EQ (AgentModelSupport::parseErrorMessage (body), "") << body;

    struct Case
    {
        long status;
        const char* message;
        int kind;
    };
    for (const auto& c : { Case { 400, "prompt is too long: 210000 tokens > 200000 maximum", 1 },
                           Case { 400, "Prompt Is Too Long", 1 },
                           Case { 400, "input length and max_tokens exceed the MAXIMUM context: 5 TOKENS", 1 },
                           Case { 400, "max_tokens: field required", 2 },
                           Case { 413, "prompt is too long", 2 },
                           Case { 500, "tokens maximum", 2 },
                           Case { 400, "", 2 } })
        EXPECT_EQ (AgentModelSupport::classifyError (c.status, c.message), c.kind) << c.status << " " << c.message;
}

TEST (MakeAgentModel, UnknownFormatsSpeakTheMessagesApi)
{
    for (int format : { 0, 7 })
    {
        auto model = makeAgentModel ((ProviderRegistry::ApiFormat) format, "http://example.invalid/v1");
        EXPECT_NE (dynamic_cast<AnthropicModel*> (model.get()), nullptr) << format;
    }
}
