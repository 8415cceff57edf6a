/*
 * Checks the helpers that keep a conversation small enough to send and that make sense of a
 * provider's error reply. Tool text is cut at a byte limit, old rounds are erased from the front
 * of a JSON history until its serialised form fits a budget, and error bodies become a message, a
 * code or a kind of failure. Where trimming is expected, the budget is the serialise() size of the
 * history that should remain. The last tests go through makeAgentModel() to reach each wire
 * format.
 */
#include "agent/AgentModelSupport.h"
#include "agent/AnthropicModel.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace
{
// The three escaped bytes are one ellipsis character in UTF-8. The marker starts the note that
// replaces cut text, so what stands before it is the part that was kept.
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
// Tool results travel under the user role too, so the role alone cannot tell them from a message
// that starts a round.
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
        // Shifts the characters one byte at a time so the limit meets each position within them.
        // With three-byte characters, one leading byte puts a boundary at 1999 (1 + 666 * 3), two
        // at 2000 and three at 1998, and those are the lengths to keep.
        for (size_t lead = 0; lead < character.size(); ++lead)
        {
            std::string text (lead + 1, 'x');
            while (text.size() < 3000)
                text += character;

            const auto cut = AgentModelSupport::truncateToolText (text);
            const auto kept = cut.substr (0, cut.find (marker));
            EXPECT_TRUE (isValidUtf8 (cut)) << character.size() << "-byte character after " << lead + 1 << " bytes";
            EXPECT_LE (kept.size(), 2000u);
            // Backing up to a character boundary may cost at most one byte less than the
            // character's length; cutting further would lose text that fits.
            EXPECT_GT (kept.size(), 2000u - character.size());
            EXPECT_EQ (text.compare (0, kept.size(), kept), 0);
            // The note says chars but counts bytes: 3001 bytes with 1999 kept give 1002.
            EXPECT_NE (cut.find (std::to_string (text.size() - kept.size()) + " chars of tool output"), std::string::npos);
        }
    }
}

TEST (Serialise, WritesInvalidUtf8AsReplacementCharacters)
{
    // Holds the first two bytes of a three-byte character and a byte that UTF-8 never uses;
    // nlohmann's dump() throws on either by default.
    const nlohmann::json value = { { "content", std::string ("ok \xe2\x82 \xff") } };
    std::string text;
    ASSERT_NO_THROW (text = AgentModelSupport::serialise (value));
    EXPECT_TRUE (isValidUtf8 (text));
    EXPECT_NE (text.find ("ok \xef\xbf\xbd"), std::string::npos);
}

TEST (DropOldestRounds, NeverCutsTheNewestRound)
{
    auto history = nlohmann::json::array ({ user (std::string (5000, 'u')) });
    // The budget of 10 is far below the message's size, yet nothing goes, because the sole round
    // is also the newest.
    EXPECT_EQ (AgentModelSupport::dropOldestRounds (history, 10, AgentModelSupport::isRoundStart), 0);
    EXPECT_EQ (history.size(), 1u);
}

TEST (DropOldestRounds, RemovesWholeRoundsUntilTheHistoryFits)
{
    // The stray reply belongs to no round and goes with the oldest one: 1 stray message, 4 of the
    // first round and 2 of the second make the 7 removed.
    auto history = nlohmann::json::array ({ assistant ("stray"),
                                            user ("first"), assistant (std::string (500, 'a')), toolResults ("r1"), assistant ("ok"),
                                            user ("second"), assistant (std::string (500, 'b')),
                                            user ("third"), assistant ("short") });
    const auto lastRound = nlohmann::json::array ({ user ("third"), assistant ("short") });
    // Exactly the size of the last round, which also shows that a history equal to the budget
    // counts as fitting.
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
    // Just the first round should go, since the rest then equals the budget; the long second reply
    // must survive.
    auto expected = history;
    expected.erase (expected.begin(), expected.begin() + 2);
    const auto budget = AgentModelSupport::serialise (expected).size();

    EXPECT_EQ (AgentModelSupport::dropOldestRounds (history, budget, AgentModelSupport::isRoundStart), 2);
    EXPECT_EQ (history, expected);
}

