#pragma once

#include "ui/panes/ChatTranscript.h"

#include <nlohmann/json.hpp>

#include <string>

// The card row for a tool call that ran: its title, a one-line summary of the result, its colour
// and whether it belongs in an ANALYSIS card.
ChatToolEntry makeToolEntry (const std::string& toolName, const nlohmann::json& result);
