#pragma once

#include <juce_core/juce_core.h>
#include <string>

/** Error answers of the identity service and the cloud functions: {"error": {"message": ...}}. */
namespace autherrors
{
/** The service's error code, empty unless the answer carries one. */
juce::String authErrorCode (const std::string& answer);

/** The user's message for an error answer. */
juce::String describeAuthError (const std::string& answer);
} // namespace autherrors
