#pragma once

#include <nlohmann/json.hpp>

// Building blocks of the feedback and usage-event requests that AuthClient sends.

/** {"channel", "os", "platform"} of this install. */
nlohmann::json telemetryContext();

/** Adds "appVersion" when an application object exists. */
void addAppVersion (nlohmann::json& object);
