/* mirva_pcsc_exit: a program that uses the manager and returns from main
 * without unloading it, as applications do. Its exit status must be its
 * own, whatever it left open.
 *
 *   mirva_pcsc_exit LAD open|closed|exclusive
 *
 * Opens a session on LAD; "closed" closes it again, "exclusive" also takes
 * an exclusivity on it. Prints the result codes, then returns 7. The caller
 * points WINDIR at the configuration. Native only: test infrastructure. */
#include <stdio.h>
#include <string.h>

#include "mirva.h"

int main(int argc, char** argv) {
  uint16_t session = 0;
  uint8_t lad = 0;
  uint16_t code;
  if (argc != 3) {
    fprintf(stderr, "usage: mirva_pcsc_exit LAD open|closed|exclusive\n");
    return 2;
  }
  code = OuvrirSession("EXITTEST", argv[1], &session, &lad);
  printf("open %04X\n", code);
  if (code == 0 && strcmp(argv[2], "closed") == 0) {
    uint16_t held = 0;
    printf("close %04X\n", FermerSession(session, &held));
  } else if (code == 0 && strcmp(argv[2], "exclusive") == 0) {
    char list[16];
    char holder[17] = "";
    char holderLad[9] = "";
    uint16_t exclusivity = 0;
    snprintf(list, sizeof list, "%u:3", session);
    printf("exclusive %04X\n", DebutExclusivite(list, holder, holderLad, &exclusivity));
  }
  fflush(stdout);
  return 7;
}
