#pragma once

#include <functional>
#include <juce_core/juce_core.h>

/** The one way the program opens a web page in the user's browser. Only http and https URLs
    are opened; the system's opener (xdg-open, or the program DOREZ_BROWSER names) gets the URL
    as a single argument, never through a shell.
*/
class UrlOpener
{
public:
    /** Opens a URL; true when the browser was asked to open it. */
    using Handler = std::function<bool (const juce::String& url)>;

    /** True when the browser was asked to open the page. */
    static bool open (const juce::String& url);

    /** True for a well-formed http or https URL, the only kinds open accepts. */
    static bool isOpenable (const juce::String& url);

    /** Replaces the system opener while it lives (tests act as the browser). */
    class ScopedReplacement
    {
    public:
        /** Routes every open to handler from now on. */
        explicit ScopedReplacement (Handler handler);

        /** Puts back the opener that was in place before. */
        ~ScopedReplacement();

    private:
        Handler previous;
        JUCE_DECLARE_NON_COPYABLE (ScopedReplacement)
    };

private:
    static bool openWithSystem (const juce::String& url);
};
