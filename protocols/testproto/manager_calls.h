// Calls the test library makes back into the manager from inside its entry
// points, as its script asks (script.h: Manager, CallsIn, InitOpen,
// InitMirva, InitVersion, CallClose). Each call is logged as one line, like
// the entry points:
//   OuvrirSession client=C lad=L -> R session=N         (N: 0 unless R is 0)
//   InitMirva type=T index=K -> R
//   LireVersion -> R version=V                           (V: the four bytes, hex)
//   FermerSession session=N -> R
//   Manager path=P -> 1                                  (P could not be loaded)
#pragma once

#include "script.h"

namespace mirva::testproto {

// Makes the scripted calls when entry is one of those named in CallsIn. The
// manager's exports are looked up at ProIdentify or ProInit, while the
// manager is being set up, so that the calls from inside its teardown do
// not load it again.
void CallManagerFrom(Entry entry);

}  // namespace mirva::testproto
