// Field accessors: each works on the record under the cursor of its kind and
// returns 0, or 1 without any effect when that cursor is null.
#pragma once

#include "shared/decimal_value.h"
#include "tree/records.h"

namespace mirva::tree {

// Channel (channel cursor).
u16 GetChannelType(u8* value);
u16 GetChannelIndex(char* text40);
u16 GetChannelIndexNumber(u8* value);
u16 GetChannelProtocol(u16* value);
u16 GetChannelExclusivity(u16* value);
u16 SetChannelExclusivity(u16 value);
u16 GetChannelOutOfService(u16* value);
u16 SetChannelOutOfService(u16 value);
u16 GetChannelSessionCount(u16* value);
u16 SetChannelSessionCount(u16 value);
u16 GetChannelCharacteristics(u8* bytes, u16 count);
u16 SetChannelCharacteristics(const u8* bytes, u16 count);

// PAD (PAD cursor).
u16 GetPadNumber(u8* value);
u16 GetPadExclusivity(u16* value);
u16 SetPadExclusivity(u16 value);

// LAD (LAD cursor).
u16 GetLadNumber(u8* value);
u16 GetLadExclusivity(u16* value);
u16 SetLadExclusivity(u16 value);
u16 GetLadContext(u32* handle);
u16 SetLadContext(const u32* handle);
u16 GetLadContextSize(u16* value);
u16 SetLadContextSize(u16 value);
u16 SetLadExchangeState(u16 value);

// Name (name cursor).
u16 GetAliasIndex(u16* value);
u16 GetAliasName(char* text9);

// Client (client cursor).
u16 GetClientName(char* text17);
u16 GetClientExclusivity(u16* value);
u16 SetClientExclusivity(u16 value);

// Session (session cursor).
u16 GetSessionNumber(u16* value);
u16 GetSessionLadName(char* text9);
u16 GetSessionContext(u32* handle);
u16 SetSessionContext(const u32* handle);
u16 GetSessionContextSize(u16* value);
u16 SetSessionContextSize(u16 value);
u16 GetSessionExclusivity(u16* value);
u16 SetSessionExclusivity(u16 value);

// Whole-record copies (the record copiers of the dumps).
u16 CopyClientRecord(void* destination);
u16 CopySessionRecord(void* destination);
u16 CopyChannelRecord(void* destination);
u16 CopyPadRecord(void* destination);
u16 CopyLadRecord(void* destination);
u16 CopyAliasRecord(void* destination);
// The copier of a kind; 1 for an unknown kind.
u16 CopyRecordOfKind(u16 kind, void* destination);

}  // namespace mirva::tree
