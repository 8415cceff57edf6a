/*
 * Stateless helpers that turn prompts, tool lists, tool results and request bodies into the forms
 * the OpenAI models send. Missing or malformed parts are skipped or replaced by a default text.
 */
#include "agent/OpenAIWire.h"
#include "agent/AgentModelSupport.h"

namespace OpenAIWire
{
    const char* const imageIntro = "Image output from the tool call above:";
    const char* const imageOmitted = "[image omitted from history after analysis]";

    std::string systemText (const std::string& systemPrompt, const std::string& fileContext)
    {
        return fileContext.empty() ? systemPrompt : systemPrompt + "\n\n" + fileContext;
    }

    void forEachFunctionTool (const nlohmann::json& tools,
                              const std::function<void (const std::string&, const std::string&, const nlohmann::json&)>& add)
    {
        // A catalogue that is not an array, null included, counts as having no tools.
        if (! tools.is_array())
            return;

        for (const auto& tool : tools)
            if (const auto* schema = AgentModelSupport::member (tool, "input_schema"))
                add (AgentModelSupport::stringMember (tool, "name"), AgentModelSupport::stringMember (tool, "description"), *schema);
    }

    // Text blocks are joined without a separator. Images are only appended to imageUrls, so one
    // list can collect those of several results.
    std::string flattenToolResult (const nlohmann::json& result, std::vector<std::string>& imageUrls)
    {
        std::string text;
        if (result.is_string())
        {
            text = result.get<std::string>();
        }
        else if (result.is_array())
        {
            for (const auto& block : result)
            {
                const auto type = AgentModelSupport::stringMember (block, "type");
                if (type == "text")
                {
                    text += AgentModelSupport::stringMember (block, "text");
                }
                else if (const auto* source = AgentModelSupport::member (block, "source"); type == "image" && source != nullptr)
                {
                    auto mediaType = AgentModelSupport::stringMember (*source, "media_type");
                    // A media type of "image/jpeg" with data "AAAA" gives
                    // "data:image/jpeg;base64,AAAA"; without a media type, PNG is assumed.
                    imageUrls.push_back ("data:" + (mediaType.empty() ? std::string ("image/png") : mediaType)
                                         + ";base64," + AgentModelSupport::stringMember (*source, "data"));
                }
            }
        }
        // Also covers a result holding only images, or neither string nor array, so the output
        // sent for a call is never empty.
        return text.empty() ? std::string ("(done)") : text;
    }

    Transport::Request request (const std::string& url, const std::string& apiKey, const nlohmann::json& body)
    {
        Transport::Request request;
        request.url = url;
        request.headers = { "content-type: application/json", "authorization: Bearer " + apiKey };
        request.body = AgentModelSupport::serialise (body);
        return request;
    }
}
