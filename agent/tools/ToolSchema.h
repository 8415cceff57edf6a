#pragma once

#include <nlohmann/json.hpp>

#include <initializer_list>
#include <utility>

/** Small pieces of JSON Schema for the tool definitions. Only "type", "description", "enum",
    "items", "properties" and "required" are used: providers differ in what else they accept, so
    defaults and ranges live in the description texts.
*/
namespace toolschema
{
/** One named member of an object schema. */
using Property = std::pair<const char*, nlohmann::json>;

/** {"type": "number", "description": description}. */
nlohmann::json number (const char* description);

/** {"type": "integer", "description": description}. */
nlohmann::json integer (const char* description);

/** {"type": "string", "description": description}. */
nlohmann::json text (const char* description);

/** {"type": "boolean", "description": description}. */
nlohmann::json boolean (const char* description);

/** `values` is a JSON array of the allowed values, in the order offered. */
nlohmann::json stringChoice (nlohmann::json values, const char* description);
nlohmann::json integerChoice (nlohmann::json values, const char* description); /**< As stringChoice, for integers. */

/** {"type": "array", "items": items, "description": description}. */
nlohmann::json arrayOf (nlohmann::json items, const char* description);

/** Element schemas without a description of their own: {"type": type} and
    {"type": "array", "items": items}.
*/
nlohmann::json plain (const char* type);
nlohmann::json plainArrayOf (nlohmann::json items); /**< See plain. */

/** {"type": "object", "properties": ..., "required": [...]}. */
nlohmann::json object (std::initializer_list<Property> properties,
                       std::initializer_list<const char*> required = {});
}
