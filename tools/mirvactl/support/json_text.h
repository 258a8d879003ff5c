// JSON string literals for the --json outputs.
#pragma once

#include <string>

namespace mirvactl {

// text as a quoted JSON string; control and non-ASCII bytes as \u00XX.
std::string JsonQuote(const std::string& text);

}  // namespace mirvactl
