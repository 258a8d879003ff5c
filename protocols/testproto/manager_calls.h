// Calls the test library makes back into the manager from inside ProInit,
// as its script asks (script.h: Manager, InitOpen, InitMirva, InitVersion).
// Each call is logged as one line, like the entry points:
//   OuvrirSession client=C lad=L -> R session=N         (N: 0 unless R is 0)
//   InitMirva type=T index=K -> R
//   LireVersion -> R version=V                           (V: the four bytes, hex)
//   Manager path=P -> 1                                  (P could not be loaded)
#pragma once

namespace mirva::testproto {

void CallManagerFromInit();

}  // namespace mirva::testproto
