// Field accessors: each works on the record under the cursor of its kind and
// returns 0, or 1 without any effect when that cursor is null.
#pragma once

#include "shared/decimal_value.h"
#include "tree/records.h"

namespace mirva::tree {

// Channel (channel cursor).
[[nodiscard]] u16 GetChannelType(u8* value);
[[nodiscard]] u16 GetChannelIndex(char* text40);
[[nodiscard]] u16 GetChannelIndexNumber(u8* value);
[[nodiscard]] u16 GetChannelProtocol(u16* value);
[[nodiscard]] u16 GetChannelExclusivity(u16* value);
[[nodiscard]] u16 SetChannelExclusivity(u16 value);
[[nodiscard]] u16 GetChannelOutOfService(u16* value);
[[nodiscard]] u16 SetChannelOutOfService(u16 value);
[[nodiscard]] u16 GetChannelSessionCount(u16* value);
[[nodiscard]] u16 SetChannelSessionCount(u16 value);
[[nodiscard]] u16 GetChannelCharacteristics(u8* bytes, u16 count);
[[nodiscard]] u16 SetChannelCharacteristics(const u8* bytes, u16 count);

// PAD (PAD cursor).
[[nodiscard]] u16 GetPadNumber(u8* value);
[[nodiscard]] u16 GetPadExclusivity(u16* value);
[[nodiscard]] u16 SetPadExclusivity(u16 value);

// LAD (LAD cursor).
[[nodiscard]] u16 GetLadNumber(u8* value);
[[nodiscard]] u16 GetLadExclusivity(u16* value);
[[nodiscard]] u16 SetLadExclusivity(u16 value);
[[nodiscard]] u16 GetLadContext(u32* handle);
[[nodiscard]] u16 SetLadContext(const u32* handle);
[[nodiscard]] u16 GetLadContextSize(u16* value);
[[nodiscard]] u16 SetLadContextSize(u16 value);
[[nodiscard]] u16 SetLadExchangeState(u16 value);

// Name (name cursor).
[[nodiscard]] u16 GetAliasIndex(u16* value);
[[nodiscard]] u16 GetAliasName(char* text9);

// Client (client cursor).
[[nodiscard]] u16 GetClientName(char* text17);
[[nodiscard]] u16 GetClientExclusivity(u16* value);
[[nodiscard]] u16 SetClientExclusivity(u16 value);

// Session (session cursor).
[[nodiscard]] u16 GetSessionNumber(u16* value);
[[nodiscard]] u16 GetSessionLadName(char* text9);
[[nodiscard]] u16 GetSessionContext(u32* handle);
[[nodiscard]] u16 SetSessionContext(const u32* handle);
[[nodiscard]] u16 GetSessionContextSize(u16* value);
[[nodiscard]] u16 SetSessionContextSize(u16 value);
[[nodiscard]] u16 GetSessionExclusivity(u16* value);
[[nodiscard]] u16 SetSessionExclusivity(u16 value);

// Whole-record copies (the record copiers of the dumps).
[[nodiscard]] u16 CopyClientRecord(void* destination);
[[nodiscard]] u16 CopySessionRecord(void* destination);
[[nodiscard]] u16 CopyChannelRecord(void* destination);
[[nodiscard]] u16 CopyPadRecord(void* destination);
[[nodiscard]] u16 CopyLadRecord(void* destination);
[[nodiscard]] u16 CopyAliasRecord(void* destination);
// The copier of a kind; 1 for an unknown kind.
[[nodiscard]] u16 CopyRecordOfKind(u16 kind, void* destination);

}  // namespace mirva::tree
