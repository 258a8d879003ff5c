/* A small application of the installed library: it links against it,
 * calls LireVersion and checks the version the library reports. Without an
 * argument WINDIR points at a directory without mirva.ini: the
 * initialisation fails, and the version is written all the same. With an
 * argument the configuration names one protocol library, which must load
 * and identify itself with that version text. */
#include <mirva.h>
#include <mirva_protocol.h>
#include <stdio.h>
#include <string.h>

int main(int argc, char** argv) {
  char version[4] = {0};
  MirvaIdentEntry entries[4];
  uint16_t count = 4;
  uint16_t result = LireVersion(version, &count, entries);
  printf("version %.4s, result 0x%04X, identify buffer %d bytes\n", version, (unsigned)result,
         MIRVA_IDENTIFY_BUFFER_SIZE);
  if (memcmp(version, "0345", 4) != 0) return 1;
  if (argc < 2) return result == MIRVA_E_NO_CONFIG ? 0 : 1;
  if (result != MIRVA_OK || count != 1) return 1;
  printf("protocol %u reports %.4s\n", (unsigned)entries[0].protocol, entries[0].version);
  return strlen(argv[1]) == 4 && memcmp(entries[0].version, argv[1], 4) == 0 ? 0 : 1;
}
