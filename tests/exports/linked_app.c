/* A C application linked against the library the usual way (the import
 * library on Windows, -lmirva natively), as callers build it. With no
 * configuration anywhere the first call reports the missing file. */
#include <stdio.h>

#include "mirva.h"

int main(void) {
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
