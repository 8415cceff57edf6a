#pragma once

#include "agent/tools/ToolExecutor.h"
#include "document/Selection.h"

#include <string>
#include <vector>

// The plain-text description of the open documents that goes with every request to the model:
// which files exist (by the id the tools take as "file"), which is active, what is selected and
// which effects sit on each. Empty when no open document holds audio.
std::string describeOpenFiles (const std::vector<OpenDoc>& documents, Selection selection);
