#!/usr/bin/env python3
"""PC/SC client checks with pyscard against the readers of the IFD handler.

  pyscard_client.py session READER ABSENT_READER
      lists the readers, connects to READER, SELECTs the simulator's
      application and GETs a challenge; ABSENT_READER must show no card.
  pyscard_client.py contend READER
      two clients on READER: the first holds a transaction for HOLD seconds,
      the second asks for one meanwhile and must wait until it ends, then
      exchange.
  pyscard_client.py hold READER SECONDS MARKER   (the first client of contend)
      connects to READER (so that pcscd powers its card up) and holds a
      transaction for SECONDS, writing MARKER once it has it.
  pyscard_client.py select READER
      connects to READER and SELECTs the simulator's application.
  pyscard_client.py refused READER
      connecting to READER must fail: its card cannot be powered up.

Exits 0 when every check holds, printing one line per check.
"""
import os
import subprocess
import sys
import time

from smartcard.Exceptions import CardConnectionException, NoCardException
from smartcard.scard import (SCARD_PROTOCOL_T0, SCARD_PROTOCOL_T1, SCARD_S_SUCCESS,
                             SCARD_SCOPE_USER, SCARD_SHARE_SHARED, SCardBeginTransaction,
                             SCardConnect, SCardEndTransaction, SCardEstablishContext,
                             SCardReleaseContext, SCardTransmit, SCardDisconnect,
                             SCARD_LEAVE_CARD)
from smartcard.System import readers

SELECT = [0x00, 0xA4, 0x04, 0x00, 0x09, 0xF0, 0x4D, 0x49, 0x52, 0x56, 0x41, 0x53, 0x49, 0x4D]
GET_CHALLENGE = [0x00, 0x84, 0x00, 0x00, 0x08]
HOLD = 2.0


def check(condition, what):
    print(("ok: " if condition else "FAILED: ") + what, flush=True)
    if not condition:
        sys.exit(1)


def reader_named(name):
    for reader in readers():
        if str(reader) == name:
            return reader
    return None


def session(name, absent):
    names = [str(r) for r in readers()]
    check(name in names and absent in names, "readers listed: " + ", ".join(names))
    connection = reader_named(name).createConnection()
    connection.connect()
    atr = connection.getATR()
    check(len(atr) >= 2 and atr[0] == 0x3B, "connected, ATR " + bytes(atr).hex(" "))
    data, sw1, sw2 = connection.transmit(SELECT)
    check((sw1, sw2) == (0x90, 0x00), "SELECT %02X %02X" % (sw1, sw2))
    data, sw1, sw2 = connection.transmit(GET_CHALLENGE)
    check((sw1, sw2) == (0x90, 0x00) and len(data) == 8, "GET CHALLENGE %d bytes" % len(data))
    connection.disconnect()
    try:
        reader_named(absent).createConnection().connect()
        check(False, absent + " has no card")
    except (NoCardException, CardConnectionException):
        check(True, absent + " has no card")


def connect(name):
    result, context = SCardEstablishContext(SCARD_SCOPE_USER)
    check(result == SCARD_S_SUCCESS, "context")
    result, card, protocol = SCardConnect(context, name, SCARD_SHARE_SHARED,
                                          SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)
    check(result == SCARD_S_SUCCESS, "connected to " + name)
    return context, card, protocol


def release(context, card):
    SCardDisconnect(card, SCARD_LEAVE_CARD)
    SCardReleaseContext(context)


def hold(name, seconds, marker):
    context, card, _ = connect(name)
    check(SCardBeginTransaction(card) == SCARD_S_SUCCESS, "first client holds a transaction")
    with open(marker, "w") as out:
        out.write("held\n")
    time.sleep(seconds)
    check(SCardEndTransaction(card, SCARD_LEAVE_CARD) == SCARD_S_SUCCESS, "first client ends it")
    release(context, card)


def contend(name):
    marker = "/tmp/mirva-ifd-hold.%d" % os.getpid()
    holder = subprocess.Popen([sys.executable, __file__, "hold", name, str(HOLD), marker])
    try:
        deadline = time.monotonic() + 10
        while not os.path.exists(marker) and time.monotonic() < deadline:
            time.sleep(0.05)
        check(os.path.exists(marker), "the first client got its transaction")
        # pcsc-lite holds the connection itself, or else the transaction,
        # while another client's transaction lasts.
        started = time.monotonic()
        context, card, protocol = connect(name)
        check(SCardBeginTransaction(card) == SCARD_S_SUCCESS, "second client gets a transaction")
        waited = time.monotonic() - started
        check(waited >= HOLD / 2, "second client waited %.2f s for the first" % waited)
        result, response = SCardTransmit(card, protocol, SELECT)
        check(result == SCARD_S_SUCCESS and response[-2:] == [0x90, 0x00],
              "second client SELECT after the wait")
        SCardEndTransaction(card, SCARD_LEAVE_CARD)
        release(context, card)
        check(holder.wait(timeout=10) == 0, "first client ended well")
    finally:
        if holder.poll() is None:
            holder.kill()
        if os.path.exists(marker):
            os.remove(marker)


def select(name):
    context, card, protocol = connect(name)
    result, response = SCardTransmit(card, protocol, SELECT)
    check(result == SCARD_S_SUCCESS and response[-2:] == [0x90, 0x00], "SELECT on " + name)
    release(context, card)


def refused(name):
    result, context = SCardEstablishContext(SCARD_SCOPE_USER)
    check(result == SCARD_S_SUCCESS, "context")
    result, card, _ = SCardConnect(context, name, SCARD_SHARE_SHARED,
                                   SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1)
    if result == SCARD_S_SUCCESS:
        SCardDisconnect(card, SCARD_LEAVE_CARD)
    SCardReleaseContext(context)
    check(result != SCARD_S_SUCCESS, "connecting to %s refused (0x%08X)" % (name, result & 0xFFFFFFFF))


def main(argv):
    if len(argv) == 4 and argv[1] == "session":
        session(argv[2], argv[3])
    elif len(argv) == 3 and argv[1] == "contend":
        contend(argv[2])
    elif len(argv) == 3 and argv[1] == "select":
        select(argv[2])
    elif len(argv) == 3 and argv[1] == "refused":
        refused(argv[2])
    elif len(argv) == 5 and argv[1] == "hold":
        hold(argv[2], float(argv[3]), argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
