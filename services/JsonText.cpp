/*
 * Follows the path with a pointer into the caller's tree, one object member per key, and copies
 * only the final string, up to its first NUL.
 */
#include "services/JsonText.h"

namespace jsontext
{
juce::String stringAt (const nlohmann::json& root, std::initializer_list<const char*> path)
{
    const nlohmann::json* node = &root;
    for (auto* key : path)
    {
        if (! node->is_object())
            return {};
        auto it = node->find (key);
        if (it == node->end())
            return {};
        node = &*it;
    }
    return node->is_string() ? juce::String::fromUTF8 (node->get_ref<const std::string&>().c_str())
                             : juce::String();
}
} // namespace jsontext
