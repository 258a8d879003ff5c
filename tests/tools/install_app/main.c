/* A small application of the installed library: it links against it,
 * calls LireVersion and checks the version the library reports. With WINDIR
 * pointing at a directory without mirva.ini the initialisation fails, and
 * the version is written all the same. */
#include <mirva.h>
#include <mirva_protocol.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  char version[4] = {0};
  MirvaIdentEntry entries[4];
  uint16_t count = 4;
  uint16_t result = LireVersion(version, &count, entries);
  printf("version %.4s, result 0x%04X, identify buffer %d bytes\n", version, (unsigned)result,
         MIRVA_IDENTIFY_BUFFER_SIZE);
  return memcmp(version, "0345", 4) == 0 && result == MIRVA_E_NO_CONFIG ? 0 : 1;
}
