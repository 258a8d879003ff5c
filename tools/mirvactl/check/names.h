// Sections and keys the library never reads because their names are
// misspelt: "[CONFG]" leaves [CONFIG] missing while the user sees the
// count. Each is a warning with the closest name the library does read.
// Sections of the project's protocol libraries are known; other sections
// far from every known name belong to some protocol library and are left
// alone.
#pragma once

#include <string>

#include "check/config.h"

namespace mirvactl {

Findings ReviewNames(const std::string& iniPath, const ConfigReview& review);

}  // namespace mirvactl
