#pragma once

#include <juce_core/juce_core.h>
#include <functional>

/** The one way the program opens a web page in the user's browser. Only http and https URLs
    are opened; the system's opener gets the URL as a single argument, never through a shell.
*/
class UrlOpener
{
public:
    using Handler = std::function<bool (const juce::String& url)>;

    /** True when the browser was asked to open the page. */
    static bool open (const juce::String& url);

    static bool isOpenable (const juce::String& url);

    /** Replaces the system opener while it lives (tests act as the browser). */
    class ScopedReplacement
    {
    public:
        explicit ScopedReplacement (Handler handler);
        ~ScopedReplacement();

    private:
        Handler previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedReplacement)
    };

private:
    static bool openWithSystem (const juce::String& url);
};
