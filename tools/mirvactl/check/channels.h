// Whether each configured channel can serve its LADs: the library puts a
// channel out of service, or leaves its protocol unready, without saying so
// when the channel is not the one whose status it keeps. Each such channel
// is an error that names the channel, its LADs and the cause.
#pragma once

#include <vector>

#include "check/findings.h"
#include "check/libraries.h"

namespace mirvactl {

Findings ReviewChannels(const std::vector<ConfiguredChannel>& channels,
                        const std::vector<LibraryVerdict>& verdicts);

}  // namespace mirvactl
