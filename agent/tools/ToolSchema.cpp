/*
 * Builds JSON Schema fragments as nlohmann::json values in layers: plain sets the type, described
 * adds the text and choice adds the allowed values. The named functions are short calls into these
 * layers, and object gathers finished fragments under their property names. Fragments are passed
 * and returned by value, so a schema placed inside another has no tie to it afterwards.
 */
#include "agent/tools/ToolSchema.h"

namespace toolschema
{
namespace
{
    nlohmann::json described (const char* type, const char* description)
    {
        nlohmann::json schema = plain (type);
        schema["description"] = description;
        return schema;
    }

    nlohmann::json choice (const char* type, nlohmann::json values, const char* description)
    {
        nlohmann::json schema = described (type, description);
        schema["enum"] = std::move (values);
        return schema;
    }
}

nlohmann::json number (const char* description) { return described ("number", description); }
nlohmann::json integer (const char* description) { return described ("integer", description); }
nlohmann::json text (const char* description) { return described ("string", description); }
nlohmann::json boolean (const char* description) { return described ("boolean", description); }

nlohmann::json stringChoice (nlohmann::json values, const char* description)
{
    return choice ("string", std::move (values), description);
}

nlohmann::json integerChoice (nlohmann::json values, const char* description)
{
    return choice ("integer", std::move (values), description);
}

nlohmann::json arrayOf (nlohmann::json items, const char* description)
{
    nlohmann::json schema = plainArrayOf (std::move (items));
    schema["description"] = description;
    return schema;
}

nlohmann::json plainArrayOf (nlohmann::json items)
{
    nlohmann::json schema = plain ("array");
    schema["items"] = std::move (items);
    return schema;
}

nlohmann::json plain (const char* type)
{
    nlohmann::json schema = nlohmann::json::object();
    schema["type"] = type;
    return schema;
}

nlohmann::json object (std::initializer_list<Property> properties,
                       std::initializer_list<const char*> required)
{
    nlohmann::json schema = plain ("object");
    // Created before the loop so that a tool without parameters still has an empty "properties"
    // object.
    schema["properties"] = nlohmann::json::object();
    // operator[] overwrites, so a name listed twice keeps the later schema.
    for (const auto& [name, property] : properties)
        schema["properties"][name] = property;
    // Likewise present when empty, as []. The names are not compared with properties, so the
    // caller must keep both lists in step.
    schema["required"] = nlohmann::json::array();
    for (const char* name : required)
        schema["required"].push_back (name);
    return schema;
}
}
