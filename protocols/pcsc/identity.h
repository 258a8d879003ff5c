// The mark by which the bridge's file is recognised without loading it: the
// IFD handler (pcscd's reader driver) and mirvactl reader-conf refuse a
// configuration whose channels reach PC/SC through the bridge, since inside
// pcscd that would lead back into pcscd itself. The bridge carries these
// bytes in its read-only data; the readers look for them in the file.
#pragma once

namespace mirva::pcsc {

inline constexpr char kBridgeIdentity[] = "mirva-protocol-identity:pcsc-bridge";

}  // namespace mirva::pcsc
