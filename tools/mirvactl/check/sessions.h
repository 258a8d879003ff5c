// After a successful initialisation: one session per channel, opened and
// closed again, so that a channel its protocol library refuses to connect
// (reader missing, service down) is named before an application meets it.
#pragma once

#include <string>

#include "check/findings.h"
#include "library/library.h"

namespace mirvactl {

Findings ReviewSessions(const MirvaLibrary& library, const std::string& iniPath);

}  // namespace mirvactl
