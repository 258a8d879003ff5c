// The readers pcscd has opened on this handler, one per LAD, and what each
// IFD call does with the library:
//
//   create channel  OuvrirSession of the client "pcscd:<LAD>" on the LAD
//                   that DEVICENAME "mirva:<LAD>" names (one client name per
//                   reader, since a client has one session per LAD)
//   presence        a card is present while the reader has a session: the
//                   LAD's channel was in service when it was opened; absent
//                   for one poll after a refused power up
//   power up        DebutExclusivite on the LAD (level 3); the ATR is the
//                   protocol library's (exchange parameter 1) when it gives
//                   a well-formed one, else the one built from the LAD name
//   power down      FinExclusivite
//   reset           power up when unpowered, else the same ATR again
//   transmit        Echange, exchange parameter 0
//   close channel   power down, FermerSession
//
// Threads: every function may be called from any thread, for several
// readers at once and for one reader from several threads. Calls on one
// reader are serialised by that reader's own lock (held across Echange, as a
// reader executes one command at a time); presence reads a flag and never
// waits for it. The library serialises its exports itself.
#pragma once

#include <cstddef>
#include <cstdint>

#include "atr.h"
#include "reader_names.h"

namespace mirva::ifd {

// IFD result codes (ifdhandler.h) are returned as they are.
using IfdResult = long;

IfdResult OpenReader(unsigned long lun, const char* deviceName);
IfdResult CloseReader(unsigned long lun);
IfdResult ReaderPresence(unsigned long lun);
// action: IFD_POWER_UP, IFD_POWER_DOWN or IFD_RESET. atr: kAtrMax bytes.
IfdResult PowerReader(unsigned long lun, unsigned long action, uint8_t* atr,
                      unsigned long* atrLength);
IfdResult TransmitToReader(unsigned long lun, const uint8_t* command, unsigned long commandLength,
                           uint8_t* reply, unsigned long* replyLength);
// The ATR of the powered card; an empty one while unpowered.
IfdResult ReaderAtr(unsigned long lun, Atr& atr);

}  // namespace mirva::ifd
