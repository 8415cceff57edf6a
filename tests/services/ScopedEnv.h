/*
 * Saves a variable's earlier value, changes it, and puts it back on destruction; a variable that
 * was unset is unset again rather than left empty.
 */
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

// Sets (or unsets) an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv (const char* variable, std::optional<std::string> value) : name (variable)
    {
        // Copied before apply runs, because setenv may invalidate the pointer getenv returned.
        if (const char* old = std::getenv (variable))
            previous = old;
        apply (value);
    }

    ~ScopedEnv() { apply (previous); }

private:
    void apply (const std::optional<std::string>& value)
    {
        if (value)
            setenv (name.c_str(), value->c_str(), 1);
        else
            unsetenv (name.c_str());
    }

    std::string name;
    std::optional<std::string> previous;
};
