#include "agent/AgentModelSupport.h"

#include <algorithm>
#include <vector>

namespace AgentModelSupport
{
    namespace
    {
        constexpr size_t toolTextLimit = 2000;

        bool isContinuationByte (char c) { return ((unsigned char) c & 0xc0) == 0x80; }

        // Where a cut at `limit` keeps whole characters: back over at most three continuation
        // bytes to the start of the character they belong to.
        size_t characterBoundaryAtOrBefore (const std::string& text, size_t limit)
        {
            size_t cut = limit;
            while (cut > 0 && limit - cut < 3 && isContinuationByte (text[cut]))
                --cut;
            return isContinuationByte (text[cut]) ? limit : cut;
        }

        std::string lowerCaseAscii (std::string text)
        {
            for (auto& c : text)
                if (c >= 'A' && c <= 'Z')
                    c = (char) (c - 'A' + 'a');
            return text;
        }
    }

    std::string serialise (const nlohmann::json& value)
    {
        return value.dump (-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    nlohmann::json parse (const std::string& text)
    {
        return nlohmann::json::parse (text, nullptr, false);
    }

    std::string truncateToolText (const std::string& text)
    {
        if (text.size() <= toolTextLimit)
            return text;

        const size_t kept = characterBoundaryAtOrBefore (text, toolTextLimit);
        return text.substr (0, kept) + "\n[\xe2\x80\xa6 " + std::to_string (text.size() - kept)
               + " chars of tool output omitted from history]";
    }

    bool isRoundStart (const nlohmann::json& entry)
    {
        if (! entry.is_object())
            return false;
        const auto role = entry.find ("role");
        const auto content = entry.find ("content");
        return role != entry.end() && *role == "user" && content != entry.end() && content->is_string();
    }

    int dropOldestRounds (nlohmann::json& history, size_t budget,
                          const std::function<bool (const nlohmann::json&)>& isRoundStart)
    {
        if (! history.is_array())
            return 0;

        // The compact text of an array is its entries joined by commas inside brackets, so the
        // entries are measured once and the total is kept up to date as rounds go.
        std::vector<size_t> starts;
        std::vector<size_t> entrySizes;
        size_t total = 2;
        for (size_t i = 0; i < history.size(); ++i)
        {
            if (isRoundStart (history[i]))
                starts.push_back (i);
            entrySizes.push_back (serialise (history[i]).size());
            total += entrySizes.back() + (i > 0 ? 1 : 0);
        }

        size_t erased = 0;
        size_t nextStart = 1;
        while (nextStart < starts.size() && total > budget)
        {
            for (size_t i = erased; i < starts[nextStart]; ++i)
                total -= entrySizes[i] + 1; // each goes with one comma while later entries remain
            erased = starts[nextStart];
            ++nextStart;
        }

        if (erased > 0)
            history.erase (history.begin(), history.begin() + (std::ptrdiff_t) erased);
        return (int) erased;
    }

    std::string parseErrorMessage (const std::string& body)
    {
        const auto parsed = parse (body);
        if (! parsed.is_object())
            return {};
        const auto error = parsed.find ("error");
        if (error == parsed.end() || ! error->is_object())
            return {};
        const auto message = error->find ("message");
        return (message != error->end() && message->is_string()) ? message->get<std::string>() : std::string();
    }

    int classifyError (long httpStatus, const std::string& message)
    {
        if (httpStatus != 400)
            return 2;

        const auto lower = lowerCaseAscii (message);
        const auto contains = [&lower] (const char* word) { return lower.find (word) != std::string::npos; };
        if (contains ("prompt is too long"))
            return 1;
        return (contains ("tokens") && contains ("maximum")) ? 1 : 2;
    }
}
