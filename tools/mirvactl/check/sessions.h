// After a successful initialisation: one session per channel, opened and
// closed again, so that a channel its protocol library refuses to connect
// (reader missing, service down) is named before an application meets it.
#pragma once

#include <set>
#include <string>

#include "check/findings.h"
#include "library/library.h"

namespace mirvactl {

// Channels named in skip (already known to be unusable) are left alone. A
// connection refused (0x800C) is a service down at check time; any other
// refusal makes the channel's LADs unusable.
Findings ReviewSessions(const MirvaLibrary& library, const std::string& iniPath,
                        const std::set<std::string>& skip);

}  // namespace mirvactl
