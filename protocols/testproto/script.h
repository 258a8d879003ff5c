// What the test library answers, read from its own section of mirva.ini.
//
// The section is named after the library's file name without extension, so
// copies of one build installed as proto5 and proto7 are scripted apart.
// Keys (all optional):
//   Identify, Init, Termin, GetStatus, Connect, Disconnect, SetExclusivity,
//   ReleaseExclusivity,
//   Exchange    result of that entry point (0 when absent): one number, or a comma list used
//               one value per call with the last one repeating; decimal or 0x hex
//   Version     four characters put at bytes 102..105 by ProIdentify (0345)
//   Reply       hex bytes of the exchange reply ("9000" or "90 00")
//   ReplyEcho   1: reply with the bytes sent
//   ExchangeTooSmall  result when the reply does not fit (0x10); nothing is
//               written then and *replyLength keeps its value
//   ConnectDelayMs, DisconnectDelayMs, ExchangeDelayMs  a sleep inside the call
//   Log         path of the call log (default: beside the library, <base>.log)
//   Throw       entry keys ("Exchange,Connect") whose calls throw a C++
//               exception out of the entry point, after logging "thrown=1"
//   ExitIn      entry keys whose calls end the process with exit(ExitCode)
//               from inside the entry point, after logging "exiting=1"
//   ExitCode    the status of that exit (0 when absent)
//   ExitWitness 1: ProInit, ProConnect and the 500th ProExchange create
//               function-local statics,
//               and ProTermin logs "statics=alive" while they exist,
//               "statics=destroyed" once the exit has destroyed one
// Calls back into the manager, in this order, each logged (format in
// manager_calls.h); they need Manager:
//   Manager     path of the manager library, in the form its loader takes
//   CallsIn     entry keys ("Init", "Identify", "Disconnect", "Termin")
//               whose calls make the calls below (Init when absent)
//   InitOpen    CLIENT,LAD: OuvrirSession of that client on that LAD
//   InitMirva   TYPE,INDEX: InitMirva with those two values
//   InitVersion 1: LireVersion
//   CallClose   N: FermerSession of session N
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mirva::testproto {

enum class Entry : size_t {
  kIdentify,
  kInit,
  kTermin,
  kGetStatus,
  kConnect,
  kDisconnect,
  kSetExclusivity,
  kReleaseExclusivity,
  kExchange,
};
inline constexpr size_t kEntryCount = 9;

const char* EntryName(Entry entry);
// False for a name that is not one of the nine entry points.
bool EntryByName(const char* name, Entry* entry);

// Results handed out one per call; the last one repeats.
class ResultList {
 public:
  void Assign(std::vector<uint16_t> values);
  uint16_t Take();

 private:
  std::vector<uint16_t> values_;
  size_t next_ = 0;
};

// What the entry points named in CallsIn call back in the manager (all off
// when Manager is empty).
struct InitCalls {
  std::string manager;
  std::array<bool, kEntryCount> from{};
  std::string openClient;  // InitOpen; no open when empty
  std::string openLad;
  bool initMirva = false;
  uint16_t initType = 0;
  uint16_t initIndex = 0;
  bool version = false;
  bool close = false;
  uint16_t closeSession = 0;
};

struct Script {
  std::array<ResultList, kEntryCount> results;
  std::array<uint32_t, kEntryCount> delayMs{};
  char version[4] = {'0', '3', '4', '5'};
  std::vector<uint8_t> reply;
  bool replyEcho = false;
  uint16_t exchangeTooSmall = 0x10;
  std::string logPath;
  std::array<bool, kEntryCount> throws{};
  std::array<bool, kEntryCount> exits{};
  int exitCode = 0;
  bool exitWitness = false;
  InitCalls initCalls;
};

// Reads section of iniPath; defaultLog stands for a missing Log key.
Script ReadScript(const char* iniPath, const std::string& section, const std::string& defaultLog);

// "5", "0x1F" -> 16-bit value; anything else reads as 0.
uint16_t ParseNumber(const std::string& text);
// "90 00" or "9000" -> bytes; characters other than hex digits are skipped,
// and an odd last digit is ignored.
std::vector<uint8_t> ParseHex(const std::string& text);

}  // namespace mirva::testproto
