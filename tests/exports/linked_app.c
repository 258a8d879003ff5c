/* A C application linked against the library the usual way (the import
 * library on Windows, -lmirva natively), as callers build it.
 *   linked_app           with no configuration anywhere: the first call
 *                        reports the missing file.
 *   linked_app LAD       opens a session on LAD, exchanges once and exits
 *                        with the session still open: the library is then
 *                        unloaded at process exit, after the protocol
 *                        library's own static objects are gone. */
#include <stdio.h>

#include "mirva.h"

static int NoConfiguration(void) {
  char version[5] = {0};
  uint16_t count = 0;
  MirvaIdentEntry entries[4];
  uint16_t rc = LireVersion(version, &count, entries);
  if (rc != MIRVA_E_NO_CONFIG) {
    fprintf(stderr, "LireVersion returned 0x%04X, expected 0x%04X\n", rc, MIRVA_E_NO_CONFIG);
    return 1;
  }
  return 0;
}

static int SessionLeftOpen(const char* lad) {
  uint16_t session = 0, exclusivity = 0;
  uint8_t ladNumber = 0;
  char list[16], holder[17], holderLad[9];
  uint16_t rc = OuvrirSession("LINKED", lad, &session, &ladNumber);
  if (rc != MIRVA_OK) {
    fprintf(stderr, "OuvrirSession returned 0x%04X\n", rc);
    return 1;
  }
  snprintf(list, sizeof list, "%u:3", session);
  rc = DebutExclusivite(list, holder, holderLad, &exclusivity);
  if (rc != MIRVA_OK) {
    fprintf(stderr, "DebutExclusivite returned 0x%04X\n", rc);
    return 1;
  }
  const uint8_t getChallenge[] = {0x00, 0x84, 0x00, 0x00, 0x08};
  uint8_t reply[64];
  uint32_t sendLength = sizeof getChallenge, replyLength = sizeof reply;
  rc = Echange(session, 0, getChallenge, &sendLength, reply, &replyLength);
  if (rc != MIRVA_OK) {
    fprintf(stderr, "Echange returned 0x%04X\n", rc);
    return 1;
  }
  return 0;
}

int main(int argc, char** argv) {
  return argc > 1 ? SessionLeftOpen(argv[1]) : NoConfiguration();
}
