// The six byte-packed records carried by tree nodes. They leave the library
// byte for byte (usDump, trace file), so their layouts are fixed here once,
// on every target.
#pragma once

#include <cstddef>

#include "core_types.h"

namespace mirva::tree {

using ClientRecord = MirvaClientRecord;
using SessionRecord = MirvaSessionRecord;
using ChannelRecord = MirvaChannelRecord;
using PadRecord = MirvaPadRecord;
using LadRecord = MirvaLadRecord;
using AliasRecord = MirvaAliasRecord;

// The kRecordSize table in node.h repeats these six record sizes by kind, so a record that changes
// size needs both places changed. Fields follow one another without padding: clientName takes
// bytes 0 to 16, which leaves the mark at the odd offset 17.
static_assert(sizeof(ClientRecord) == 60);
static_assert(offsetof(ClientRecord, clientName) == 0);
static_assert(offsetof(ClientRecord, exclusivityId) == 17);
static_assert(offsetof(ClientRecord, reserved) == 19);

static_assert(sizeof(SessionRecord) == 64);
static_assert(offsetof(SessionRecord, sessionNumber) == 0);
static_assert(offsetof(SessionRecord, ladName) == 2);
// The handle has 4 bytes, 11 to 14, on every target, so a 64-bit pointer does not fit in it.
static_assert(offsetof(SessionRecord, context) == 11);
static_assert(offsetof(SessionRecord, contextSize) == 15);
static_assert(offsetof(SessionRecord, reserved1) == 17);
static_assert(offsetof(SessionRecord, exclusivityId) == 19);
static_assert(offsetof(SessionRecord, reserved2) == 21);

static_assert(sizeof(ChannelRecord) == 90);
static_assert(offsetof(ChannelRecord, channelType) == 0);
// The index spans 40 bytes, 1 to 40. A text may fill them all without a NUL, which SameTextAsKey
// accepts.
static_assert(offsetof(ChannelRecord, index) == 1);
static_assert(offsetof(ChannelRecord, connectionType) == 41);
static_assert(offsetof(ChannelRecord, protocol) == 43);
static_assert(offsetof(ChannelRecord, exclusivityId) == 45);
static_assert(offsetof(ChannelRecord, outOfService) == 47);
static_assert(offsetof(ChannelRecord, sessionCount) == 49);
static_assert(offsetof(ChannelRecord, characteristicsLength) == 51);
// From 53 to the end of the record there are 37 bytes, enough for kMaxCharacteristics (30).
static_assert(offsetof(ChannelRecord, characteristics) == 53);

static_assert(sizeof(PadRecord) == 44);
// A single byte, hence the 0xFF mask on the number key in MatchNode.
static_assert(offsetof(PadRecord, padNumber) == 0);
static_assert(offsetof(PadRecord, exclusivityId) == 1);
static_assert(offsetof(PadRecord, reserved) == 3);

static_assert(sizeof(LadRecord) == 50);
static_assert(offsetof(LadRecord, ladNumber) == 0);
static_assert(offsetof(LadRecord, exclusivityId) == 1);
static_assert(offsetof(LadRecord, context) == 3);
static_assert(offsetof(LadRecord, contextSize) == 7);
static_assert(offsetof(LadRecord, exchangeState) == 9);
static_assert(offsetof(LadRecord, reserved) == 11);

static_assert(sizeof(AliasRecord) == 11);
static_assert(offsetof(AliasRecord, aliasIndex) == 0);
// Nine bytes, 2 to 10: up to 8 characters and a NUL, the width name_index.cpp asserts for its
// keys.
static_assert(offsetof(AliasRecord, name) == 2);

static_assert(sizeof(MirvaIdentEntry) == 8);
static_assert(offsetof(MirvaIdentEntry, version) == 4);

inline constexpr u16 kMaxCharacteristics = 30;

}  // namespace mirva::tree
