/* A protocol library built from the installed files alone, with the CMake
 * package's mirva_protocol_library(): it reports version "ECHO" and answers
 * every command with the command itself followed by 90 00. */
#include <mirva_protocol.h>
#include <string.h>

/* Implements the protocol entry points with no state between calls: those for status, channels and
   exclusivity accept whatever they are given and return 0. Data flows through two of them,
   ProIdentify and ProExchange, which write into buffers the caller owns. */
uint16_t MIRVA_PROTO_API ProIdentify(uint8_t* buffer108) {
  memset(buffer108, 0, MIRVA_IDENTIFY_BUFFER_SIZE);
  memcpy(buffer108 + MIRVA_IDENTIFY_VERSION_OFFSET, "ECHO", 4);
  return 0;
}

uint16_t MIRVA_PROTO_API ProInit(uint16_t protocol, const char* iniPath, uint32_t reserved) {
  (void)protocol;
  (void)reserved;
  /* Checks only that a path was passed; the file is not opened. */
  return iniPath != NULL ? 0 : 1;
}

uint16_t MIRVA_PROTO_API ProTermin(void) {
  return 0;
}
uint16_t MIRVA_PROTO_API ProGetStatus(void) {
  return 0;
}

uint16_t MIRVA_PROTO_API ProConnect(uint8_t channelType, uint8_t indexNumber,
                                    const uint8_t* characteristics30) {
  (void)channelType;
  (void)indexNumber;
  (void)characteristics30;
  return 0;
}

uint16_t MIRVA_PROTO_API ProDisconnect(uint8_t channelType, uint8_t indexNumber) {
  (void)channelType;
  (void)indexNumber;
  return 0;
}

uint16_t MIRVA_PROTO_API ProSetExclusivity(uint8_t channelType, uint8_t indexNumber,
                                           uint8_t padNumber) {
  (void)channelType;
  (void)indexNumber;
  (void)padNumber;
  return 0;
}

uint16_t MIRVA_PROTO_API ProReleaseExclusivity(uint8_t channelType, uint8_t indexNumber,
                                               uint8_t padNumber) {
  (void)channelType;
  (void)indexNumber;
  (void)padNumber;
  return 0;
}

uint16_t MIRVA_PROTO_API ProExchange(uint8_t channelType, uint8_t indexNumber, uint8_t padNumber,
                                     uint16_t exchangeParameter, const void* sendData,
                                     uint32_t sendLength, void* replyData, uint32_t* replyLength) {
  (void)channelType;
  (void)indexNumber;
  (void)padNumber;
  (void)exchangeParameter;
  /* The length comes in as the room in replyData and goes out as the bytes written. A 4-byte
     command needs 6: given 5, the call returns 0x0010 with the buffer and the length untouched. */
  if (*replyLength < sendLength + 2) return 0x0010;
  /* An empty command gets just the 90 00. */
  memcpy(replyData, sendData, sendLength);
  ((uint8_t*)replyData)[sendLength] = 0x90;
  ((uint8_t*)replyData)[sendLength + 1] = 0x00;
  *replyLength = sendLength + 2;
  return 0;
}
