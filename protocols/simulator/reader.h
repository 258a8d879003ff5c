// The simulated reader behind the nine entry points: which channels are
// connected, one card per channel and PAD, and the exclusivities the manager
// announced. All of it sits in one process-wide table behind one lock,
// because ProExchange is called without the manager's lock, from any thread.
#pragma once

#include <cstdint>

namespace mirva::sim {

// ProInit: reads the settings and starts with no channel connected and no
// card made. Calling it again starts afresh.
uint16_t StartReader(const char* iniPath);
// ProTermin: forgets every card and wipes the PIN.
uint16_t StopReader();

uint16_t ConnectChannel(uint8_t channelType, uint8_t indexNumber);
uint16_t DisconnectChannel(uint8_t channelType, uint8_t indexNumber);

// padValue is what the manager passes: a PAD number, or the channel type in
// place of PAD 0.
uint16_t TakeExclusivity(uint8_t channelType, uint8_t indexNumber, uint8_t padValue);
uint16_t DropExclusivity(uint8_t channelType, uint8_t indexNumber, uint8_t padValue);

// One command APDU to the card of the PAD; see codes.h for the results.
uint16_t ExchangeApdu(uint8_t channelType, uint8_t indexNumber, uint8_t padNumber,
                      const void* sendData, uint32_t sendLength, void* replyData,
                      uint32_t* replyLength);

}  // namespace mirva::sim
