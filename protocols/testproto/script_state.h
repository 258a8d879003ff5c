// The script of this copy, shared by every entry point and every thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "script.h"

namespace mirva::testproto {

// (Re-)reads the section from iniPath; with a null path, from the mirva.ini
// beside the library.
void LoadScript(const char* iniPath);
// Loads from beside the library unless a script was read already.
void EnsureScript();

uint16_t NextResult(Entry entry);
uint32_t DelayMs(Entry entry);
std::string LogPath();
bool Throws(Entry entry);
// True when the entry point should exit; *code receives the status.
bool ExitsIn(Entry entry, int* code);
bool ExitWitness();
void VersionCharacters(char (&version)[4]);
InitCalls ScriptedInitCalls();

struct ExchangeAnswer {
  std::vector<uint8_t> reply;
  uint16_t result;    // the scripted result of this call
  uint16_t tooSmall;  // the result when the reply does not fit
};
ExchangeAnswer AnswerExchange(const uint8_t* sent, uint32_t sentLength);

}  // namespace mirva::testproto
