/* mirva_pcsc_peer: another PC/SC application, for the integration tests.
 *
 *   mirva_pcsc_peer [--begin-after MS] READER
 *   mirva_pcsc_peer --wait-card READER
 *
 * Prints "connecting", connects to READER (shared, T=0 or T=1) and prints
 * "connected", or "connect failed XXXXXXXX" with the PC/SC status and exits
 * 3; then (after MS milliseconds, printing "beginning") begins a
 * transaction, prints "began", ends it and exits 0 ("begin failed
 * XXXXXXXX": exit 4). pcsc-lite makes both the connect and the
 * transaction wait while another application holds a transaction on the
 * reader. --wait-card waits up to 10 s for a card in READER: exit 0 once it
 * is there, 1 otherwise.
 * Each line is flushed at once so that the test sees when it was reached.
 * Native only: test infrastructure. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <winscard.h>

static int WaitForCard(const char* reader) {
  SCARDCONTEXT context = 0;
  SCARD_READERSTATE state;
  int round;
  int present = 0;
  if (SCardEstablishContext(SCARD_SCOPE_SYSTEM, NULL, NULL, &context) != SCARD_S_SUCCESS) return 1;
  memset(&state, 0, sizeof state);
  state.szReader = reader;
  state.dwCurrentState = SCARD_STATE_UNAWARE;
  for (round = 0; round < 20 && !present; ++round) {
    LONG rv = SCardGetStatusChange(context, round == 0 ? 0 : 500, &state, 1);
    if (rv != SCARD_S_SUCCESS && rv != SCARD_E_TIMEOUT) break;
    present = (state.dwEventState & SCARD_STATE_PRESENT) != 0;
    state.dwCurrentState = state.dwEventState & ~(DWORD)SCARD_STATE_CHANGED;
  }
  SCardReleaseContext(context);
  return present ? 0 : 1;
}

int main(int argc, char** argv) {
  SCARDCONTEXT context = 0;
  SCARDHANDLE card = 0;
  DWORD active = 0;
  LONG rv;
  long beginAfterMs = -1;
  if (argc == 3 && strcmp(argv[1], "--wait-card") == 0) return WaitForCard(argv[2]);
  if (argc == 4 && strcmp(argv[1], "--begin-after") == 0) {
    beginAfterMs = atol(argv[2]);
    argv += 2;
    argc -= 2;
  }
  if (argc != 2) {
    fprintf(stderr, "usage: mirva_pcsc_peer [--begin-after MS | --wait-card] READER\n");
    return 2;
  }
  printf("connecting\n");
  fflush(stdout);
  rv = SCardEstablishContext(SCARD_SCOPE_SYSTEM, NULL, NULL, &context);
  if (rv == SCARD_S_SUCCESS) {
    rv = SCardConnect(context, argv[1], SCARD_SHARE_SHARED, SCARD_PROTOCOL_T0 | SCARD_PROTOCOL_T1,
                      &card, &active);
  }
  if (rv != SCARD_S_SUCCESS) {
    printf("connect failed %08lX\n", (unsigned long)rv);
    fflush(stdout);
    if (context != 0) SCardReleaseContext(context);
    return 3;
  }
  printf("connected\n");
  fflush(stdout);
  if (beginAfterMs >= 0) {
    struct timespec pause;
    pause.tv_sec = beginAfterMs / 1000;
    pause.tv_nsec = (beginAfterMs % 1000) * 1000000L;
    nanosleep(&pause, NULL);
    printf("beginning\n");
    fflush(stdout);
  }
  rv = SCardBeginTransaction(card);
  if (rv != SCARD_S_SUCCESS) {
    printf("begin failed %08lX\n", (unsigned long)rv);
    fflush(stdout);
  } else {
    printf("began\n");
    fflush(stdout);
    SCardEndTransaction(card, SCARD_LEAVE_CARD);
  }
  SCardDisconnect(card, SCARD_LEAVE_CARD);
  SCardReleaseContext(context);
  return rv == SCARD_S_SUCCESS ? 0 : 4;
}
