/*
 * Holds the conversation and the stream handling on which a concrete OpenAI-style back-end is
 * built. Incoming bytes pass through the line buffer, are parsed and reach the derived class
 * through handlePayload, while tool results travel the other way into the history. The derived
 * class supplies the shapes of its API as functions, so the code here decides the order and
 * content of the items but not their layout. It has to call resetStream before a new answer is
 * read, since the buffer, token count and error fields outlive a stream.
 */
#include "agent/OpenAIBackend.h"
#include "agent/AgentModelSupport.h"

const char* const OpenAIBackend::imageIntro = "Image output from the tool call above:";
const char* const OpenAIBackend::imageOmitted = "[image omitted from history after analysis]";

OpenAIBackend::OpenAIBackend (std::string url)
    : baseUrl (std::move (url))
{
}

void OpenAIBackend::addUserMessage (const std::string& text)
{
    history.push_back ({ { "role", "user" }, { "content", text } });
}

void OpenAIBackend::clearHistory()
{
    history = nlohmann::json::array();
}

void OpenAIBackend::consume (const char* data, size_t size, const StreamCallbacks& callbacks)
{
    lineBuffer.feed (data, size, [this, &callbacks] (std::string_view text)
                     {
        // Text that is not JSON, such as the [DONE] marker of a chat stream, parses to a discarded
        // value without an exception and is skipped, as is valid JSON that is not an object.
        const auto payload = nlohmann::json::parse (text, nullptr, false);
        if (payload.is_object())
            handlePayload (payload, callbacks); });
}

std::string OpenAIBackend::parseErrorMessage (const std::string& body) const
{
    return AgentModelSupport::parseErrorMessage (body);
}

int OpenAIBackend::classifyError (long httpStatus, const std::string& body) const
{
    // Unlike a decision based on the message, this one uses the error code found in the body, next
    // to the status.
    return AgentModelSupport::classifyOpenAIError (httpStatus, AgentModelSupport::parseErrorCode (body));
}

int OpenAIBackend::dropOldestRounds (size_t budget)
{
    return AgentModelSupport::dropOldestRounds (history, budget, AgentModelSupport::isRoundStart);
}

void OpenAIBackend::resetStream()
{
    lineBuffer.reset();
    inputTokenCount = 0;
    errorMessage.clear();
    // The code must go together with the message. A leftover one could make streamErrorIsOverflow
    // report an overflow for a stream that had none.
    errorCode.clear();
}

void OpenAIBackend::appendToolResults (const std::vector<ToolResult>& results, const ToolResultForms& forms)
{
    // The intro is the first element from the start, so a size of 1 means that no image was found.
    // Two images in the batch make it 3.
    auto images = nlohmann::json::array ({ forms.imageIntro });
    for (const auto& result : results)
    {
        // The text starts afresh for each result, while images is shared by the whole batch. A
        // result that is neither a string nor an array leaves it empty and is sent as "(done)".
        std::string text;
        if (result.result.is_string())
            text = result.result.get<std::string>();
        else if (result.result.is_array())
            for (const auto& block : result.result)
                readResultBlock (block, forms, text, images);

        history.push_back (forms.output (result.id, text.empty() ? std::string ("(done)") : text));
    }

    // The image message is added after the loop so that it does not split the run of tool outputs.
    if (images.size() > 1)
        history.push_back ({ { "role", "user" }, { "content", std::move (images) } });
}

void OpenAIBackend::readResultBlock (const nlohmann::json& block, const ToolResultForms& forms, std::string& text,
                                     nlohmann::json& images)
{
    using AgentModelSupport::stringMember;

    const auto type = stringMember (block, "type");
    const auto* source = AgentModelSupport::member (block, "source");
    if (type == "text")
    {
        // Blocks are joined without a separator: "a" and "b" become "ab".
        text += stringMember (block, "text");
    }
    else if (type == "image" && source != nullptr)
    {
        const auto mediaType = stringMember (*source, "media_type");
        // The image travels inside the message as a data URL, for example data:image/png;base64,
        // followed by the data. PNG is assumed when the source names no media type.
        images.push_back (forms.image ("data:" + (mediaType.empty() ? std::string ("image/png") : mediaType) + ";base64," + stringMember (*source, "data")));
    }
}

nlohmann::json OpenAIBackend::functionTools (const nlohmann::json& tools,
                                             const std::function<nlohmann::json (const std::string&, const std::string&,
                                                                                 const nlohmann::json&)>& shape)
{
    auto functions = nlohmann::json::array();
    if (! tools.is_array())
        return functions;

    for (const auto& tool : tools)
        if (const auto* schema = AgentModelSupport::member (tool, "input_schema"))
            functions.push_back (shape (AgentModelSupport::stringMember (tool, "name"),
                                        AgentModelSupport::stringMember (tool, "description"), *schema));
    return functions;
}

std::string OpenAIBackend::systemText (const std::string& systemPrompt, const std::string& fileContext)
{
    return fileContext.empty() ? systemPrompt : systemPrompt + "\n\n" + fileContext;
}

Transport::Request OpenAIBackend::request (const std::string& path, const std::string& apiKey, const nlohmann::json& body) const
{
    Transport::Request made;
    // The path is joined as it is, so the slash between the two parts has to come from one of
    // them.
    made.url = baseUrl + path;
    made.headers = { "content-type: application/json", "authorization: Bearer " + apiKey };
    made.body = AgentModelSupport::serialise (body);
    return made;
}