TEST (ErrorRules, ReadTheProvidersMessageAndCode)
{
    EXPECT_EQ (AgentModelSupport::parseErrorMessage (R"({"type":"error","error":{"type":"x","message":"Bad key"}})"), "Bad key");
    for (const char* body : { "", "plain text", R"({"error":"text"})", R"({"error":{"message":5}})", "[1]" })
        EXPECT_EQ (AgentModelSupport::parseErrorMessage (body), "") << body;

    EXPECT_EQ (AgentModelSupport::parseErrorCode (R"({"error":{"message":"m","code":"context_length_exceeded"}})"), "context_length_exceeded");
    for (const char* body : { "", R"({"error":{"code":null}})", R"({"error":{"code":400}})" })
        EXPECT_EQ (AgentModelSupport::parseErrorCode (body), "") << body;
}

// Each provider's own words and codes for a conversation too large for the model's window.
TEST (ErrorRules, EachProviderSaysContextOverflowInItsOwnWay)
{
    const auto messagesBody = [] (const std::string& message)
    {
        return nlohmann::json ({ { "type", "error" }, { "error", { { "type", "invalid_request_error" }, { "message", message } } } }).dump();
    };
    const auto openAIBody = [] (const std::string& message, const nlohmann::json& code)
    {
        return nlohmann::json ({ { "error", { { "message", message }, { "type", "invalid_request_error" }, { "param", "input" }, { "code", code } } } }).dump();
    };
    const std::string openAIOverflow = "Your input exceeds the context window of this model. Please adjust your input and try again.";
    const std::string chatOverflow = "This model's maximum context length is 128000 tokens. However, your messages resulted in 130000 tokens. "
                                     "Please reduce the length of the messages.";
    // Speaks of tokens and a maximum but concerns the reply's length, which dropping history would
    // not cure, so it must not count as overflow.
    const std::string outputLimit = "max_tokens: 8192 > 4096, which is the maximum allowed number of output tokens for claude-3-haiku-20240307";

    // One error reply and the result expected for it: kind 1 means the conversation is too large,
    // 2 any other failure in the table.
    struct Case
    {
        ProviderRegistry::ApiFormat format;
        long status;
        std::string body;
        int kind;
    };
    const auto messages = ProviderRegistry::anthropicMessages;
    const auto responses = ProviderRegistry::openAIResponses;
    const auto chat = ProviderRegistry::openAIChatCompletions;
    // In these rows overflow needs status 400 as well as the right words or code: the same texts
    // under 413 and 429 give 2. Letter case in the words does not matter, and the Messages wording
    // means nothing in a Responses reply that has no code.
    const std::vector<Case> cases {
        { messages, 400, messagesBody ("prompt is too long: 210000 tokens > 200000 maximum"), 1 },
        { messages, 400, messagesBody ("input length and `max_tokens` exceed context limit: 196000 + 8192 > 200000, "
                                       "decrease input length or `max_tokens` and try again"),
          1 },
        { messages, 400, messagesBody ("Prompt Is Too Long"), 1 },
        { messages, 400, messagesBody (outputLimit), 2 },
        { messages, 413, messagesBody ("prompt is too long"), 2 },
        { messages, 400, "", 2 },
        { responses, 400, openAIBody (openAIOverflow, "context_length_exceeded"), 1 },
        { chat, 400, openAIBody (chatOverflow, "context_length_exceeded"), 1 },
        { responses, 400, openAIBody ("Encrypted content is not supported with this model.", nullptr), 2 },
        { chat, 400, openAIBody (outputLimit, "invalid_value"), 2 },
        { chat, 429, openAIBody (openAIOverflow, "context_length_exceeded"), 2 },
        { responses, 400, messagesBody ("prompt is too long"), 2 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (makeAgentModel (c.format, "http://host/v1")->classifyError (c.status, c.body), c.kind) << c.format << " " << c.status << " " << c.body;
}

TEST (MakeAgentModel, UnknownFormatsSpeakTheMessagesApi)
{
    for (int format : { 0, 7 })
    {
        auto model = makeAgentModel ((ProviderRegistry::ApiFormat) format, "http://example.invalid/v1");
        EXPECT_NE (dynamic_cast<AnthropicModel*> (model.get()), nullptr) << format;
    }
}
