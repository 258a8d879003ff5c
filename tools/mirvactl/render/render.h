// The trees as text for people, JSON for programs and Graphviz DOT for a
// picture. All three show every field a record carries that means something
// outside the library's process (context handles do not).
#pragma once

#include <string>

#include "render/records.h"
#include "support/json_text.h"

namespace mirvactl {

// Which trees a rendering shows.
enum class TreeSelection { kBoth, kSessions, kResources };

std::string RenderText(const Trees& trees, TreeSelection selection = TreeSelection::kBoth);
std::string RenderJson(const Trees& trees);
std::string RenderDot(const Trees& trees);
// The JSON arrays of one tree, on one line (for the one-object-per-line
// output of tree --json and run --json).
std::string SessionTreeJson(const Trees& trees);
std::string ResourceTreeJson(const Trees& trees);

// Session and exclusivity numbers: decimal up to 255, 0x.... above (they
// carry the InitMirva prefix in the high byte then).
std::string NumberText(uint16_t number);

}  // namespace mirvactl
