#pragma once

#include <juce_core/juce_core.h>

/** Where the assistant may send an API key. */
namespace ApiAddress
{
/** True for an https address, or an http one whose host is this computer: "localhost",
    127.0.0.0/8 or [::1]. Anything else (another scheme, another host, a user name before the
    host, blanks or backslashes anywhere) would carry the key where it can be read or taken.
*/
bool mayCarryKey (const juce::String& url);
}
