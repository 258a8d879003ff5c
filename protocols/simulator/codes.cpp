// Names and meanings of the simulator's results, for the tools that explain
// a code an application received.
#include "codes.h"

#include <array>

namespace mirva::sim {
namespace {

constexpr std::array kCodes = {
    CodeInfo{kOk, "SIM_OK", "success"},
    CodeInfo{kReplyTooSmall, "SIM_REPLY_TOO_SMALL",
             "the reply does not fit the buffer; *replyLength holds the length it needs and the "
             "command did not happen"},
    CodeInfo{kNoPower, "SIM_NO_POWER", "the channel is not connected: its cards have no power"},
    CodeInfo{kBadArgument, "SIM_BAD_ARGUMENT", "a null pointer where the call needs one"},
    CodeInfo{kBadSettings, "SIM_BAD_SETTINGS",
             "a value in the [Simulateur] section of mirva.ini is out of range"},
    CodeInfo{kNotInitialised, "SIM_NOT_INITIALISED",
             "a call before ProInit succeeded, or after ProTermin"},
    CodeInfo{kInternalFailure, "SIM_INTERNAL_FAILURE",
             "something inside the simulator failed (out of memory)"},
};

}  // namespace

std::span<const CodeInfo> Codes() {
  return kCodes;
}

}  // namespace mirva::sim
