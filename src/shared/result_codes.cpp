// The one table of result codes with their names and meanings.
#include "shared/result_codes.h"

#include <array>

#include "mirva.h"

namespace mirva {
namespace {

// Holds the name, meaning and remedy of each listed result code in one constant table, which
// ResultCodes hands out whole and FindResultCode searches by number. The array takes its length
// from its entries, so a new code needs only a new entry here. The last three fields are all plain
// text, so strings given in the wrong order still compile. An empty remedy means no advice is
// given; leaving the string out would make the pointer null instead. Long texts are adjacent
// literals joined as they stand, so the space between two pieces must be inside one of them.
constexpr std::array kCodes = {
    ResultCodeInfo{MIRVA_OK, "MIRVA_OK", "success", ""},
    ResultCodeInfo{MIRVA_E_STEP, "MIRVA_E_STEP",
                   "a step the call depends on failed (context block, the session's LAD, no reader "
                   "held the exclusivity); at initialisation: the tree was already built or the "
                   "trace timer could not be created",
                   "InitMirva after a successful initialisation gives this; call it before any "
                   "other export"},
    ResultCodeInfo{MIRVA_E_EXHAUSTED, "MIRVA_E_EXHAUSTED",
                   "a resource is exhausted: no free session or exclusivity number, or no memory",
                   "close sessions or end exclusivities that are no longer needed"},
    ResultCodeInfo{MIRVA_E_CONFLICT, "MIRVA_E_CONFLICT",
                   "exclusivity conflict: the session is part of an exclusivity, a reader is held "
                   "by another exclusivity, or the LAD is not covered by the session's exclusivity",
                   "end the other exclusivity first (the holder names say who has it)"},
    ResultCodeInfo{MIRVA_E_EXCLUSIVITY, "MIRVA_E_EXCLUSIVITY",
                   "exclusivity missing or foreign for this session, or its client is already in "
                   "one",
                   "take an exclusivity covering the LAD with DebutExclusivite"},
    ResultCodeInfo{
        MIRVA_E_SIZE, "MIRVA_E_SIZE",
        "size: a name too long, an unreadable buffer, a size of 0, or a buffer too small "
        "(the needed size is returned)",
        "client names are 1-16 characters, LAD names 1-8"},
    ResultCodeInfo{MIRVA_E_NOTHING, "MIRVA_E_NOTHING",
                   "nothing to return: no context stored, or no record at that index", ""},
    ResultCodeInfo{MIRVA_E_OUT_OF_SERVICE, "MIRVA_E_OUT_OF_SERVICE",
                   "the LAD's channel is out of service",
                   "check the channel's protocol library (NomLib) and the InitMirva selection"},
    ResultCodeInfo{MIRVA_E_ALREADY_OPEN, "MIRVA_E_ALREADY_OPEN",
                   "the client already has a session on that LAD, under one of its names",
                   "reuse the open session or close it first"},
    ResultCodeInfo{MIRVA_E_UNKNOWN_NUMBER, "MIRVA_E_UNKNOWN_NUMBER",
                   "no session or exclusivity has that number", "use a number returned earlier"},
    ResultCodeInfo{MIRVA_E_UNKNOWN_LAD, "MIRVA_E_UNKNOWN_LAD", "no LAD bears that name",
                   "names are case-sensitive; see 'mirvactl tree' for the configured names"},
    ResultCodeInfo{MIRVA_E_INVALID, "MIRVA_E_INVALID",
                   "invalid argument: a null pointer, an empty name, a selector out of range, a "
                   "malformed exclusivity list, a record index of 0 or an unreadable buffer",
                   "check the arguments of the call"},
    ResultCodeInfo{MIRVA_E_NO_CONFIG, "MIRVA_E_NO_CONFIG",
                   "the configuration file mirva.ini cannot be opened",
                   "put mirva.ini in the Windows directory (WINDIR) or the per-user directory"},
    ResultCodeInfo{MIRVA_E_BAD_COUNT, "MIRVA_E_BAD_COUNT",
                   "a count (NbCanaux, NbPAD, NbLAD, NbAlias) is missing or out of range, or "
                   "memory ran out while building the tree",
                   "counts are 1 to 255 (NbAlias 0 to 255)"},
    ResultCodeInfo{MIRVA_E_NO_PROTOCOL_KEY, "MIRVA_E_NO_PROTOCOL_KEY",
                   "a channel section has no Protocole key",
                   "add Protocole=<0..99> to the channel"},
    ResultCodeInfo{MIRVA_E_BAD_PROTOCOL, "MIRVA_E_BAD_PROTOCOL",
                   "a channel's protocol number is above 99, or could not be read",
                   "protocol numbers are 0 to 99"},
    ResultCodeInfo{MIRVA_E_NO_LIBRARY, "MIRVA_E_NO_LIBRARY",
                   "no protocol library is loaded for the channel's protocol",
                   "check NomLib in [Protocole<p>] and that the file is in the Windows directory"},
    ResultCodeInfo{MIRVA_E_BAD_CHANNEL, "MIRVA_E_BAD_CHANNEL",
                   "a channel definition is unusable: Tcanal 0, Index empty or outside 1 to 63, "
                   "or its section cannot be found again",
                   "give each channel a non-zero Tcanal and an Index from 1 to 63"},
    ResultCodeInfo{MIRVA_E_CHARACTERISTICS, "MIRVA_E_CHARACTERISTICS",
                   "reading the channel's characteristics failed", ""},
    ResultCodeInfo{MIRVA_E_NOT_READY, "MIRVA_E_NOT_READY",
                   "the protocol library has not completed ProInit successfully",
                   "see why the protocol library refused its initialisation"},
    ResultCodeInfo{MIRVA_E_CONNECT, "MIRVA_E_CONNECT", "ProConnect returned non-zero",
                   "check the reader and the channel's Caracteristiques"},
    ResultCodeInfo{MIRVA_E_BAD_CONFIG, "MIRVA_E_BAD_CONFIG",
                   "PropagErrABMAT is neither 0 nor 1, or NbCanaux is missing",
                   "set [CONFIG] NbCanaux=<1..255> and PropagErrABMAT=0 or 1"},
    ResultCodeInfo{MIRVA_E_BAD_VERSION, "MIRVA_E_BAD_VERSION",
                   "a protocol numbered 100 or more reports a major version other than 3", ""},
    ResultCodeInfo{MIRVA_E_BAD_PAD, "MIRVA_E_BAD_PAD",
                   "a PAD section has no PAD key, or its value is outside 0 to 255",
                   "add PAD=<0..255> to the PAD section"},
    ResultCodeInfo{MIRVA_E_BAD_LAD, "MIRVA_E_BAD_LAD",
                   "a LAD section has no LAD key, or its value is outside 0 to 255",
                   "add LAD=<0..255> to the LAD section"},
    ResultCodeInfo{MIRVA_E_BAD_NAME, "MIRVA_E_BAD_NAME",
                   "a NomLAD or NomAlias value is empty or longer than 8 characters",
                   "LAD names are 1 to 8 characters; check NbAlias against the NomAlias keys"},
    ResultCodeInfo{MIRVA_E_INIT_RUNNING, "MIRVA_E_INIT_RUNNING",
                   "called where it cannot be served: from inside a protocol library's ProIdentify "
                   "or ProInit, or the unload's calls, where it would wait for the gate or run "
                   "the initialisation again, or after the unload began; nothing was done",
                   "open sessions once the initialisation has returned, and not while the "
                   "library is being released"},
    ResultCodeInfo{MIRVA_E_MISSING_ENTRY, "MIRVA_E_MISSING_ENTRY",
                   "a protocol library lacks one of the nine entry points",
                   "the library must export ProInit ... ProDisconnect undecorated"},
};

}  // namespace

// The span points into the table itself and copies nothing. The table has static storage and never
// changes, so a caller may keep the span, or a pointer to one of its entries, and has nothing to
// free. Entries come in table order with MIRVA_OK first, so a tool that lists only failures has to
// skip that one. The array sits in an unnamed namespace: other files reach it through this
// function or FindResultCode.
std::span<const ResultCodeInfo> ResultCodes() {
  return kCodes;
}

// Compares the code with the entries in table order and returns the first match, so if two entries
// shared a number, the later one would never be found here. For MIRVA_E_STEP the comparison with
// MIRVA_OK fails and the next one succeeds, which gives the address of the second entry. Success
// has an entry too, so a non-null result does not mean a failure. The parameter holds 16 bits: a
// wider value is reduced on the way in, 65537 arriving as 1.
const ResultCodeInfo* FindResultCode(uint16_t code) {
  // The loop variable must stay a reference, because its address is what the caller receives. As a
  // copy it would live for one pass only, and the returned pointer would be left pointing at
  // nothing valid.
  for (const auto& info : kCodes) {
    if (info.code == code) return &info;
  }
  // Null is an ordinary answer, since a caller may pass in a number that is not in the table. It
  // has to be tested for before the name or meaning is read; the number itself can still be shown.
  return nullptr;
}

}  // namespace mirva
