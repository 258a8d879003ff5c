// The two trees as usDump hands them out, read into a structured view, and
// the invariants that every sequence of calls must leave intact:
//  - a channel's session count equals the sessions open on its LADs, and the
//    channel is connected (from the protocol call logs) exactly while that
//    count is above zero;
//  - every client node has at least one session, and a session's
//    exclusivity is also its client's;
//  - every reader mark (channel, PAD, LAD) is held by a client or session,
//    or was left behind by a release that a protocol library refused.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "harness.h"
#include "testproto_control.h"

namespace mirva::test {

struct TreeView {
  struct Client {
    std::string name;
    uint16_t exclusivity = 0;
    size_t sessions = 0;
  };
  struct Session {
    uint16_t number = 0;
    std::string client;
    std::string lad;
    uint16_t exclusivity = 0;
  };
  struct Channel {
    uint8_t type = 0;
    unsigned indexNumber = 0;
    uint16_t sessionCount = 0;
    uint16_t outOfService = 0;
    std::set<std::string> names;  // every LAD name and alias of the channel
    std::vector<uint16_t> marks;  // non-zero marks of the channel, its PADs and LADs
  };
  std::vector<Client> clients;
  std::vector<Session> sessions;
  std::vector<Channel> channels;
  std::vector<std::string> malformed;  // records of an unexpected size or order
};

TreeView ViewOf(const std::vector<DumpedRecord>& sessionTree,
                const std::vector<DumpedRecord>& resourceTree);

// Connections per (channel type, index number) from call logs: successful
// ProConnect calls minus ProDisconnect calls.
using Connections = std::map<std::pair<unsigned, unsigned>, int>;
void AddConnections(const CallLog& log, Connections* connections);

// Readers held per (channel type, index number, PAD value) from call logs:
// successful ProSetExclusivity calls minus ProReleaseExclusivity calls.
// Every entry is 0 once every exclusivity has ended.
using ReaderSets = std::map<std::vector<unsigned>, int>;
void AddReaderSets(const CallLog& log, ReaderSets* sets);

// The broken invariants, one text each; empty when all hold.
std::vector<std::string> BrokenInvariants(const TreeView& view, const Connections& connections,
                                          const std::set<uint16_t>& leftByRefusedRelease = {});

// Both trees through usDump with an open session: {session tree, resource tree}.
std::pair<std::vector<DumpedRecord>, std::vector<DumpedRecord>> DumpBoth(MirvaUsDumpFn dump,
                                                                         uint16_t session);

// The record of a dump as text, for failure messages.
std::string Describe(const std::vector<DumpedRecord>& records);

}  // namespace mirva::test
